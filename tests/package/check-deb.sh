#!/bin/sh
# Installs the Debian package built by `make deb`, checks that the program,
# its manual page and the lookup of /etc/tarnwick.cfg work from it, and
# removes it again. Needs root (CI runs as root).
#
#     sh tests/package/check-deb.sh PACKAGE.deb
set -eu

package=$1
fail() {
  echo "check-deb: $*" >&2
  exit 1
}

# An /etc/tarnwick.cfg of the machine's own is left alone, and its lookup
# not checked.
own_config=no
[ -e /etc/tarnwick.cfg ] && own_config=yes
scratch=$(mktemp -d)
cleanup() {
  [ "$own_config" = yes ] || rm -f /etc/tarnwick.cfg
  dpkg -r tarnwick >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

dpkg -i "$package" >/dev/null
[ "$(command -v tarnwick)" = /usr/bin/tarnwick ] || fail "tarnwick is not /usr/bin/tarnwick"
[ "$(tarnwick --version)" = "tarnwick 0.0.3" ] || fail "tarnwick --version says: $(tarnwick --version)"
tarnwick --help | grep -q '^Usage: tarnwick ' || fail "tarnwick --help prints no usage"
readelf -S /usr/bin/tarnwick | grep -q '\.symtab' && fail "the installed program is not stripped"
man -P cat tarnwick 2>/dev/null | grep -q 'TARNWICK' || fail "man tarnwick shows no page"
for doc in README.md examples/tarnwick.cfg examples/crontab examples/logrotate; do
  [ -f "/usr/share/doc/tarnwick/$doc" ] || fail "/usr/share/doc/tarnwick/$doc is missing"
done

# Found in /etc after every other place: a line naming the file shows which
# configuration was read.
if [ "$own_config" = no ]; then
  printf 'from-etc\n' >/etc/tarnwick.cfg
  errors=$(cd "$scratch" && env -u QRVAPPSPATH -u XDG_CONFIG_HOME HOME="$scratch" tarnwick -q 2>&1 || true)
  [ "$errors" = "Unrecognized string [from-etc]" ] || fail "the lookup of /etc/tarnwick.cfg gave: $errors"
fi
echo "check-deb: $package installs, runs, shows its manual page and finds /etc/tarnwick.cfg"
