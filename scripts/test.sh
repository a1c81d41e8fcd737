#!/usr/bin/env bash
# Sets up, builds and runs every test (C++ suites under CTest, the front-end's
# unit and page tests, the stand-ins' tests) with the test services started
# and stopped around them. The build treats compiler warnings as errors, and
# is an automation build: the window tests drive the app through
# WebKitWebDriver (--automation), which only such a build lets in.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" -DQUORVEND_WARNINGS_AS_ERRORS=ON -DQUORVEND_AUTOMATION=ON
jobs="$(nproc)"
"$root/scripts/with-test-services.sh" ctest --test-dir "$root/build" --output-on-failure -j"$jobs"
# The stand-ins' own tests, then the front-end's (which use the stand-ins).
"$root/scripts/with-test-services.sh" bash -c "node --test '$root/tests/standins/test/' && cd '$root/web' && npm test"
