#!/bin/sh
# A full disk for the Windows tests: a 256 KiB tmpfs shown to wine as drive
# T:. Mounting needs root; without it there is no drive T: and the tests of
# a full disk say that they are skipped.
# Usage: tiny-disk.sh mount|unmount DIRECTORY WINEPREFIX
set -u
action=$1
directory=$2
prefix=$3
drive="$prefix/dosdevices/t:"
case "$action" in
  mount)
    mkdir -p "$directory"
    if ! mountpoint -q "$directory"; then
      mount -t tmpfs -o size=256k tmpfs "$directory" 2>/dev/null || { echo "no tiny disk: cannot mount"; exit 0; }
    fi
    ln -sfn "$directory" "$drive"
    ;;
  unmount)
    rm -f "$drive"
    if mountpoint -q "$directory"; then umount "$directory"; fi
    ;;
esac
exit 0
