#!/usr/bin/env bash
# Tries the whole road by hand, offline: sets up, builds the road app,
# starts the test services (keychain, storage emulator, test certificates)
# and the stand-ins (identity platform, fake backend, live site, system
# browser, routing proxy), and opens the road app on this display in a
# WebDriver session, which makes its web view trust the test certificate.
# It prints the test users and a Figma link that works; closing the window
# (or Ctrl-C) stops everything.
#   scripts/run-with-standins.sh [--user ID|none]
# Without a display (no DISPLAY set) the window opens on a private Xvfb
# nobody sees; the stand-ins' URLs still work for scripted use.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
# As for run-app.sh, a compiler warning does not stop this build. The road
# app runs in a WebDriver session: an automation build.
"$root/scripts/build.sh" -DQUORVEND_WARNINGS_AS_ERRORS=OFF -DQUORVEND_AUTOMATION=ON
if [ -n "${DISPLAY:-}" ]; then export QV_KEEP_DISPLAY=1; fi
exec "$root/scripts/with-test-services.sh" node "$root/tests/standins/road-by-hand.mjs" "$@"
