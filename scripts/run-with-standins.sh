#!/usr/bin/env bash
# Tries the whole road by hand, offline: sets up, builds the road app,
# starts the test services (keychain, storage emulator, test certificates)
# and the stand-ins (identity platform, fake backend, live site, system
# browser, routing proxy), and opens the road app on this display in a
# WebDriver session, which makes its web view trust the test certificate.
# It prints the test users, a Figma link that works and the session's
# WebDriver address (to open the developer pages in the window); closing the
# window (or Ctrl-C) stops everything.
#   scripts/run-with-standins.sh [--user ID|none]
# Without a display (no DISPLAY set) the window opens on a private Xvfb
# nobody sees; the stand-ins' URLs still work for scripted use.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
# The road app is a test executable: it is built in the test build folder
# (build/) with the test command's own settings, so neither undoes the other,
# and only what the road needs is built.
source "$root/scripts/test-support/build-options.sh"
QV_TARGETS="quorvend-road quorvend-invoke functional_scripts" "$root/scripts/build.sh" "${test_build_options[@]}"
if [ -n "${DISPLAY:-}" ]; then export QV_KEEP_DISPLAY=1; fi
exec "$root/scripts/with-test-services.sh" node "$root/tests/standins/road-by-hand.mjs" "$@"
