#!/usr/bin/env bash
# The native tests once more under AddressSanitizer and UndefinedBehaviorSanitizer, so that memory
# faults fail the run. The window backend is left out: only our own code is under test here, so
# the stand-in page stands in for the front end and this stage needs no front-end build.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSAVANE_SANITIZE=ON \
  -DTESSAVANE_WITH_GTK=OFF -DTESSAVANE_WITH_SERVER=OFF -DTESSAVANE_STAND_IN_PAGE=ON >/dev/null
cmake --build build-asan --target native_tests
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan/tests/native --output-on-failure -j "$(nproc)"
