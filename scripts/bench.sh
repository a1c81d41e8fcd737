#!/usr/bin/env bash
# The benchmark, not a test (nothing fails on a ratio): every measured path
# beside its reference, in one run inside the test services, with the
# machine's load average before and after. First the storage driver's rows
# (build/bench_storage), then the page rows in the real window
# (tests/bench/bench-pages.mjs: start-up against a bare WebKitGTK window, the
# JavaScript "/" loads, the viewer, the capture gallery).
#   scripts/bench.sh
# Builds what it runs first (in build/, few jobs). QV_BENCH_RUNS sets the
# page rows' turns; QV_BENCH_PAGES and QV_BENCH_ONLY pick rows of each part;
# QV_BENCH_SKIP_STORAGE=1 leaves the storage rows out.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ "${QV_BENCH_NO_BUILD:-}" != 1 ]; then
  cmake --build "$root/build" -j"${QV_BENCH_JOBS:-3}" --target quorvend-road bench_bare_window bench_storage quorvend-invoke
fi

exec "$root/scripts/with-test-services.sh" bash -c '
  set -euo pipefail
  root="$1"
  echo "Load average at the start: $(cut -d" " -f1-3 /proc/loadavg) ($(nproc) cores)"
  status=0
  if [ "${QV_BENCH_SKIP_STORAGE:-}" != 1 ]; then
    echo "== Storage driver rows (build/bench_storage)"
    "$root/build/bench_storage" || status=$?
  fi
  echo "== Page rows in the real window (tests/bench/bench-pages.mjs)"
  QV_BENCH_TABLE=1 node "$root/tests/bench/bench-pages.mjs" || status=$?
  echo "Load average at the end: $(cut -d" " -f1-3 /proc/loadavg)"
  exit "$status"
' bench "$root"
