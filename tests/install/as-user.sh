#!/bin/sh
# Runs an end-to-end suite from the scratch folder that scratch.sh made (LINK
# points to it), with the installed program as BONGESZO: as the caller, or,
# started as root, as the ordinary user that scripts/setup makes, as people
# run the program. Nothing of the checkout changes owner.
#   as-user.sh LINK BINDIR COMMAND...
set -eu
root=$(readlink -f "$1") bindir=$2
shift 2
export BONGESZO="$root/prefix/$bindir/bongeszo" BONGESZO_PREFIX="$root/prefix"
cd "$root/suite/tests/e2e"
if [ "$(id -u)" -eq 0 ] && [ -z "${BONGESZO_TESTS_AS_ROOT:-}" ]; then
  user=${BONGESZO_TEST_USER:-bongeszo-test}
  id -u "$user" >/dev/null 2>&1 || {
    echo "no user $user to run the tests as: run scripts/setup --tests as root" >&2
    exit 1
  }
  exec setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --clear-groups \
    env USER="$user" LOGNAME="$user" "$@"
fi
exec "$@"
