#!/bin/sh
# Runs an end-to-end suite from the scratch folder that scratch.sh made (LINK
# points to it). Started as root, it runs as the ordinary user that
# scripts/setup makes, as people run the program, with the installed program
# where it was built to be: the scratch install is mounted on PREFIX in a
# mount namespace of the suite's own, so the system's PREFIX stays as it is.
# Nothing of the checkout changes owner. Started as anyone else, it runs as
# the caller on the program of the build tree, the caller's own.
#   as-user.sh LINK PREFIX BINDIR BUILD_DIR PROGRAM COMMAND...
set -eu
root=$(readlink -f "$1") prefix=$2 bindir=$3 build=$4 program=$5
shift 5
cd "$root/suite/tests/e2e"
if [ "$(id -u)" -ne 0 ] || [ -n "${BONGESZO_TESTS_AS_ROOT:-}" ]; then
  export BONGESZO="$program" BONGESZO_BUILD="$build"
  exec "$@"
fi
user=${BONGESZO_TEST_USER:-bongeszo-test}
id -u "$user" >/dev/null 2>&1 || {
  echo "no user $user to run the tests as: run scripts/setup --tests as root" >&2
  exit 1
}
export BONGESZO="$prefix/$bindir/bongeszo" BONGESZO_PREFIX="$prefix"
exec unshare --mount --propagation private -- sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' \
  sh "$root/dest$prefix" "$prefix" \
  setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --clear-groups \
  env USER="$user" LOGNAME="$user" "$@"
