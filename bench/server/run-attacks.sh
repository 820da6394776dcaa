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

# One account sends 29-byte chunks on 16 connections against a 10 MiB --user-quota (goals: real disk
# of the data folder at most about 12 MiB, 507 past the quota, another account's /api/auth/me within
# 1 s). TINY_DURATION (seconds, default 60) bounds it.
start_server --user-quota $((10 * 1024 * 1024))
python3 "$here/tiny_chunk_flood.py" --base-url "$url" --data-dir "$work/data" --quota-mib 10 \
  --seconds "${TINY_DURATION:-60}" || true
stop_server

# Nested multipart bodies on 8 connections to any route (goals: server memory growth under
# 64 MiB, a signed-in /api/auth/me within 1 s). MULTIPART_DURATION (default 60) bounds it.
start_server
python3 "$here/multipart_flood.py" --base-url "$url" --pid "$pid" --seconds "${MULTIPART_DURATION:-60}" || true
stop_server

# One account's budgets (budget_floods.py): one address floods one account's right password on 16
# connections while another person logs in from another address (goal: at least 9 of 10 answered
# within 1 s), then one account asks for binding codes to ever new addresses through a relay that
# takes 100 ms a message while other people ask for registration codes (goal: none of theirs
# refused); each once with the default limits and once with the budgets lifted, so that only the
# shares of the hash and mail queues stand between the flood and everyone else.
for limits in "" "--logins-per-account 1000000 --logins-per-address 1000000"; do
  echo "login flood with ${limits:-the default limits}"
  # shellcheck disable=SC2086 # the options are meant to split
  start_server $limits
  python3 "$here/budget_floods.py" login-flood --base-url "$url" --seconds "${DURATION:-20}" || true
  stop_server
done
relay_files="$(mktemp -d)"
python3 "$here/budget_floods.py" slow-relay --port-file "$relay_files/port" --count-file "$relay_files/count" &
relay_pid=$!
for _ in $(seq 50); do [ -s "$relay_files/port" ] && break; sleep 0.1; done
for limits in "" "--code-mails-per-account 1000000"; do
  echo "bind-code flood with ${limits:-the default limits}"
  # shellcheck disable=SC2086 # the options are meant to split
  start_server --smtp-url "smtp://127.0.0.1:$(cat "$relay_files/port")" $limits
  python3 "$here/budget_floods.py" bind-flood --base-url "$url" --seconds "${DURATION:-20}" \
    --count-file "$relay_files/count" || true
  stop_server
done
kill "$relay_pid" 2>/dev/null || true
wait "$relay_pid" 2>/dev/null || true
rm -rf "$relay_files"

# 17 client addresses x 64 slow-header connections (past --max-connections) against two normal
# clients, one opening a new connection per request and one keeping its own; FILL_DURATION
# (default 60) bounds it.
start_server
python3 "$here/slow_header_fill.py" --base-url "$url" --pid "$pid" --seconds "${FILL_DURATION:-60}" || true
stop_server

# 4 accounts x 16 chunk uploads held open in the middle of a form of 31 parts of 4,000-byte names
# and 4 KiB values, once none of them read by the route and once ending with its two fields past
# their bound: the server's heap per held upload (malloc_stats through gdb, when gdb is there).
for fields in "" --with-fields; do
  start_server --body-min-rate 1
  # shellcheck disable=SC2086 # empty or one option
  python3 "$here/held_form_memory.py" --base-url "$url" --pid "$pid" --server-log "$work/server.log" $fields || true
  stop_server
done
