#!/bin/sh
# The module's Python-facing sources compiled (syntax only, warnings as errors, deprecated calls
# and fields as errors) against the headers of every other CPython from 3.11 on that this
# machine has: pyenv's interpreters, where pyenv is installed. For each of those and for the
# interpreter the module is built for ($PYTHON), the private layouts that the fast paths read
# are held against the interpreter's own internal headers (layout_check.c), and where it has a
# shared libpython, the attribute reader and the dict stamps run inside it (reader_check.cpp).
set -eu
cd "$(dirname "$0")/../.."
PYTHON=${PYTHON:-/usr/bin/python3}
JOBS=${JOBS:-4}
out=${BUILD:-build}/cpythons
mkdir -p "$out"
own=$("$PYTHON" -c 'import sysconfig; print(sysconfig.get_path("include"))')
own_lib=$("$PYTHON" -c 'import sysconfig; print(sysconfig.get_config_var("LIBDIR"))')
others=""
if root=$(pyenv root 2>/dev/null); then
  for inc in "$root"/versions/3.*/include/python3.*; do
    minor=${inc##*/python3.}
    [ -d "$inc/internal" ] && [ "${minor%%[!0-9]*}" -ge 11 ] && others="$others $inc"
  done
fi
sdl=$(pkg-config --cflags sdl2 SDL2_gfx)
sources=$(find src/bindings src/module -name '*.cpp' | sort)
status=0
for inc in "$own" $others; do
  # Python's headers first, so that nothing from the build's own interpreter is seen instead.
  gcc -std=c11 -DNDEBUG -Isrc -I"$inc" tests/cpythons/layout_check.c -o "$out/layout_check" &&
    "$out/layout_check" || { echo "FAILED: layouts against $inc"; status=1; }
  minor=${inc##*/python3.}
  lib=${inc%/include/*}/lib
  [ "$inc" = "$own" ] && lib=$own_lib
  if [ -e "$lib/libpython3.$minor.so" ]; then
    g++ -std=c++20 -O1 -g -Wall -Wextra -Werror -Isrc -isystem "$inc" tests/cpythons/reader_check.cpp \
      src/bindings/host/attribute_reader.cpp src/bindings/particles/dictstamps.cpp \
      -L"$lib" -lpython3."$minor" -Wl,-rpath,"$lib" -o "$out/reader_check" &&
      "$out/reader_check" || { echo "FAILED: the reader inside $inc's interpreter"; status=1; }
  else
    echo "no shared libpython3.$minor beside $inc: its reader is compiled, not run"
  fi
  [ "$inc" = "$own" ] && continue
  # shellcheck disable=SC2086
  if printf '%s\n' $sources | xargs -P "$JOBS" -I{} g++ -std=c++20 -fsyntax-only -Wall -Wextra \
      -Werror -Werror=deprecated-declarations -D_REENTRANT -DPELAKITE_VERSION=\"0\" -isystem "$inc" $sdl -Isrc {}; then
    echo "module sources compile against $inc"
  else
    echo "FAILED: module sources against $inc"
    status=1
  fi
done
[ -n "$others" ] || echo "no other CPython headers found (pyenv's): only $own was checked"
exit $status
