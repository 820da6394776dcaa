#!/usr/bin/env bash
# Builds the transfer server and runs its contract, durability and robustness tests against the
# real executable, each suite on a free loopback port with a data folder of its own.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target tessavane-server server_contract_tests
build/tests/server/server_contract_tests --gtest_brief=1
