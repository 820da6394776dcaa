#!/usr/bin/env bash
# Builds Tessavane, starts the stand-in transfer server on loopback with its default storage, and
# opens the window. Closing the window stops the server too.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
if [ -f frontend/package.json ]; then (cd frontend && npm run build --silent); fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSAVANE_STAND_IN_PAGE=OFF >/dev/null
cmake --build build

server_pid=
if [ -x build/server/tessavane-server ]; then
  build/server/tessavane-server &
  server_pid=$!
  trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; wait 2>/dev/null' EXIT
  # The page signs in as soon as the user asks: wait until the server answers on its port.
  for _ in $(seq 50); do
    (exec 3<>/dev/tcp/127.0.0.1/8787) 2>/dev/null && break
    kill -0 "$server_pid" 2>/dev/null || { echo "the transfer server did not start" >&2; exit 1; }
    sleep 0.1
  done
fi

build/src/tessavane
