#!/usr/bin/env bash
# Runs a program under valgrind memcheck to find reads and writes of freed
# or foreign memory: a window test executable (its window and web view live
# in its own process, the one GTK, WebKit's UI side and JavaScriptCore run
# in) or the app itself. Web processes it starts are not traced.
# Usage (inside scripts/with-test-services.sh, which gives the display):
#   scripts/test-support/valgrind-app.sh LOG PROGRAM [ARGS...]
#   e.g. scripts/with-test-services.sh scripts/test-support/valgrind-app.sh /tmp/vg.log \
#          build/test_app --gtest_filter='ScriptBridgeTest.*'
# LOG receives valgrind's report (%p in it becomes the process id).
# QV_VALGRIND_ARGS adds options (e.g. --track-origins=yes, --gen-suppressions=all).
# JavaScriptCore's strings come from the system malloc (Malloc=1), so its
# frees are seen. Uninitialised-value reports are off (the JavaScript
# collector scans stacks and registers conservatively) and leaks are not
# checked. A freed block stays unusable for long (--freelist-vol), so a late
# read of it is still caught. Valgrind slows the program tens of times:
# waits in the program must allow for that.
# Exit status: the program's, or 99 when memcheck reported an error.
set -euo pipefail
if [ "$#" -lt 2 ]; then
  echo "usage: $0 LOG PROGRAM [ARGS...]" >&2
  exit 2
fi
log="$1"
shift
command -v valgrind >/dev/null 2>&1 || { echo "valgrind is not installed (apt-get install valgrind)" >&2; exit 2; }

suppressions=()
for file in "$(dirname "${BASH_SOURCE[0]}")/valgrind-app.supp" /usr/share/glib-2.0/valgrind/glib.supp; do
  [ -f "$file" ] && suppressions+=("--suppressions=$file")
done
extra=()
read -r -a extra <<< "${QV_VALGRIND_ARGS:-}"

export Malloc=1
# GLib's own allocator caches hide frees; its object checks stay on.
export G_SLICE=always-malloc G_DEBUG="${G_DEBUG:-gc-friendly}"
exec valgrind --tool=memcheck --undef-value-errors=no --leak-check=no \
  --smc-check=all-non-file --fair-sched=yes --num-callers=40 --error-limit=no \
  --freelist-vol=400000000 --keep-debuginfo=yes --trace-children=no \
  --error-exitcode=99 --log-file="$log" "${suppressions[@]}" "${extra[@]}" "$@"
