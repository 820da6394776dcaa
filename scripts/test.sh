#!/usr/bin/env bash
# Runs every test of Tessavane: installs what is missing, then each stage in scripts/test-stages
# in name order. A failing stage does not stop the others; the exit code says whether all passed.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh || { echo "installing dependencies failed"; exit 1; }

passed=0
failed=0
failed_names=()
for stage in scripts/test-stages/*.sh; do
  [ -e "$stage" ] || continue
  name="$(basename "$stage" .sh)"
  echo "=== stage $name"
  start=$SECONDS
  if bash "$stage"; then
    passed=$((passed + 1))
    echo "=== stage $name passed in $((SECONDS - start)) s"
  else
    failed=$((failed + 1))
    failed_names+=("$name")
    echo "=== stage $name FAILED in $((SECONDS - start)) s"
  fi
done

((failed)) && echo "failed stages: ${failed_names[*]}"
echo "stages: $passed passed, $failed failed"
((failed == 0))
