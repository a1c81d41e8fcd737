#!/usr/bin/env bash
# Makes the Debian package of a build folder with CPack and checks its
# control fields and contents: what `cmake --install` lays out, the
# run-time packages of scripts/debian-packages.txt under Depends (beside the
# linked libraries), the recommended ones under Recommends, the icon in its
# hicolor sizes, and a plain app (no automation support) even from an
# automation build.
#   scripts/test-support/check-package.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${1:?the build folder}"
work="$(mktemp -d /tmp/quorvend-package.XXXXXX)"
trap 'rm -rf "$work"' EXIT

failures=0
check() {  # check DESCRIPTION COMMAND...
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

(cd "$work" && cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"; echo "FAILED: cpack made no package"; exit 1; }
shopt -s nullglob
debs=("$work"/out/quorvend_*.deb)
[ "${#debs[@]}" -eq 1 ] || { echo "FAILED: expected one quorvend_*.deb, found ${#debs[@]}"; ls -l "$work/out"; exit 1; }
deb="${debs[0]}"
echo "package: $(basename "$deb") ($(du -h "$deb" | cut -f1))"

field() { dpkg-deb -f "$deb" "$1"; }
version="$(sed -n 's/^project(quorvend_desktop VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
check "Package is quorvend" test "$(field Package)" = quorvend
check "Version is the project's ($version)" test "$(field Version)" = "$version"
check "Architecture is this machine's" test "$(field Architecture)" = "$(dpkg --print-architecture)"
check "Maintainer is set" test -n "$(field Maintainer)"
check "Description is set" test -n "$(field Description)"

# A field as one package name a line, version constraints left out.
names_of() { field "$1" | tr ',' '\n' | sed 's/(.*)//; s/^ *//; s/ *$//' | sed '/^$/d'; }
depends="$(names_of Depends)"
recommends="$(names_of Recommends)"
while read -r pkg mark; do
  case "$pkg" in '' | \#*) continue ;; esac
  case "${mark%%#*}" in
    run*) check "Depends names $pkg" grep -qx "$pkg" <<<"$depends" ;;
    recommends*) check "Recommends names $pkg" grep -qx "$pkg" <<<"$recommends" ;;
    *) check "$pkg (build only) is no dependency" bash -c '! grep -qx "$1" <<<"$2$3"' _ "$pkg" "$depends" "$recommends" ;;
  esac
done <"$root/scripts/debian-packages.txt"
for lib in libgtk-3-0 libwebkit2gtk-4.1-0 libsecret-1-0 libcurl4; do
  check "Depends names the library $lib" grep -qx "$lib" <<<"$depends"
done

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/contents"
expected=(
  /usr/bin/quorvend
  /usr/bin/quorvend-invoke
  /usr/share/applications/quorvend.desktop
  /usr/share/quorvend/functional/launch_chrome_webdriver.py
)
for size in 16 32 48 64 128 256; do expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/quorvend.png"); done
for path in "${expected[@]}"; do check "contains $path" grep -qx "$path" "$work/contents"; done
for script in "$root"/functional/*.py; do
  check "contains the capture script $(basename "$script")" grep -qx "/usr/share/quorvend/functional/$(basename "$script")" "$work/contents"
done
check "holds nothing outside /usr" bash -c '! grep -v "^/usr\(/\|$\)" "$1" | grep -qvx "/"' _ "$work/contents"
for name in quorvend-road quorvend-asset-server quorvend-asset-server-road bench_storage; do
  check "leaves the test executable $name out" bash -c '! grep -q "/$1$" "$2"' _ "$name" "$work/contents"
done
check "leaves the test suites out" bash -c '! grep -q "/test_[a-z]*$" "$1"' _ "$work/contents"

dpkg-deb -x "$deb" "$work/root"
check "the packaged app has no automation support" \
  bash -c '! nm -D --undefined-only "$1" | grep -q webkit_web_context_set_automation_allowed' _ "$work/root/usr/bin/quorvend"
check "the packaged app is stripped" bash -c '! readelf -S "$1" | grep -q "\.debug_info"' _ "$work/root/usr/bin/quorvend"
for size in 16 32 48 64 128 256; do
  icon="$work/root/usr/share/icons/hicolor/${size}x${size}/apps/quorvend.png"
  check "the ${size}x${size} icon is ${size} px" test "$(identify -format '%wx%h' "$icon" 2>/dev/null)" = "${size}x${size}"
done
desktop="$work/root/usr/share/applications/quorvend.desktop"
check "the desktop entry starts quorvend with the URL" grep -qx 'Exec=quorvend %u' "$desktop"
check "the desktop entry takes thequorvend:// URLs" grep -qx 'MimeType=x-scheme-handler/thequorvend;' "$desktop"

echo "Depends: $(field Depends)"
echo "Recommends: $(field Recommends)"
if [ "$failures" -gt 0 ]; then
  echo "package check: $failures failed"
  exit 1
fi
echo "package check: every check passed"
