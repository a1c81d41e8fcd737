#!/usr/bin/env bash
# Sets up, builds and runs every test (C++ suites under CTest, the front-end's
# unit and page tests) with the test services started and stopped around them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
jobs="$(nproc)"
"$root/scripts/with-test-services.sh" ctest --test-dir "$root/build" --output-on-failure -j"$jobs"
if [ -f "$root/web/package.json" ] && grep -q '"test"' "$root/web/package.json"; then
  "$root/scripts/with-test-services.sh" bash -c "cd '$root/web' && npm test"
fi
