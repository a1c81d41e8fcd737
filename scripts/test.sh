#!/usr/bin/env bash
# Sets up, builds and runs every test, each stage inside the test services
# (scripts/with-test-services.sh starts and stops them around it):
#   C++           the C++ suites under CTest (build/)
#   stand-ins     the stand-ins' own tests (node --test)
#   web unit      the front-end's unit tests (Vitest)
#   web pages     the page tests (Chromium against the packed front-end)
#   web window    the window tests (the road app under WebKitWebDriver)
#   Debian package  the .deb CPack makes from the install: its fields and files
# Every stage runs even when an earlier one failed; each ends with a line
# "stage <name>: passed|FAILED (<time>)", and the run ends with
# "stages: N passed, N failed" and a non-zero status when any failed.
# The C++ stage runs beside the others (each has its own services); set
# QV_TEST_SERIAL=1 to run them one after another. QV_JOBS sets how many cores
# the build and CTest use (default: all).
# The build (into build/, or QV_BUILD_DIR) treats compiler warnings as errors
# and is an automation build: the window tests drive the app through
# WebKitWebDriver (--automation), which only such a build lets in.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export QV_BUILD_DIR="${QV_BUILD_DIR:-$root/build}"
jobs="${QV_JOBS:-$(nproc)}"
source "$root/scripts/test-support/build-options.sh"
started_at=$SECONDS

elapsed() {
  local s=$(($1))
  printf '%dm%02ds' $((s / 60)) $((s % 60))
}

"$root/scripts/setup.sh" || { echo "set-up failed: no test ran"; exit 1; }
if ! QV_JOBS="$jobs" "$root/scripts/build.sh" "${test_build_options[@]}"; then
  echo "build failed: no test ran ($(elapsed SECONDS-started_at))"
  exit 1
fi
echo "build: done ($(elapsed SECONDS-started_at))"

results_dir="$(mktemp -d /tmp/quorvend-test-stages.XXXXXX)"
trap 'rm -rf "$results_dir"' EXIT

# Runs one stage (inside its own test services unless told --no-services)
# and records its result.
stage() {
  local name="$1"; shift
  local services=("$root/scripts/with-test-services.sh")
  if [ "$1" = --no-services ]; then services=(); shift; fi
  local begin=$SECONDS status=0
  "${services[@]}" "$@" || status=$?
  local took; took="$(elapsed SECONDS-begin)"
  if [ "$status" -eq 0 ]; then
    echo "stage $name: passed ($took)" | tee -a "$results_dir/summary"
  else
    echo "stage $name: FAILED, status $status ($took)" | tee -a "$results_dir/summary"
  fi
}

ctest_stage() {
  stage "C++" ctest --test-dir "$QV_BUILD_DIR" --output-on-failure -j"$jobs"
}

# The stand-ins' tests first, then the front-end's (which use the stand-ins).
other_stages() {
  stage "stand-ins" node --test "$root/tests/standins/test/"
  stage "web unit" bash -c "cd '$root/web' && npm run --silent test:unit"
  stage "web pages" bash -c "cd '$root/web' && npm run --silent test:pages"
  stage "web window" bash -c "cd '$root/web' && npm run --silent test:window"
  stage "Debian package" --no-services "$root/scripts/test-support/check-package.sh" "$QV_BUILD_DIR"
}

if [ "${QV_TEST_SERIAL:-}" = 1 ]; then
  ctest_stage
  other_stages
else
  # The other stages' output goes to a file, shown whole after CTest's, so
  # the two never interleave.
  other_stages >"$results_dir/others.log" 2>&1 &
  others=$!
  ctest_stage
  wait "$others"
  echo
  echo "---- the other stages' output ----"
  cat "$results_dir/others.log"
fi

echo
echo "---- results ----"
cat "$results_dir/summary"
passed="$(grep -c ': passed' "$results_dir/summary" || true)"
failed="$(grep -c ': FAILED' "$results_dir/summary" || true)"
echo "stages: $passed passed, $failed failed (whole run $(elapsed SECONDS-started_at))"
[ "$failed" -eq 0 ]
