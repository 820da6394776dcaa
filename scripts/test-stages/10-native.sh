#!/usr/bin/env bash
# Builds everything native and runs the native unit and integration tests.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
# The executable embeds the front end's build output: build that first so the real page is inside.
if [ -f frontend/package.json ] && [ -d frontend/node_modules ]; then
  (cd frontend && npm run build --silent)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSAVANE_STAND_IN_PAGE=OFF >/dev/null
cmake --build build
ctest --test-dir build/tests/native --output-on-failure -j "$(nproc)"
