#!/usr/bin/env bash
# Sets up, builds and starts the app. The app has a build folder of its own,
# build-app/ (QV_APP_BUILD_DIR), so this and the test command (build/) never
# rebuild each other's work; it builds only the app and its capture scripts,
# no test suite. A compiler warning does not stop this build (the test
# command treats warnings as errors), and it is a plain build: no automation.
# QV_JOBS sets how many cores the build uses (default: all).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
app_build="${QV_APP_BUILD_DIR:-$root/build-app}"
"$root/scripts/setup.sh"
QV_BUILD_DIR="$app_build" QV_TARGETS="quorvend functional_scripts" "$root/scripts/build.sh" \
  -DQUORVEND_WARNINGS_AS_ERRORS=OFF -DQUORVEND_AUTOMATION=OFF -DBUILD_TESTING=OFF
exec "$app_build/quorvend" "$@"
