#!/usr/bin/env bash
# Installs a finished build into a temporary prefix, as `cmake --install` does for a
# user, and checks what lands there: the installed programs start and answer, the icon
# theme PNGs have their sizes, the desktop entry and the AppStream metadata pass their
# validators, the manual pages render without warnings, and the Debian package built by
# CPack holds the same files, names a package for every library the programs link, and
# passes lintian without an error.
#
# usage: scripts/check_install.sh [BUILD_DIR]   (default: build, a complete build)
set -euo pipefail
# set -e alone ends the script without a word; say where, so a red run can be read.
trap 'echo "check_install.sh: stopped at line $LINENO (status $?)" >&2' ERR
cd "$(dirname "$0")/.."
build="${1:-build}"
app_id=app.pelmora.Pelmora

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

status=0
check() {
  local what=$1
  shift
  if "$@"; then echo "$what: ok"; else echo "$what: FAILED"; status=1; fi
}

# The programs, run from the prefix, never from the build tree.
check "installed pelmora --smoke-test" env QT_QPA_PLATFORM=offscreen PELMORA_SETTINGS="$work/settings.ini" \
  "$prefix/bin/pelmora" --smoke-test
version="$(sed -n 's/.*VERSION\[\] = "\(.*\)";.*/\1/p' src/updates/version.h)"
expected="pelmora-batch $version"
check "installed pelmora-batch --version" [ "$("$prefix/bin/pelmora-batch" --version)" = "$expected" ]
"$build/tools/pelmora-samples" "$work/samples" 6 >/dev/null
check "installed pelmora-batch analyze" [ "$("$prefix/bin/pelmora-batch" analyze "$work/samples" --jobs 2 | grep -c '"detected"')" -eq 6 ]
check "German translation" [ -f "$prefix/share/pelmora/translations/pelmora_de.qm" ]
for asset in pelmora.ico logo.png audition.png; do
  check "asset $asset" [ -f "$prefix/share/pelmora/assets/$asset" ]
done

# Each theme PNG must really be SIZExSIZE: width and height are bytes 16-23 of a PNG.
icon_has_size() {
  local icon="$prefix/share/icons/hicolor/$1/apps/$app_id.png"
  [ -f "$icon" ] && [ "$(od -An -tu1 -j16 -N8 "$icon" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }')" = "$1" ]
}
for size in 16 22 24 32 48 64 128 256; do
  check "icon ${size}x${size}" icon_has_size "${size}x${size}"
done

desktop="$prefix/share/applications/$app_id.desktop"
metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
check "desktop entry names the icon" grep -qx "Icon=$app_id" "$desktop"
# The file manager offers the program for folders and hands it the one it was opened on.
check "desktop entry opens a folder" grep -qx 'Exec=pelmora %f' "$desktop"
check "desktop entry takes folders and WAV files" \
  grep -qx 'MimeType=inode/directory;audio/x-wav;audio/wav;audio/vnd.wave;' "$desktop"
check "scalable icon" grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/$app_id.svg"
if command -v desktop-file-validate >/dev/null; then
  check "desktop-file-validate" desktop-file-validate "$desktop"
else
  echo "desktop-file-validate: not installed, skipped"
fi
if command -v appstreamcli >/dev/null; then
  check "appstreamcli validate --pedantic" appstreamcli validate --pedantic --no-net "$metainfo"
  check "AppStream names this release" grep -q "<release version=\"$version\"" "$metainfo"
else
  echo "appstreamcli: not installed, skipped"
fi
for program in pelmora pelmora-batch; do
  page="$prefix/share/man/man1/$program.1.gz"
  check "manual page $program.1.gz" gzip -t "$page"
  check "man $program has EXAMPLES and SEE ALSO" \
    bash -c 'zcat "$1" | grep -qx ".SH EXAMPLES" && zcat "$1" | grep -qx ".SH SEE ALSO"' _ "$page"
  if command -v man >/dev/null; then
    check "man $program renders without warnings" \
      [ -z "$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)" ]
  fi
done

# The Debian package: the same files as the installation, and a declared dependency for
# every shared library the two programs link directly.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >/dev/null
deb=$(ls "$work"/deb/pelmora_*.deb)
echo "package: $(basename "$deb")"
(cd "$prefix" && find . -type f | sed 's|^\./||' | sort) >"$work/installed.txt"
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./usr/||' | sort >"$work/packaged.txt"
check "package holds the installed files" diff "$work/installed.txt" "$work/packaged.txt"
# The package names of the Depends field, one a line, without versions.
depends=$(dpkg-deb --field "$deb" Depends | tr ',' '\n' | awk '{ print $1 }')
# Every reader below takes its whole input: under pipefail a reader that stops early
# (awk's exit, head) can kill the writer with SIGPIPE, and the script would end there
# without a word, depending on how the two happened to be scheduled.
owner() {
  local path=$1
  # An empty path would ask who owns /usr: any package at all.
  [ -n "$path" ] || { echo "(not found)"; return; }
  { dpkg-query -S "$path" 2>/dev/null || dpkg-query -S "/usr$path" 2>/dev/null ||
    dpkg-query -S "${path#/usr}" 2>/dev/null || echo "(no package):"; } |
    awk -F: 'NR == 1 { print $1 }'
}
for program in pelmora pelmora-batch; do
  linked=$(ldd "$prefix/bin/$program")
  for lib in $(readelf -d "$prefix/bin/$program" | sed -n 's/.*NEEDED.*\[\(.*\)\]/\1/p'); do
    # "libx.so => /path (addr)", or for the dynamic loader "/path/ld-linux….so (addr)".
    path=$(awk -v l="$lib" '
      path == "" && $1 == l { path = $3 }
      path == "" && substr($1, length($1) - length(l)) == "/" l { path = $1 }
      END { print path }' <<<"$linked")
    package=$(owner "$path")
    check "$program links $lib from $package, a dependency" \
      grep -qxF "$package" <<<"$depends"
  done
done
check "package depends on the Qt platform plugins" grep -qxF qt6-qpa-plugins <<<"$depends"
doc="$prefix/share/doc/pelmora"
check "copyright file" grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright"
check "changelog names this version" bash -c 'zcat "$1" | head -1 | grep -qF "pelmora ($2)"' _ "$doc/changelog.gz" "$version"
check "Maintainer has an e-mail address" bash -c 'dpkg-deb --field "$1" Maintainer | grep -q "<.*@.*>"' _ "$deb"
# Debian's own checks of a package: no error may remain. Warnings are printed to read.
if command -v lintian >/dev/null; then
  check "lintian finds no error" lintian --fail-on error --tag-display-limit 0 "$deb"
else
  echo "lintian: not installed, skipped"
fi
exit $status
