#!/usr/bin/env bash
# Configures and builds everything into build/. Arguments are passed to the
# configure step (-D options, e.g. -DQUORVEND_WARNINGS_AS_ERRORS=ON); a
# setting not given keeps the value the build folder already has.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$root/build" -j"$(nproc)"
