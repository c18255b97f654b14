#!/usr/bin/env bash
# Builds the Debian package from a copy of the source tree, lints it, unpacks
# it into a throw-away root and checks what it lays out. Exit 77 (skipped)
# where the packaging tools are missing.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

for tool in dpkg-buildpackage dh lintian; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is missing; scripts/setup --tests installs the packaging tools"
    exit 77
  fi
done
missing=$(cd "$source_dir" && dpkg-checkbuilddeps 2>&1) || {
  echo "SKIPPED: $missing"
  exit 77
}

work=$(mktemp -d "${TMPDIR:-/tmp}/bongeszo-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
upstream=${version%-*}
arch=$(dpkg --print-architecture)

# A copy of the sources as they stand, without what git ignores (the build
# folders): the tree stays clean, and the source package holds what a
# release would.
tree=$work/bongeszo-$upstream
mkdir "$tree"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
    tar -C "$source_dir" --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -C "$tree" -xf -
else
  tar -C "$source_dir" --exclude='./build*' --exclude=./.git --exclude='./obj-*' \
    --exclude=__pycache__ --exclude=./bench/results -cf - . | tar -C "$tree" -xf -
fi
tar -C "$work" --exclude="bongeszo-$upstream/debian" -czf "$work/bongeszo_$upstream.orig.tar.gz" \
  "bongeszo-$upstream"

echo "== dpkg-buildpackage"
(cd "$tree" && DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -us -uc >"$work/build.log" 2>&1) || {
  tail -n 60 "$work/build.log"
  echo "FAILED: the package does not build"
  exit 1
}
deb=$work/bongeszo_${version}_$arch.deb
[ -f "$deb" ] || { echo "FAILED: no $(basename "$deb")"; ls "$work"; exit 1; }

status=0
fail() {
  echo "FAILED: $*"
  status=1
}

echo "== lintian"
# Errors and warnings both fail; what remains is explained in debian/*lintian-overrides.
lintian --fail-on error,warning --display-info "$work/bongeszo_${version}_$arch.changes" || \
  fail "lintian reports the package"

echo "== dependencies"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The icon theme draws the error boxes' icon.
for lib in libwebkit2gtk-4.1-0 libgtkmm-3.0-1v5 libc6 adwaita-icon-theme; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib"
done

echo "== laid-out files"
root=$work/root
dpkg -x "$deb" "$root"
for file in \
  usr/bin/bongeszo \
  usr/share/applications/hu.bongeszo.Bongeszo.desktop \
  usr/share/metainfo/hu.bongeszo.Bongeszo.metainfo.xml \
  usr/share/icons/hicolor/{16x16,24x24,32x32,48x48,256x256}/apps/hu.bongeszo.Bongeszo.png \
  usr/share/icons/hicolor/scalable/apps/hu.bongeszo.Bongeszo.svg \
  usr/share/man/man1/bongeszo.1.gz \
  usr/share/locale/hu/LC_MESSAGES/bongeszo.mo \
  usr/share/doc/bongeszo/copyright \
  usr/share/bongeszo/trackers.json \
  usr/share/bongeszo/filters/ContentRuleList-trackers \
  "usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/bongeszo/web-extensions/libbongeszo_pages.so"; do
  [ -s "$root/$file" ] || fail "the package lacks /$file"
done
# The build said how many of the list's rules the engine cannot express.
grep -q "^Tracker rules: [0-9]* converted, [0-9]* left out" "$work/build.log" ||
  fail "the build does not say how many tracker rules it left out"
[ -x "$root/usr/bin/bongeszo" ] || fail "/usr/bin/bongeszo is not executable"
# What cmake --install lays out (the scratch install that the end-to-end
# tests start the program from, given as $1) is what the package lays out,
# but for the package's own documents, its compressed manual and the
# architecture's own library folder.
if [ -n "${1:-}" ] && [ -d "$1/" ]; then
  installed=$(cd "$1/" && find . -type f | sed 's/\.gz$//' | sort)
  packaged=$(cd "$root/usr" && find . -type f ! -path './share/doc/*' ! -path './share/lintian/*' |
    sed -e 's/\.gz$//' -e "s#^\./lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/#./lib/#" | sort)
  [ "$installed" = "$packaged" ] ||
    fail "cmake --install and the package lay out different files:
$(diff <(echo "$installed") <(echo "$packaged"))"
fi
# Nothing beside the prefix, and no path of the build machine in the program.
extra=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$extra" ] || fail "the package lays files beside /usr: $extra"
grep -q "$work" "$root/usr/bin/bongeszo" && fail "the program carries the build folder's path"

# The program runs from the unpacked root (--version needs no display).
out=$("$root/usr/bin/bongeszo" --version 2>&1) || fail "bongeszo --version: $out"
[[ "$out" == *"$upstream"* ]] || fail "bongeszo --version does not say $upstream: $out"

# The translations: the catalogue, and the merged desktop entry and metainfo.
catalogue=$(msgunfmt "$root/usr/share/locale/hu/LC_MESSAGES/bongeszo.mo")
# Not straight into grep -q: it would end the pipe early, and pipefail fail it.
grep -q 'msgstr "Nincs oldal, amelyre vissza lehetne lépni"' <<<"$catalogue" ||
  fail "the Hungarian catalogue lacks its words"
grep -qx 'Name\[hu\]=Böngésző' "$root/usr/share/applications/hu.bongeszo.Bongeszo.desktop" ||
  fail "the desktop entry has no Hungarian name"
grep -q '<summary xml:lang="hu">' "$root/usr/share/metainfo/hu.bongeszo.Bongeszo.metainfo.xml" ||
  fail "the metainfo has no Hungarian summary"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/hu.bongeszo.Bongeszo.desktop" || fail "the desktop entry does not validate"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$root/usr/share/metainfo/hu.bongeszo.Bongeszo.metainfo.xml" || fail "the metainfo does not validate"
fi
zcat "$root/usr/share/man/man1/bongeszo.1.gz" | grep '^\.SH EXIT STATUS' >/dev/null || fail "the manual page is not the program's"

[ "$status" -eq 0 ] && echo "The package builds, lints clean and lays out its files."
exit "$status"
