#!/usr/bin/env bash
# Builds the libraries the Windows programs link, for 64-bit Windows with
# Debian's MinGW-w64, from Debian's own source packages:
#
#   <cache>/win64-<key>/qt     Qt's qtbase (Core, Gui, Widgets, Network, Test)
#   <cache>/win64-<key>/libs   libjpeg-turbo, libqrencode, wslay, http-parser, SQLite
#
# <key> follows from the source versions below (the same as Debian 12's
# binary packages the Linux build uses, so the host's moc, rcc and uic and the
# headers match) and the recipe revision. A folder holding its COMPLETE stamp
# is used as it is. Prints the folder on its last line of standard output.
#
# Sources come with `apt-get source` through apt's own options: a private
# deb-src list made from the system's deb entries and a private state folder.
# The system's apt configuration is read, never changed.
#
# Qt takes most of an hour on two cores. A ready copy (QB_QT_TARBALL, else
# qt6-base-*-mingw64.tar.xz in ../shared/toolchains beside the clone) is
# unpacked instead when it is there and matches the .sha256 file beside it.
#
# Usage: tools/windows/build-sysroot.sh [--from-source]
#   QB_WIN_CACHE   where the sysroots live (default ~/.cache/quizbuzzer)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
clone=$(cd "$here/../.." && pwd)
toolchain=$here/mingw-w64.cmake

QT_VERSION=6.4.2+dfsg-10
JPEG_VERSION=1:2.1.5-2
QRENCODE_VERSION=4.1.1-1
WSLAY_VERSION=1.1.1-3
HTTP_PARSER_VERSION=2.9.4-5
SQLITE_VERSION=3.40.1-2+deb12u2
# Debian's aria2 source carries wslay 1.1.1 in deps/wslay: used when the
# archive no longer serves wslay's own source package.
ARIA2_VERSION=1.36.0-1
# Bump when a recipe below changes what it installs.
RECIPE=1

from_source=no
[ "${1:-}" = --from-source ] && from_source=yes

versions="qt6-base=$QT_VERSION libjpeg-turbo=$JPEG_VERSION qrencode=$QRENCODE_VERSION"
versions+=" wslay=$WSLAY_VERSION http-parser=$HTTP_PARSER_VERSION sqlite3=$SQLITE_VERSION recipe=$RECIPE"
key=$(printf '%s' "$versions" | sha256sum | cut -c1-12)
cache=${QB_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quizbuzzer}
root=$cache/win64-$key
case "$root/" in "$clone"/*) echo "build-sysroot: the cache must lie outside the clone" >&2; exit 2 ;; esac

if [ -f "$root/COMPLETE" ]; then
  echo "$root"
  exit 0
fi

log() { echo "build-sysroot: $*" >&2; }
jobs=$(nproc 2>/dev/null || echo 2)
work=$cache/work-$key
mkdir -p "$work" "$root"
exec 3>&1 1>&2   # everything but the final answer goes to standard error

# --- Sources ----------------------------------------------------------------
apt_dir=$work/apt
apt_opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/sources"
          -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
          -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
apt_ready=no
prepare_apt() {
  [ "$apt_ready" = yes ] && return 0
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  # deb-src twins of the system's own entries (the same mirrors and keys).
  local f n=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources/$(basename "$f")"
    n=$((n + 1))
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    grep -E '^deb ' "$f" | sed 's/^deb /deb-src /' >"$apt_dir/sources/$(basename "$f" .list)-src.list" || true
    n=$((n + 1))
  done
  [ "$n" -gt 0 ] || { log "no apt sources on this machine"; exit 1; }
  apt-get "${apt_opts[@]}" -qq update
  apt_ready=yes
}

# fetch PACKAGE=VERSION DIR: unpacks that source package into DIR (emptied
# first). A package whose Debian part the archive refuses is unpacked from its
# upstream tarball alone; one whose upstream part is refused fails.
fetch() {
  local wanted=$1 dir=$2 pkg=${1%%=*}
  prepare_apt
  rm -rf "$dir" "$work/dl-$pkg"
  mkdir -p "$work/dl-$pkg"
  log "fetching the source of $wanted"
  if (cd "$work/dl-$pkg" && apt-get "${apt_opts[@]}" -qq source "$wanted" >/dev/null); then
    mv "$work/dl-$pkg/$(cd "$work/dl-$pkg" && ls -d "$pkg"-*/ | head -1)" "$dir"
  else
    local orig
    orig=$(ls "$work/dl-$pkg"/"${pkg}"_*.orig.tar.* 2>/dev/null | grep -v -- '-www' | head -1 || true)
    [ -n "$orig" ] || return 1
    log "the archive lacks part of $wanted; unpacking its upstream tarball alone"
    mkdir -p "$dir"
    tar xf "$orig" -C "$dir" --strip-components=1
  fi
}

# --- Qt -----------------------------------------------------------------------
find_qt_tarball() {
  local c
  for c in ${QB_QT_TARBALL:-} "$clone"/../shared/toolchains/qt6-base-6.4.2-mingw64.tar.xz; do
    [ -f "$c" ] && [ -f "$c.sha256" ] || continue
    if [ "$(sha256sum <"$c" | cut -d' ' -f1)" = "$(cut -d' ' -f1 "$c.sha256")" ]; then
      echo "$c"
      return 0
    fi
    log "$c does not match its checksum: not used"
  done
  return 1
}

build_qt() {
  local src=$work/qtbase build=$work/qtbase-build
  fetch "qt6-base=$QT_VERSION" "$src"
  # With OpenGL off, qwindowswindow.cpp still reaches for the OpenGL context
  # under dynamicgl alone.
  sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
    "$src/src/plugins/platforms/windows/qwindowswindow.cpp"
  rm -rf "$build"
  # Debian's copy lacks the iaccessible2 and wintab sources.
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$root/qt" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_accessibility=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
    -DFEATURE_openssl=OFF -DINPUT_openssl=no -DFEATURE_tabletevent=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  nice cmake --build "$build" -j "$jobs"
  cmake --install "$build"
  find "$root/qt" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
}

if [ ! -f "$root/qt/.complete" ]; then
  rm -rf "$root/qt"
  tarball=
  [ "$from_source" = no ] && tarball=$(find_qt_tarball || true)
  if [ -n "$tarball" ]; then
    log "unpacking Qt from $tarball"
    tar xJf "$tarball" -C "$work"
    mv "$work/qt6-mingw" "$root/qt"
  else
    log "building Qt $QT_VERSION from source (most of an hour)"
    build_qt
  fi
  touch "$root/qt/.complete"
fi

# --- The smaller libraries ---------------------------------------------------
libs=$root/libs
mkdir -p "$libs/include" "$libs/lib/pkgconfig"
cc=x86_64-w64-mingw32-gcc-posix
ar=x86_64-w64-mingw32-ar
cmake_cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQB_WIN_SYSROOT="$root"
             -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$libs" -DBUILD_SHARED_LIBS=OFF)

# archive NAME OBJDIR SOURCES...: compiles C sources into lib/libNAME.a.
archive() {
  local name=$1 objdir=$2 s
  shift 2
  rm -rf "$objdir" && mkdir -p "$objdir"
  for s in "$@"; do
    "$cc" -O2 -c "$s" -o "$objdir/$(basename "$s" .c).o" ${CFLAGS_EXTRA:-}
  done
  rm -f "$libs/lib/lib$name.a"
  "$ar" rcs "$libs/lib/lib$name.a" "$objdir"/*.o
}

if [ ! -f "$libs/.jpeg" ]; then
  fetch "libjpeg-turbo=$JPEG_VERSION" "$work/jpeg"
  # No SIMD: it needs nasm, and the programs decode one picture at start.
  cmake -S "$work/jpeg" -B "$work/jpeg-build" "${cmake_cross[@]}" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
  cmake --build "$work/jpeg-build" -j "$jobs"
  cmake --install "$work/jpeg-build"
  touch "$libs/.jpeg"
fi

if [ ! -f "$libs/.qrencode" ]; then
  fetch "qrencode=$QRENCODE_VERSION" "$work/qrencode"
  cmake -S "$work/qrencode" -B "$work/qrencode-build" "${cmake_cross[@]}" \
    -DWITH_TOOLS=OFF -DWITHOUT_PNG=ON -DWITH_TESTS=OFF
  cmake --build "$work/qrencode-build" -j "$jobs"
  cmake --install "$work/qrencode-build"
  touch "$libs/.qrencode"
fi

if [ ! -f "$libs/.wslay" ]; then
  if fetch "wslay=$WSLAY_VERSION" "$work/wslay"; then
    wslay=$work/wslay
  else
    fetch "aria2=$ARIA2_VERSION" "$work/aria2"
    wslay=$work/aria2/deps/wslay
    grep -q 'AC_INIT(\[wslay\], \[1.1.1\]' "$wslay/configure.ac"
  fi
  inc=$wslay/lib/includes
  sed 's/@PACKAGE_VERSION@/1.1.1/' "$inc/wslay/wslayver.h.in" >"$inc/wslay/wslayver.h"
  CFLAGS_EXTRA="-I$inc -DHAVE_WINSOCK2_H -DWSLAY_STATICLIB" \
    archive wslay "$work/wslay-obj" "$wslay"/lib/wslay_*.c
  mkdir -p "$libs/include/wslay"
  cp "$inc/wslay/wslay.h" "$inc/wslay/wslayver.h" "$libs/include/wslay/"
  touch "$libs/.wslay"
fi

if [ ! -f "$libs/.http-parser" ]; then
  fetch "http-parser=$HTTP_PARSER_VERSION" "$work/http-parser"
  CFLAGS_EXTRA="-DHTTP_PARSER_STRICT=0" archive http_parser "$work/http-parser-obj" "$work/http-parser/http_parser.c"
  cp "$work/http-parser/http_parser.h" "$libs/include/"
  touch "$libs/.http-parser"
fi

if [ ! -f "$libs/.sqlite" ]; then
  fetch "sqlite3=$SQLITE_VERSION" "$work/sqlite"
  # The amalgamation is generated by host tools (tclsh, lemon), then
  # compiled alone for Windows.
  rm -rf "$work/sqlite-build" && mkdir -p "$work/sqlite-build"
  (cd "$work/sqlite-build" && "$work/sqlite/configure" --disable-tcl >/dev/null && make -s sqlite3.c sqlite3.h)
  CFLAGS_EXTRA="-DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -I$work/sqlite-build" \
    archive sqlite3 "$work/sqlite-obj" "$work/sqlite-build/sqlite3.c"
  cp "$work/sqlite-build/sqlite3.h" "$libs/include/"
  cat >"$libs/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$libs
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: SQLite
Description: SQL database engine
Version: ${SQLITE_VERSION%%-*}
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
EOF
  touch "$libs/.sqlite"
fi

echo "$versions" >"$root/VERSIONS"
touch "$root/COMPLETE"
rm -rf "$work"
log "sysroot ready"
echo "$root" >&3
