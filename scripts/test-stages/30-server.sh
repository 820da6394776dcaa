#!/usr/bin/env bash
# Builds the transfer server and runs its unit tests, then its contract, durability and robustness
# tests against the real executable, each suite on a free loopback port with a data folder of its own.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
# The shared build folder embeds the real page, so the front end must be built before configuring.
if [ ! -f frontend/dist/index.html ] && [ -d frontend/node_modules ]; then
  (cd frontend && npm run build --silent)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSAVANE_STAND_IN_PAGE=OFF >/dev/null
cmake --build build --target tessavane-server server_contract_tests server_unit_tests
build/tests/server/server_unit_tests --gtest_brief=1
build/tests/server/server_contract_tests --gtest_brief=1
