#!/usr/bin/env bash
# Load check of the transfer server (a benchmark, not a test): starts build/server/tessavane-server
# on a free loopback port with a throw-away data folder, runs load.py and chunk_get.py against it, then prints the
# server's peak memory. CLIENTS and DURATION (seconds) override the defaults of 8 and 60.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/server-under-test.sh"
start_server
trap stop_server EXIT

status=0
python3 "$here/load.py" --base-url "$url" --clients "${CLIENTS:-8}" --seconds "${DURATION:-60}" || status=$?
python3 "$here/chunk_get.py" --base-url "$url" || status=$?
echo "server peak memory: $(awk '/VmHWM/ {printf "%.0f MiB", $2 / 1024}' "/proc/$pid/status")"
ticks="$(getconf CLK_TCK)"
echo "server CPU time: $(awk -v t="$ticks" '{printf "%.1f s", ($14 + $15) / t}' "/proc/$pid/stat")"
echo "data written: $(du -sh "$work/data" | cut -f1)"
exit "$status"
