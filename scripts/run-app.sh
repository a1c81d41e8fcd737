#!/usr/bin/env bash
# Sets up, builds and starts the app. A compiler warning does not stop this
# build (the test command treats warnings as errors). It is a plain build: no
# automation, whatever an earlier test run configured in build/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" -DQUORVEND_WARNINGS_AS_ERRORS=OFF -DQUORVEND_AUTOMATION=OFF
exec "$root/build/quorvend" "$@"
