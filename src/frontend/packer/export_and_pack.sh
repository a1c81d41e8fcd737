#!/usr/bin/env bash
# Runs the web export and packs it, under one lock: every build folder of
# the tree shares web/ and out/, so two builds must never export or read the
# export at the same time.
#   export_and_pack.sh <repository root> <packer executable> <output .cpp> <snapshot folder>
# The snapshot is a copy of the export exactly as packed, for the tests that
# compare the compiled table with the files it came from.
set -euo pipefail
root="$1"
packer="$2"
output="$3"
snapshot="$4"
if [ ! -d "$root/web/node_modules" ]; then
  echo "web/node_modules is missing: run scripts/setup.sh (npm ci in web/) first" >&2
  exit 1
fi
# The build runs offline: no telemetry upload.
export NEXT_TELEMETRY_DISABLED=1
exec 9>"$root/web/.export.lock"
flock 9
(cd "$root/web" && npm run --silent build)
"$packer" --export "$root/out" --manifest "$root/manifest" --output "$output"
rm -rf "$snapshot"
cp -a "$root/out" "$snapshot"
