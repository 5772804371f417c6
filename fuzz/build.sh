#!/bin/sh
# Builds the fuzz targets with clang's libFuzzer, ASan and UBSan:
#   fuzz/build.sh [build directory, default build-fuzz beside fuzz/]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${1:-$root/build-fuzz}
cxx=${CXX:-clang++}
mkdir -p "$out/obj"

# The version header is made from the project's version, as the build makes it.
version=$(sed -n 's/^project(tarnwick VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
mkdir -p "$out/generated/support"
sed "s/@PROJECT_VERSION@/$version/" "$root/src/support/version.h.in" >"$out/generated/support/version.h.new"
cmp -s "$out/generated/support/version.h.new" "$out/generated/support/version.h" ||
  mv "$out/generated/support/version.h.new" "$out/generated/support/version.h"
rm -f "$out/generated/support/version.h.new"

flags="-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all
       -Wall -Wextra -Wpedantic -Werror -I$root/src -I$out/generated -I$here"

objects=""
for source in "$root"/src/platform/*.cpp "$root"/src/support/*.cpp "$root"/src/routes/*.cpp \
              "$root"/src/netmail/*.cpp "$root"/src/views/*.cpp; do
  case "$source" in *_test.cpp | *test_support.cpp | *_win32.cpp) continue ;; esac
  object="$out/obj/$(basename "$(dirname "$source")")_$(basename "$source" .cpp).o"
  # Rebuilt when the source or any header of the tree is newer.
  if [ ! -e "$object" ] || [ "$source" -nt "$object" ] ||
     [ -n "$(find "$root/src" "$out/generated" -name '*.h' -newer "$object" | head -n 1)" ]; then
    $cxx $flags -fsanitize=fuzzer-no-link -c "$source" -o "$object"
  fi
  objects="$objects $object"
done

for target in fuzz_route_db fuzz_message fuzz_date_address fuzz_scan fuzz_transit; do
  $cxx $flags -fsanitize=fuzzer "$here/$target.cpp" $objects -o "$out/$target"
done
echo "built in $out"
