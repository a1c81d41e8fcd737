#!/usr/bin/env bash
# Runs the window road test (web/window/road-window.test.ts in the real app
# window, inside scripts/with-test-services.sh) RUNS times, default 50,
# beside a CPU hog of twice as many busy loops as cores, each run bounded in
# time (QV_SOAK_RUN_LIMIT seconds, default 900). Prints every run's outcome,
# then the runs, passes, crashes and the slowest run. A crash is an app
# process that ended on a signal (its status is recorded by a wrapper around
# build/quorvend-road), a kernel line about one of its processes (dmesg, where
# readable) or a core file left by the run. QV_SOAK_PARALLEL (default 1) runs
# that many road tests at once, each with its own test services, beside the
# same hog: more load, and more runs in an hour. Not part of CI.
# Usage: scripts/soak-window.sh [RUNS]   (build first: scripts/build.sh -DQUORVEND_AUTOMATION=ON)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-50}"
limit="${QV_SOAK_RUN_LIMIT:-900}"
build="${QV_BUILD_DIR:-$root/build}"
parallel="${QV_SOAK_PARALLEL:-1}"
case "$runs" in '' | *[!0-9]*) echo "RUNS must be a number, got: $runs" >&2; exit 2 ;; esac
case "$parallel" in '' | *[!0-9]* | 0) echo "QV_SOAK_PARALLEL must be a number above 0, got: $parallel" >&2; exit 2 ;; esac
if [ ! -x "$build/quorvend-road" ]; then
  echo "$build/quorvend-road is missing: build it first (scripts/build.sh -DQUORVEND_AUTOMATION=ON)" >&2
  exit 2
fi

work="$(mktemp -d /tmp/quorvend-soak.XXXXXX)"
hogs=()
slots=()
stop_all() {
  for pid in "${slots[@]}" "${hogs[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# For each slot, the build folder as the tests see it, with a wrapper in
# place of the app that records how each app process ended (the driver
# starts the app, so its status reaches no test). The app finds its capture
# scripts beside its real executable, which it reads from /proc/self/exe.
make_slot_build() {
  local slot_build="$work/build-$1" status_file="$work/app-status-$1"
  mkdir -p "$slot_build"
  for entry in "$build"/*; do ln -s "$entry" "$slot_build/$(basename "$entry")"; done
  rm "$slot_build/quorvend-road"
  cat > "$slot_build/quorvend-road" <<WRAPPER
#!/usr/bin/env bash
"$build/quorvend-road" "\$@" &
child=\$!
trap 'kill -TERM \$child 2>/dev/null' TERM INT HUP
status=0
while kill -0 \$child 2>/dev/null; do wait \$child; status=\$?; done
echo "\$child \$status" >> "$status_file"
exit \$status
WRAPPER
  chmod +x "$slot_build/quorvend-road"
}

# One run in slot $1: writes "seconds outcome" to $work/outcome-$2.
run_once() {
  local slot="$1" run="$2"
  local log="$work/run-$run.log" status_file="$work/app-status-$slot" marker="$work/marker-$run"
  : > "$status_file"
  touch "$marker"
  local started status seconds evidence="" found_cores outcome
  started=$(date +%s%N)
  QV_BUILD_DIR="$work/build-$slot" timeout --kill-after=30 "$limit" "$root/scripts/with-test-services.sh" \
    bash -c "cd '$root/web' && npx vitest run --config vitest.window.config.mts window/road-window.test.ts" \
    > "$log" 2>&1
  status=$?
  seconds=$(( ($(date +%s%N) - started) / 1000000000 ))
  # 128 + signal: SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGSEGV.
  while read -r pid app_status; do
    case "$app_status" in 132 | 134 | 135 | 136 | 139) evidence+=" app $pid ended with status $app_status (signal $((app_status - 128)));" ;; esac
  done < "$status_file"
  found_cores=$(find "$root" "$root/web" "$work" -maxdepth 1 -name 'core*' -type f -newer "$marker" 2>/dev/null | tr '\n' ' ')
  [ -n "$found_cores" ] && evidence+=" core files: $found_cores;"
  if [ -n "$evidence" ]; then
    outcome="CRASH:$evidence"
  elif [ "$status" -eq 0 ]; then
    outcome="pass"
  elif [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    outcome="FAIL: did not end within ${limit} s (log: $log)"
  else
    outcome="FAIL: status $status (log: $log)"
  fi
  echo "$seconds $outcome" > "$work/outcome-$run"
  echo "run $run/$runs: ${seconds} s, $outcome"
}

cores=$(( $(nproc) * 2 ))
for _ in $(seq "$cores"); do
  ( while :; do :; done ) &
  hogs+=("$!")
done
echo "Soak: $runs runs of the window road test, $parallel at a time, beside $cores busy loops, each within ${limit} s; logs in $work"
kernel_before=$(dmesg 2>/dev/null | wc -l)

for slot in $(seq "$parallel"); do
  make_slot_build "$slot"
  (
    for run in $(seq "$slot" "$parallel" "$runs"); do run_once "$slot" "$run"; done
  ) &
  slots+=("$!")
done
wait "${slots[@]}"
slots=()

passes=0
crashes=0
slowest=0
slowest_run=0
for run in $(seq "$runs"); do
  read -r seconds outcome < "$work/outcome-$run" || { seconds=0; outcome="FAIL: no outcome"; }
  if [ "$seconds" -gt "$slowest" ]; then slowest=$seconds; slowest_run=$run; fi
  case "$outcome" in pass) passes=$((passes + 1)) ;; CRASH*) crashes=$((crashes + 1)) ;; esac
done
kernel=$(dmesg 2>/dev/null | tail -n +"$((kernel_before + 1))" | grep -E 'quorvend|WebKit|SkiaGPUWorker|segfault' || true)
if [ -n "$kernel" ]; then
  crashes=$((crashes + 1))
  echo "kernel lines during the soak:"
  echo "$kernel"
fi

echo "runs: $runs"
echo "passes: $passes"
echo "crashes: $crashes"
echo "slowest run: ${slowest} s (run $slowest_run)"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
[ "$passes" -eq "$runs" ] && [ "$crashes" -eq 0 ]
