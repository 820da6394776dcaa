#!/usr/bin/env bash
# The window end to end: the test build of the program under Xvfb, driven by WebKitWebDriver with
# selenium-webdriver, native dialogs answered by xdotool, the stand-in server on loopback. The
# harness starts and stops Xvfb, a D-Bus session bus, the driver and the server itself.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

# The executable embeds the front end's build output, so build that first when it can be built.
if [ -f frontend/package.json ] && [ -d frontend/node_modules ]; then
  (cd frontend && npm run build --silent)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSAVANE_STAND_IN_PAGE=OFF >/dev/null
# Only what the window tests run: the program, its test build and the stand-in server.
targets=(tessavane tessavane-test)
[ -f server/CMakeLists.txt ] && targets+=(tessavane-server)
cmake --build build --target "${targets[@]}"

cd tests/e2e
[ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error
export NO_AT_BRIDGE=1
npm test
