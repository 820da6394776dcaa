#!/usr/bin/env bash
# Builds Tessavane, starts the stand-in transfer server on loopback with its default storage, and
# opens the window. Closing the window stops the server too.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
if [ -f frontend/package.json ]; then (cd frontend && npm run build --silent); fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build

server_pid=
if [ -x build/server/tessavane-server ]; then
  build/server/tessavane-server &
  server_pid=$!
  trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; wait 2>/dev/null' EXIT
  sleep 0.5
fi

build/src/tessavane
