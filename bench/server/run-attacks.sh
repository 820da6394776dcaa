#!/usr/bin/env bash
# Attacks on the transfer server (a benchmark, not a test), each on a fresh server on loopback:
# 200 slow-header connections against a normal client (goal: slowest answer under 1 s), then four
# connections sending 100 MB of header each (goal: server peak under 100 MiB), then registrations
# from 4 client addresses x 64 connections against a signed-in client's /api/auth/me (goal: slowest
# answer under 0.5 s), once with the default limits and once with the registration limit lifted, so
# that only the password hash queue stands between the flood and the workers, then 16 addresses x 64
# connections trickling chunk uploads, without and with a live token (goals: a normal client answered
# within 1 s, staged bytes under 64 MiB, server memory growth under 192 MiB). DURATION (seconds,
# default 20) bounds each of the first attacks, TRICKLE_DURATION (default 60) each trickle flood.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/server-under-test.sh"
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"

start_server
python3 "$here/attacks.py" slow-headers --base-url "$url" --seconds "${DURATION:-20}" || true
stop_server

start_server
python3 "$here/attacks.py" big-headers --base-url "$url" --pid "$pid" --seconds "${DURATION:-20}" || true
stop_server

for limits in "" "--registrations-per-address 1000000"; do
  echo "registration flood with ${limits:-the default limits}"
  # shellcheck disable=SC2086 # the options are meant to split
  start_server $limits
  python3 "$here/attacks.py" register-flood --base-url "$url" --seconds "${DURATION:-20}" || true
  echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
  stop_server
done

for token in "" --with-token; do
  start_server
  python3 "$here/attacks.py" trickle-uploads --base-url "$url" --pid "$pid" --data-dir "$work/data" \
    --seconds "${TRICKLE_DURATION:-60}" $token || true
  stop_server
done

# 17 client addresses x 64 slow-header connections (past --max-connections) against two normal
# clients, one opening a new connection per request and one keeping its own; FILL_DURATION
# (default 60) bounds it.
start_server
python3 "$here/slow_header_fill.py" --base-url "$url" --pid "$pid" --seconds "${FILL_DURATION:-60}" || true
stop_server
