# Sourced by the bench scripts: start_server [options...] starts build/server/tessavane-server (or
# $TESSAVANE_SERVER) on a free loopback port with a throw-away data folder and sets pid, url and
# work; stop_server ends it. Both are bounded.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
server="${TESSAVANE_SERVER:-$root/build/server/tessavane-server}"
if [ ! -x "$server" ]; then
  # The shared build folder embeds the real page, so the front end is built before configuring.
  if [ ! -f "$root/frontend/dist/index.html" ]; then (cd "$root/frontend" && npm run build --silent); fi
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$root/build" --target tessavane-server
fi

start_server() {
  work="$(mktemp -d)"
  "$server" --listen 127.0.0.1:0 --data-dir "$work/data" --quiet "$@" >"$work/start.txt" 2>"$work/server.log" &
  pid=$!
  for _ in $(seq 100); do
    grep -q 'listening on' "$work/start.txt" 2>/dev/null && break
    sleep 0.1
  done
  url="$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$work/start.txt")"
}

stop_server() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
