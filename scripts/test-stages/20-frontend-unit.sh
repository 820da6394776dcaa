#!/usr/bin/env bash
# Front-end unit tests (Vitest) and a production build check. Dependencies come from scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../../frontend"
[ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error
npm test
npm run build
