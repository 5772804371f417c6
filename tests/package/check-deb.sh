#!/bin/sh
# Checks the Debian package built by `make deb` as a node would meet it:
# lintian finds neither error nor warning; installed, it puts the program,
# its manual page, the conffile, the logrotate rule, the cron.d line and
# the systemd units in place, none of them enabled, makes the user ftn and
# the directories it writes; a run as ftn with the installed configuration
# (only ADDR set) writes the database, the report and the logs where the
# package put them, and logrotate rotates them; a purge keeps the
# database and the logs, and a purge of an unused install leaves nothing
# the package made. Needs root (CI runs as root) and a machine that is no
# FTN node: it refuses to run where the package's paths are in use.
#
#     sh tests/package/check-deb.sh PACKAGE.deb
set -eu

package=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
sample=$(cd "$(dirname "$0")/../../examples/sample" && pwd)
fail() {
  echo "check-deb: $*" >&2
  exit 1
}
note() {
  echo "check-deb: $*"
}

for path in /etc/tarnwick /etc/tarnwick.cfg /var/lib/tarnwick /var/log/tarnwick /var/spool/ftn/netmail; do
  [ -e "$path" ] && fail "$path exists already: this check runs only where no node uses the package's paths"
done
dpkg-query -W -f='${Status}' tarnwick 2>/dev/null | grep -q "installed" && fail "tarnwick is installed already"
user_before=no
getent passwd ftn >/dev/null && user_before=yes
spool_before=no
[ -e /var/spool/ftn ] && spool_before=yes

scratch=$(mktemp -d)
chmod 755 "$scratch"
cleanup() {
  dpkg --purge tarnwick >/dev/null 2>&1 || true
  rm -rf /var/lib/tarnwick /var/log/tarnwick /var/spool/ftn/netmail /etc/tarnwick.cfg "$scratch"
  if [ "$user_before" = no ] && getent passwd ftn >/dev/null; then
    deluser --quiet ftn >/dev/null 2>&1 || true
    delgroup --quiet ftn >/dev/null 2>&1 || true
  fi
  [ "$spool_before" = yes ] || rm -rf /var/spool/ftn
}
trap cleanup EXIT

# lintian: a note of the pedantic kind may stay, an error or a warning not.
command -v lintian >/dev/null || fail "lintian is not installed"
if ! lintian --fail-on error,warning "$package" >"$scratch/lintian" 2>&1; then
  cat "$scratch/lintian" >&2
  fail "lintian finds errors or warnings"
fi
grep '^[EW]: ' "$scratch/lintian" >&2 && fail "lintian reports errors or warnings"

# owner_of PATH: "user:group mode" of PATH.
owner_of() {
  stat -c '%U:%G %a' "$1"
}
# as_ftn ARGUMENTS: a run of the installed program as the node's user, from
# a directory with no configuration of its own, as cron or the timer runs it.
as_ftn() {
  (cd / && runuser -u ftn -- env -u QRVAPPSPATH -u XDG_CONFIG_HOME tarnwick "$@" >"$scratch/out" 2>"$scratch/err")
}
expect_run() {
  expected_status=$1 expected_errors=$2
  shift 2
  status=0
  as_ftn "$@" || status=$?
  [ "$status" = "$expected_status" ] || fail "tarnwick $* as ftn: status $status, not $expected_status; errors: $(cat "$scratch/err")"
  [ "$(cat "$scratch/err")" = "$expected_errors" ] || fail "tarnwick $* as ftn says: $(cat "$scratch/err")"
}

dpkg -i "$package" >/dev/null
version=$(dpkg-deb -f "$package" Version)
[ "$(command -v tarnwick)" = /usr/bin/tarnwick ] || fail "tarnwick is not /usr/bin/tarnwick"
[ "$(tarnwick --version)" = "tarnwick $version" ] || fail "tarnwick --version says $(tarnwick --version), the package $version"
tarnwick --help | grep -q '^Usage: tarnwick ' || fail "tarnwick --help prints no usage"
readelf -S /usr/bin/tarnwick | grep -q '\.symtab' && fail "the installed program is not stripped"
man -P cat tarnwick 2>/dev/null | grep -q 'TARNWICK' || fail "man tarnwick shows no page"

# The node's files, the conffiles among them.
for file in /etc/tarnwick/tarnwick.cfg /etc/logrotate.d/tarnwick /etc/cron.d/tarnwick \
    /lib/systemd/system/tarnwick.service /lib/systemd/system/tarnwick.timer \
    /usr/share/doc/tarnwick/copyright /usr/share/doc/tarnwick/changelog.gz; do
  [ -f "$file" ] || fail "$file is missing"
done
conffiles=$(dpkg-query -W -f='${Conffiles}\n' tarnwick | awk 'NF { print $1 }' | sort | tr '\n' ' ')
[ "$conffiles" = "/etc/cron.d/tarnwick /etc/logrotate.d/tarnwick /etc/tarnwick/tarnwick.cfg " ] ||
  fail "the conffiles are: $conffiles"
grep -v '^#' /etc/cron.d/tarnwick | grep -q '[^[:space:]]' && fail "/etc/cron.d/tarnwick runs something"
grep -q '^#\*/10 .* ftn .*tarnwick -q$' /etc/cron.d/tarnwick || fail "/etc/cron.d/tarnwick has no commented line for ftn"
for unit in tarnwick.service tarnwick.timer; do
  found=$(find /etc/systemd -name "$unit" 2>/dev/null)
  [ -z "$found" ] || fail "$unit is enabled: $found"
done
if command -v systemd-analyze >/dev/null; then
  if ! systemd-analyze verify /lib/systemd/system/tarnwick.service /lib/systemd/system/tarnwick.timer >"$scratch/verify" 2>&1 ||
      [ -s "$scratch/verify" ]; then
    cat "$scratch/verify" >&2
    fail "systemd-analyze verify finds fault with the units"
  fi
else
  note "no systemd-analyze: the units are not verified"
fi

# The user and the directories its runs write.
entry=$(getent passwd ftn) || fail "no user ftn"
[ "$user_before" = yes ] || [ "$(echo "$entry" | cut -d: -f6)" = /var/spool/ftn ] || fail "ftn's home is not /var/spool/ftn: $entry"
getent group ftn >/dev/null || fail "no group ftn"
for directory in /var/lib/tarnwick /var/log/tarnwick; do
  [ "$(owner_of "$directory")" = "ftn:$(id -gn ftn) 755" ] || fail "$directory is $(owner_of "$directory")"
done

# The configuration as installed stops for the address: the lookup finds it
# in /etc/tarnwick, before /etc/tarnwick.cfg.
expect_run 1 "Not defined address" -q
printf 'from-etc\n' >/etc/tarnwick.cfg
expect_run 1 "Not defined address" -q
mv /etc/tarnwick/tarnwick.cfg "$scratch/tarnwick.cfg"
expect_run 1 "Unrecognized string [from-etc]" -q
mv "$scratch/tarnwick.cfg" /etc/tarnwick/tarnwick.cfg
rm /etc/tarnwick.cfg

# A run as ftn over the sample node's messages, with the installed
# configuration and the sample's address.
sed -i 's|^;ADDR .*|ADDR 2:4650/17|' /etc/tarnwick/tarnwick.cfg
install -d -o ftn -g "$(id -gn ftn)" /var/spool/ftn/netmail
install -o ftn -g "$(id -gn ftn)" -m 644 "$sample"/netmail/*.MSG /var/spool/ftn/netmail/
messages=$(find /var/spool/ftn/netmail -iname '*.msg' | wc -l)
[ "$messages" -gt 0 ] || fail "no sample messages in $sample/netmail"
# Every path the installed configuration names is usable by ftn.
expect_run 0 "" --check
[ "$(cat "$scratch/out")" = "Configuration [/etc/tarnwick/tarnwick.cfg] is ready" ] ||
  fail "tarnwick --check as ftn says: $(cat "$scratch/out")"
expect_run 0 "Can not open database [/var/lib/tarnwick/routes.dat], will be created" -q
[ ! -s "$scratch/out" ] || fail "a quiet run printed: $(cat "$scratch/out")"
for file in /var/lib/tarnwick/routes.dat /var/lib/tarnwick/report.txt /var/log/tarnwick/transit.log /var/log/tarnwick/tarnwick.log; do
  [ -f "$file" ] || fail "the run wrote no $file"
  [ "$(stat -c %U "$file")" = ftn ] || fail "$file belongs to $(stat -c %U "$file")"
done
[ "$(wc -l </var/log/tarnwick/transit.log)" = "$messages" ] || fail "transit.log has not one line for each of $messages messages"
head -n 1 /var/lib/tarnwick/report.txt | grep -q '^└──2:4650/17 ' || fail "the report is not rooted at 2:4650/17 in UTF-8"
grep -q 'end, status 0' /var/log/tarnwick/tarnwick.log || fail "the run log has no end"
stamped=$(grep -l "Via 2:4650/17 @" /var/spool/ftn/netmail/* | wc -l)
[ "$stamped" = "$messages" ] || fail "$stamped of $messages messages stamped"
# Once all is well, a quiet run says nothing at all: cron mails nothing.
expect_run 0 "" -q
[ ! -s "$scratch/out" ] || fail "a quiet second run printed: $(cat "$scratch/out")"

# The logrotate rule rotates as the user, and the next run starts new logs.
if command -v logrotate >/dev/null; then
  logrotate -f -s "$scratch/logrotate.state" /etc/logrotate.d/tarnwick 2>"$scratch/logrotate" ||
    fail "logrotate: $(cat "$scratch/logrotate")"
  for log in transit.log tarnwick.log; do
    [ -f "/var/log/tarnwick/$log.1" ] || fail "logrotate left no $log.1: $(ls /var/log/tarnwick)"
    [ "$(stat -c %U "/var/log/tarnwick/$log.1")" = ftn ] || fail "$log.1 belongs to $(stat -c %U "/var/log/tarnwick/$log.1")"
  done
  expect_run 0 "" -q
  grep -q 'end, status 0' /var/log/tarnwick/tarnwick.log || fail "the run after the rotation wrote no new run log"
else
  note "no logrotate: the rule is not tried"
fi

# A purge keeps the database and the logs, and the user that owns them.
dpkg --purge tarnwick >/dev/null
for path in /usr/bin/tarnwick /etc/tarnwick /etc/cron.d/tarnwick /etc/logrotate.d/tarnwick \
    /lib/systemd/system/tarnwick.service /var/lib/tarnwick/report.txt /var/lib/tarnwick/routes.dat.lock; do
  [ ! -e "$path" ] || fail "the purge left $path"
done
for path in /var/lib/tarnwick/routes.dat /var/log/tarnwick/tarnwick.log; do
  [ -f "$path" ] || fail "the purge removed $path"
done
# After the rotation the statistics log waits for a new message to begin again.
ls /var/log/tarnwick/transit.log* >/dev/null 2>&1 || fail "the purge removed the statistics log"
getent passwd ftn >/dev/null || fail "the purge removed the user ftn, who owns the database"

# A purge of an install that never ran leaves nothing the package made:
# the user and its home go too when the package made them.
rm -rf /var/lib/tarnwick /var/log/tarnwick /var/spool/ftn/netmail /var/spool/ftn/.local
dpkg -i "$package" >/dev/null
dpkg --purge tarnwick >/dev/null
for path in /var/lib/tarnwick /var/log/tarnwick; do
  [ ! -e "$path" ] || fail "the purge of an unused install left $path"
done
if [ "$user_before" = no ]; then
  ! getent passwd ftn >/dev/null || fail "the purge left the user ftn it made"
  ! getent group ftn >/dev/null || fail "the purge left the group ftn it made"
fi
if [ "$spool_before" = no ]; then
  [ ! -e /var/spool/ftn ] || fail "the purge left /var/spool/ftn"
fi
if [ "$user_before" = yes ]; then
  getent passwd ftn >/dev/null || fail "the purge removed a user ftn it did not make"
fi

note "$(basename "$package"): lintian clean; installed, ran as ftn, rotated its logs and purged as a node expects"
