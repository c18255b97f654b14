#!/bin/sh
# The program as people get it, and the end-to-end suite beside it, outside
# the checkout where every user can read them: the build tree installed
# (cmake --install) under ROOT/dest, at the prefix it was built for, and the
# suite's sources copied to ROOT/suite, ROOT a scratch folder linked from the
# build tree as LINK. as-user.sh runs the suite from there. With "remove",
# the scratch folder and the link go.
#   scratch.sh CMAKE SOURCE_DIR BUILD_DIR LINK install|remove
set -eu
cmake=$1 source=$2 build=$3 link=$4
if [ -L "$link" ]; then
  rm -rf -- "$(readlink "$link")"
  rm -f -- "$link"
fi
[ "$5" = remove ] && exit 0
# Folders and files readable by all, whatever the caller's umask.
umask 022
root=$(mktemp -d "${TMPDIR:-/tmp}/bongeszo-scratch-XXXXXX")
chmod 755 "$root"
DESTDIR="$root/dest" "$cmake" --install "$build" >/dev/null
# The harness and the files its tests read: the form's description, the
# desktop entry, the manual page.
mkdir -p "$root/suite/tests" "$root/suite/docs"
cp -R "$source/tests/e2e" "$source/tests/rig" "$root/suite/tests/"
cp -R "$source/resources" "$root/suite/"
cp "$source/docs/bongeszo.1" "$root/suite/docs/"
ln -s "$root" "$link"
echo "installed in $root/dest, the suite in $root/suite"
