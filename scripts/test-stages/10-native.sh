#!/usr/bin/env bash
# Builds everything native and runs the native unit and integration tests.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
ctest --test-dir build/tests/native --output-on-failure -j "$(nproc)"
