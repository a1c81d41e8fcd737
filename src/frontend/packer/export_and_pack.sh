#!/usr/bin/env bash
# Runs the web export into a build folder and packs it:
#   export_and_pack.sh <repository root> <packer executable> <output .cpp> <export folder> [<env file>]
# Each export has a folder of its own in its build folder (given by the
# caller), so several exports of the same web/ sources, from one build
# folder or from several, never share their output. The export stays there
# as packed, for the tests that compare the compiled table with the files
# it came from. An env file (NAME=value lines, # comments) gives the export
# its build-time constants as process environment, which wins over
# web/.env: the road build's web/.env.road points the same front-end at the
# test stand-ins.
set -euo pipefail
root="$1"
packer="$2"
output="$3"
export_dir="$4"
env_file="${5:-}"
if [ ! -d "$root/web/node_modules" ]; then
  echo "web/node_modules is missing: run scripts/setup.sh (npm ci in web/) first" >&2
  exit 1
fi
if [ -n "$env_file" ]; then
  line_number=0
  while IFS= read -r line || [ -n "$line" ]; do
    line_number=$((line_number + 1))
    line="${line#"${line%%[![:space:]]*}"}"
    case "$line" in '' | \#*) continue ;; esac
    if [[ ! "$line" =~ ^[A-Za-z_][A-Za-z0-9_]*= ]]; then
      echo "$env_file:$line_number: not a NAME=value line" >&2
      exit 1
    fi
    # Taken literally: nothing in the value is expanded or run.
    export "${line%%=*}=${line#*=}"
  done < "$env_file"
fi
# The build runs offline: no telemetry upload.
export NEXT_TELEMETRY_DISABLED=1
# Next.js always works in web/.next and writes a static export to web/out:
# one export at a time may use them, until its export has been moved out.
exec 9>"$root/web/.export.lock"
flock 9
rm -rf "$root/web/out"
(cd "$root/web" && npm run --silent build)
rm -rf "$export_dir"
mkdir -p "$(dirname "$export_dir")"
mv "$root/web/out" "$export_dir"
exec 9>&-
"$packer" --export "$export_dir" --manifest "$root/manifest" --output "$output"
