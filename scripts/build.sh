#!/usr/bin/env bash
# Configures and builds into a build folder: QV_BUILD_DIR (default build/,
# the test build; scripts/run-app.sh gives its own). Arguments are passed to
# the configure step (-D options, e.g. -DQUORVEND_WARNINGS_AS_ERRORS=ON); a
# setting not given keeps the value the build folder already has.
#   QV_TARGETS  targets to build, separated by spaces (default: all)
#   QV_JOBS     how many compile jobs run at once (default: every core)
# ccache is used when it is installed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${QV_BUILD_DIR:-$root/build}"
jobs="${QV_JOBS:-$(nproc)}"
case "$jobs" in '' | *[!0-9]* | 0) echo "QV_JOBS must be a whole number above 0, not \"$jobs\"" >&2; exit 2 ;; esac

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@"

targets=()
for target in ${QV_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$build_dir" -j"$jobs" "${targets[@]}"
