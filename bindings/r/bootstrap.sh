#!/bin/sh
# Brings the engine into the R package so that its source tarball builds
# on its own: copies the library's sources and headers from the repository
# around this directory into src/, the golden cases into tests/, sets the
# package version to the library's, and writes src/Makevars.in with the
# object list (configure turns it into src/Makevars). Run it before
# `R CMD build`; configure runs it when the package is installed from a
# checkout of the repository.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
if [ ! -f "$repo/include/vorbr/vorbr_c.h" ] || [ ! -f "$repo/src/library/c_api.cpp" ]; then
  echo "bootstrap.sh: $repo is not the vorbr repository (no include/vorbr/vorbr_c.h)" >&2
  exit 1
fi

# The engine and the library's frames. The command line's and the
# sanitizer's files live elsewhere; everything under src/ is the library.
dirs=$(cd "$repo/src" && ls -d */ | tr -d /)
# Every directory under src/ is a copy (the package's own sources are the
# files beside them): a folder the engine no longer has goes too.
rm -rf "${here:?}"/src/*/
for dir in $dirs; do
  mkdir -p "$here/src/$dir"
  (cd "$repo/src/$dir" && find . -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.inc' \) \
    -exec sh -c 'mkdir -p "$0/$(dirname "$1")" && cp "$1" "$0/$1"' "$here/src/$dir" {} \;)
done
mkdir -p "$here/src/include"
cp -R "$repo/include/." "$here/src/include/"

mkdir -p "$here/tests/testthat/golden"
cp "$repo/tests/data/detect.txt" "$here/tests/testthat/golden/detect.txt"
# The C header, whose enums a test holds the package's tables against.
cp "$repo/include/vorbr/vorbr_c.h" "$here/tests/testthat/golden/vorbr_c.h"

# One version: the library's (CMakeLists.txt's project()).
version=$(sed -n 's/^project(vorbr VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
[ -n "$version" ] || { echo "bootstrap.sh: no version in $repo/CMakeLists.txt" >&2; exit 1; }
sed "s/^Version: .*/Version: $version/" "$here/DESCRIPTION" > "$here/DESCRIPTION.new"
if cmp -s "$here/DESCRIPTION" "$here/DESCRIPTION.new"; then rm "$here/DESCRIPTION.new"
else mv "$here/DESCRIPTION.new" "$here/DESCRIPTION"; fi

# Every library source; configure fills in the compiler's flags. The files
# built with a processor's instructions, and their flags, come from the one
# list CMake reads too (src/kernels/target_flags.txt); each gets a rule with
# its flags in @TARGET_FLAGS[...]@, which configure keeps on an x86-64
# compiler and drops elsewhere (the files are then empty, and the portable
# kernels serve).
objects=$(cd "$here/src" && find $dirs -name '*.cpp' | LC_ALL=C sort | sed 's/\.cpp$/.o/' | tr '\n' ' ')
flag_list="$repo/src/kernels/target_flags.txt"
[ -f "$flag_list" ] || { echo "bootstrap.sh: no $flag_list" >&2; exit 1; }
rules=$(grep -v '^#' "$flag_list" | grep -v '^[[:space:]]*$' | while read -r source flags; do
  [ -f "$here/src/$source" ] || { echo "bootstrap.sh: $flag_list names $source, which is not in src/" >&2; exit 1; }
  printf '%s: %s\n\t$(CXX) $(ALL_CPPFLAGS) $(ALL_CXXFLAGS) @TARGET_FLAGS[%s]@ -c %s -o $@\n' \
    "${source%.cpp}.o" "$source" "$flags" "$source"
done) || exit 1
[ -n "$rules" ] || { echo "bootstrap.sh: $flag_list names no file" >&2; exit 1; }
{
  sed -e "s|@VERSION@|$version|" -e "s|@OBJECTS@|${objects% }|" "$here/tools/Makevars.in"
  printf '%s\n' "$rules"
} > "$here/src/Makevars.in"
echo "bootstrap.sh: copied the library $version from $repo"
