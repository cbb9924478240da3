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
for dir in $dirs include; do rm -rf "${here:?}/src/$dir"; done
for dir in $dirs; do
  mkdir -p "$here/src/$dir"
  (cd "$repo/src/$dir" && find . -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.inc' \) \
    -exec sh -c 'mkdir -p "$0/$(dirname "$1")" && cp "$1" "$0/$1"' "$here/src/$dir" {} \;)
done
mkdir -p "$here/src/include"
cp -R "$repo/include/." "$here/src/include/"

mkdir -p "$here/tests/testthat/golden"
cp "$repo/tests/data/detect.txt" "$here/tests/testthat/golden/detect.txt"

# One version: the library's (CMakeLists.txt's project()).
version=$(sed -n 's/^project(vorbr VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
[ -n "$version" ] || { echo "bootstrap.sh: no version in $repo/CMakeLists.txt" >&2; exit 1; }
sed "s/^Version: .*/Version: $version/" "$here/DESCRIPTION" > "$here/DESCRIPTION.new"
if cmp -s "$here/DESCRIPTION" "$here/DESCRIPTION.new"; then rm "$here/DESCRIPTION.new"
else mv "$here/DESCRIPTION.new" "$here/DESCRIPTION"; fi

# Every library source; configure fills in the compiler's flags. The files
# built with target flags (-mavx2 and -mfma; -mavx512f, -mavx512dq and -mfma) are those
# CMakeLists.txt names so, each with its flags' placeholder.
objects=$(cd "$here/src" && find $dirs -name '*.cpp' | LC_ALL=C sort | sed 's/\.cpp$/.o/' | tr '\n' ' ')
built_with() {
  sed -n "s|^ *set_source_files_properties(\(.*\) PROPERTIES COMPILE_OPTIONS $1).*|\1|p" \
    "$repo/CMakeLists.txt" | tr ' ' '\n' | sed -n 's|^src/||p'
}
avx2=$(built_with '"-mavx2;-mfma"')
avx512=$(built_with '"-mavx512f;-mavx512dq;-mfma"')
[ -n "$avx2" ] || { echo "bootstrap.sh: CMakeLists.txt names no file built with -mavx2 -mfma" >&2; exit 1; }
[ -n "$avx512" ] || { echo "bootstrap.sh: CMakeLists.txt names no file built with -mavx512f" >&2; exit 1; }
rules() {  # PLACEHOLDER SOURCES
  for source in $2; do
    [ -f "$here/src/$source" ] || { echo "bootstrap.sh: no $source" >&2; exit 1; }
    printf '%s: %s\n\t$(CXX) $(ALL_CPPFLAGS) $(ALL_CXXFLAGS) %s -c %s -o $@\n' \
      "${source%.cpp}.o" "$source" "$1" "$source"
  done
}
{
  sed -e "s|@VERSION@|$version|" -e "s|@OBJECTS@|${objects% }|" "$here/tools/Makevars.in"
  rules @AVX2_CXXFLAGS@ "$avx2"
  rules @AVX512_CXXFLAGS@ "$avx512"
} > "$here/src/Makevars.in"
echo "bootstrap.sh: copied the library $version from $repo"
