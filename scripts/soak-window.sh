#!/usr/bin/env bash
# Runs the window road test (web/window/road-window.test.ts in the real app
# window, inside scripts/with-test-services.sh) RUNS times, default 50,
# beside a CPU hog of twice as many busy loops as cores, each run bounded in
# time (QV_SOAK_RUN_LIMIT seconds, default 900). Prints every run's outcome,
# then the runs, passes, crashes and the slowest run. A crash is an app
# process that ended on a signal (its status is recorded by a wrapper around
# build/quorvend-road), a kernel line about one of its processes (dmesg, where
# readable) or a core file left by the run. Not part of CI.
# Usage: scripts/soak-window.sh [RUNS]   (build first: scripts/build.sh -DQUORVEND_AUTOMATION=ON)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-50}"
limit="${QV_SOAK_RUN_LIMIT:-900}"
build="${QV_BUILD_DIR:-$root/build}"
case "$runs" in '' | *[!0-9]*) echo "RUNS must be a number, got: $runs" >&2; exit 2 ;; esac
if [ ! -x "$build/quorvend-road" ]; then
  echo "$build/quorvend-road is missing: build it first (scripts/build.sh -DQUORVEND_AUTOMATION=ON)" >&2
  exit 2
fi

work="$(mktemp -d /tmp/quorvend-soak.XXXXXX)"
hogs=()
stop_hogs() {
  for pid in "${hogs[@]}"; do kill "$pid" 2>/dev/null; done
  wait "${hogs[@]}" 2>/dev/null
}
trap stop_hogs EXIT
trap 'exit 130' INT TERM

# The build folder as the tests see it, with a wrapper in place of the app
# that records how each app process ended (the driver starts the app, so
# its status reaches no test). The app finds its capture scripts beside its
# real executable, which it reads from /proc/self/exe.
soak_build="$work/build"
mkdir -p "$soak_build"
for entry in "$build"/*; do ln -s "$entry" "$soak_build/$(basename "$entry")"; done
rm "$soak_build/quorvend-road"
status_file="$work/app-status"
cat > "$soak_build/quorvend-road" <<WRAPPER
#!/usr/bin/env bash
"$build/quorvend-road" "\$@" &
child=\$!
trap 'kill -TERM \$child 2>/dev/null' TERM INT HUP
status=0
while kill -0 \$child 2>/dev/null; do wait \$child; status=\$?; done
echo "\$child \$status" >> "$status_file"
exit \$status
WRAPPER
chmod +x "$soak_build/quorvend-road"

cores=$(( $(nproc) * 2 ))
for _ in $(seq "$cores"); do
  ( while :; do :; done ) &
  hogs+=("$!")
done
echo "Soak: $runs runs of the window road test beside $cores busy loops, each within ${limit} s; logs in $work"

passes=0
crashes=0
slowest=0
slowest_run=0
for run in $(seq "$runs"); do
  log="$work/run-$run.log"
  : > "$status_file"
  marker="$work/marker-$run"
  touch "$marker"
  kernel_before=$(dmesg 2>/dev/null | wc -l)
  started=$(date +%s%N)
  QV_BUILD_DIR="$soak_build" timeout --kill-after=30 "$limit" "$root/scripts/with-test-services.sh" \
    bash -c "cd '$root/web' && npx vitest run --config vitest.window.config.mts window/road-window.test.ts" \
    > "$log" 2>&1
  status=$?
  seconds=$(( ($(date +%s%N) - started) / 1000000000 ))
  if [ "$seconds" -gt "$slowest" ]; then slowest=$seconds; slowest_run=$run; fi

  evidence=""
  # 128 + signal: SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGSEGV.
  while read -r pid app_status; do
    case "$app_status" in 132 | 134 | 135 | 136 | 139) evidence+=" app $pid ended with status $app_status (signal $((app_status - 128)));" ;; esac
  done < "$status_file"
  kernel=$(dmesg 2>/dev/null | tail -n +"$((kernel_before + 1))" | grep -E 'quorvend|WebKit|SkiaGPUWorker|segfault' || true)
  [ -n "$kernel" ] && evidence+=" kernel: $(echo "$kernel" | tr '\n' ' ');"
  found_cores=$(find "$root" "$root/web" "$work" -maxdepth 1 -name 'core*' -type f -newer "$marker" 2>/dev/null | tr '\n' ' ')
  [ -n "$found_cores" ] && evidence+=" core files: $found_cores;"

  if [ -n "$evidence" ]; then
    crashes=$((crashes + 1))
    outcome="CRASH:$evidence"
  elif [ "$status" -eq 0 ]; then
    passes=$((passes + 1))
    outcome="pass"
  elif [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    outcome="FAIL: did not end within ${limit} s (log: $log)"
  else
    outcome="FAIL: status $status (log: $log)"
  fi
  echo "run $run/$runs: ${seconds} s, $outcome"
done

echo "runs: $runs"
echo "passes: $passes"
echo "crashes: $crashes"
echo "slowest run: ${slowest} s (run $slowest_run)"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
[ "$passes" -eq "$runs" ]
