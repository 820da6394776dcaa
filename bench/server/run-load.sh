#!/usr/bin/env bash
# Load check of the transfer server (a benchmark, not a test): starts build/server/tessavane-server
# on a free loopback port with a throw-away data folder, runs load.py against it, then prints the
# server's peak memory. CLIENTS and DURATION (seconds) override the defaults of 8 and 60.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
server="${TESSAVANE_SERVER:-$root/build/server/tessavane-server}"
if [ ! -x "$server" ]; then
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$root/build" --target tessavane-server
fi

work="$(mktemp -d)"
"$server" --listen 127.0.0.1:0 --data-dir "$work/data" --quiet >"$work/start.txt" 2>"$work/server.log" &
pid=$!
cleanup() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

for _ in $(seq 100); do
  grep -q 'listening on' "$work/start.txt" 2>/dev/null && break
  sleep 0.1
done
url="$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$work/start.txt")"

status=0
python3 "$here/load.py" --base-url "$url" --clients "${CLIENTS:-8}" --seconds "${DURATION:-60}" || status=$?
echo "server peak memory: $(awk '/VmHWM/ {printf "%.0f MiB", $2 / 1024}' "/proc/$pid/status")"
ticks="$(getconf CLK_TCK)"
echo "server CPU time: $(awk -v t="$ticks" '{printf "%.1f s", ($14 + $15) / t}' "/proc/$pid/stat")"
echo "data written: $(du -sh "$work/data" | cut -f1)"
exit "$status"
