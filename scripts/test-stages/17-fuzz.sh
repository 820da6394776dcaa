#!/usr/bin/env bash
# Runs each libFuzzer target for a bounded time in a clang build of its own; any crash, sanitizer
# report or broken property fails the stage. FUZZ_SECONDS sets the time per target.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
seconds="${FUZZ_SECONDS:-45}"
targets=(command_arguments decrypt_chunk strict_base64 router multipart)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSAVANE_FUZZ=ON -DTESSAVANE_WITH_GTK=OFF -DTESSAVANE_WITH_SERVER=OFF -DTESSAVANE_STAND_IN_PAGE=ON >/dev/null
cmake --build build-fuzz --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for name in "${targets[@]}"; do
  corpus="build-fuzz/fuzz-corpus/$name"
  artifacts="build-fuzz/fuzz-artifacts/$name/"
  mkdir -p "$corpus" "$artifacts"
  echo "== fuzz_$name for ${seconds}s"
  if ! "build-fuzz/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts" \
      "$corpus" "tests/fuzz/seeds/$name" >"build-fuzz/fuzz-$name.log" 2>&1; then
    echo "fuzz_$name failed; the input that broke it is in $artifacts" >&2
    tail -n 60 "build-fuzz/fuzz-$name.log" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units' "build-fuzz/fuzz-$name.log" || true
  fi
done
exit "$status"
