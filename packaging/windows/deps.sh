#!/usr/bin/env bash
# Cross-builds every library Morvane links, for 64-bit Windows with mingw-w64, into one folder,
# once for each user, and prints that folder's path (the only line on standard output):
#   prefix=$(packaging/windows/deps.sh)
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE="$prefix/toolchain.cmake"
# The folder holds:
#   toolchain.cmake  mingw-w64's posix compilers, the folder as the only place libraries and
#                    packages are found, pkg-config reading only its .pc files, and Wine (through
#                    wine-env.sh) as the emulator ctest runs the tests' executables with
#   wine-env.sh      the Wine harness (packaging/windows/wine-env.sh), `wine-env.sh run EXE ARG...`
#   bin/             DLLs: Qt 6 (Core, Gui, Widgets, Xml, Test, OpenGL), poppler, poppler-qt6, and
#                    mingw's runtime (libstdc++, libgcc_s, libwinpthread)
#   plugins/         Qt's plugins: platforms (windows, offscreen, minimal), styles (Vista)...
#   lib/, include/   static libraries: qpdf (as cmake/qpdf.cmake builds it on Linux, from the
#                    tarball cmake/qpdf_source.cmake keeps in the same cache folder), zlib,
#                    libjpeg-turbo, libdeflate, HarfBuzz with its subsetter, FreeType, ICU's common
#                    library with stub data, GoogleTest; Qt's and poppler's import libraries;
#                    lib/cmake for find_package, lib/pkgconfig for pkg_check_modules
#   share/licenses/  each library's Debian copyright file, for the Windows package to carry
# Names that differ on Windows are also installed under the names Morvane's CMakeLists.txt looks
# for on Linux: lib/libdeflate.a (libdeflate calls it libdeflatestatic.lib there) and
# lib/libicuuc.a (ICU's libsicuuc.a together with its stub data, libsicudt.a), and ICU's headers
# declare it static by themselves. qpdf's notices are share/qpdf/NOTICE.md and
# share/qpdf/LICENSE.txt; its native cryptography wants advapi32 linked after it.
#
# The folder is ${XDG_CACHE_HOME:-$HOME/.cache}/morvane/windows-<key>, the key a hash of the
# package versions below, of qpdf's source, patches and options read from cmake/qpdf.cmake, of
# the compilers' and host Qt's package versions, and of the scripts here that build it (deps.sh,
# wine-env.sh, qpdf-settings.cmake): a change to any of them builds a new one. It is built beside,
# in windows-<key>.part, which becomes it only once complete, under a lock so that two builds at
# once build it once; a build cut off is started again, never used.
# Sources come from Debian through scripts/debian-source.sh. Host packages missing are installed
# with apt-get (through sudo when not root). MORVANE_WINDOWS_JOBS sets the parallel jobs (default:
# the cores this process may use), and the build logs stay in the .part folder when a step fails.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
say() { echo "windows deps: $*" >&2; }

# Debian 12's source packages, each cross-built. qpdf is not here: its version comes from
# cmake/qpdf.cmake, so that both platforms read sources with the same qpdf.
packages=(
  qt6-base=6.4.2+dfsg-10
  libdeflate=1.14-1
  libjpeg-turbo=1:2.1.5-2
  freetype=2.12.1+dfsg-5+deb12u4
  harfbuzz=6.0.0+dfsg-3
  # bookworm's own: its security update (+deb12u3) is only in debian-security, which
  # scripts/debian-source.sh does not read.
  poppler=22.12.0-2+deb12u2
  googletest=1.12.1-0.2
  icu=72.1-3+deb12u1
)
version_of() {
  local p
  for p in "${packages[@]}"; do [ "${p%%=*}" != "$1" ] || { echo "${p#*=}"; return; }; done
  return 1
}
host_packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  libz-mingw-w64-dev  # zlib for Windows, built by Debian
  qt6-base-dev qt6-base-dev-tools  # Qt's host tools (moc, rcc, uic) for a Qt built for Windows
  wine wine64 nasm msitools wixl zip
  cmake ninja-build meson make pkgconf perl python3 gcc g++ dpkg-dev patch xz-utils util-linux)
# Their versions are part of the key: a new compiler or a new zlib builds the folder anew.
keyed_host_packages=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev
  qt6-base-dev-tools)

missing=$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${host_packages[@]}" 2>&1 |
  awk '$2 != "ii" { print $1 } /no packages found/ { print $NF }' || true)
if [ -n "$missing" ]; then
  say "installing $(echo $missing)"
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq >&2
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >&2
fi

# qpdf as Linux builds it: the same source, patches and options.
qpdf_version="" qpdf_sha256="" qpdf_debian_suite="" qpdf_debian_version="" qpdf_tarball=""
qpdf_patches=() qpdf_options=()
while IFS= read -r line; do
  name=${line%% *} value=${line#* }
  case $name in
    qpdf_version|qpdf_sha256|qpdf_debian_suite|qpdf_debian_version|qpdf_tarball)
      printf -v "$name" '%s' "$value" ;;
    qpdf_patches) qpdf_patches+=("$value") ;;
    qpdf_options) qpdf_options+=("$value") ;;
  esac
done < <(cmake -DQPDF_CMAKE="$root/cmake/qpdf.cmake" -P "$here/qpdf-settings.cmake" 2>&1)
if [ -z "$qpdf_version" ] || [ -z "$qpdf_sha256" ] || [ -z "$qpdf_tarball" ]; then
  say "cmake/qpdf.cmake and what it includes name no qpdf_version, qpdf_sha256 or qpdf_tarball"
  exit 1
fi

triple=x86_64-w64-mingw32
cc=$triple-gcc-posix cxx=$triple-g++-posix
key=$( {
  printf '%s\n' "${packages[@]}" "qpdf=$qpdf_debian_version $qpdf_debian_suite $qpdf_sha256"
  printf '%s\n' "${qpdf_options[@]}"
  cat "${qpdf_patches[@]}" "$here/deps.sh" "$here/wine-env.sh" "$here/qpdf-settings.cmake"
  dpkg-query -W -f='${Package}=${Version}\n' "${keyed_host_packages[@]}"
} | sha256sum | cut -c1-12)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/morvane
final=$cache/windows-$key
if [ -d "$final" ]; then echo "$final"; exit 0; fi

mkdir -p "$cache"
exec 9>"$cache/windows.lock"
flock -w 7200 9 || { say "waited two hours for $cache/windows.lock"; exit 1; }
if [ -d "$final" ]; then echo "$final"; exit 0; fi

work=$final.part
rm -rf "$work"
mkdir -p "$work/src" "$work/build" "$work/logs"
P=$work/prefix logs=$work/logs
jobs=${MORVANE_WINDOWS_JOBS:-$(nproc)}
export PKG_CONFIG_LIBDIR=$P/lib/pkgconfig PKG_CONFIG_PATH=""
say "building into $final, once for this user ($jobs jobs; logs in $logs)"

# Runs one step with its output in logs/NAME.log, and its time in logs/times. Never call it as a
# condition (`step ... || ...`): bash would then ignore `set -e` within the step.
step() {
  local name=$1; shift
  local start=$EPOCHREALTIME
  say "$name"
  ( "$@" ) >"$logs/$name.log" 2>&1 &
  if ! wait $!; then
    say "$name failed; the end of $logs/$name.log:"
    tail -n 40 "$logs/$name.log" >&2
    return 1
  fi
  local end=$EPOCHREALTIME
  printf '%-14s %6.1f s\n' "$name" "$(awk "BEGIN { print $end - $start }")" >>"$logs/times"
}

# The source package NAME, as Debian patches it, into src/NAME.
fetch() {
  "$root/scripts/debian-source.sh" "$1=$(version_of "$1")" "$work/src/$1.debian"
  dpkg-source -x "$work/src/$1.debian"/*.dsc "$work/src/$1"
  mkdir -p "$P/share/licenses/$1"
  cp "$work/src/$1/debian/copyright" "$P/share/licenses/$1/"
}

cmake_cross() {  # SOURCE BUILD OPTION...
  local source=$1 build=$2; shift 2
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$P/toolchain.cmake" \
    -DCMAKE_INSTALL_PREFIX="$P" -DCMAKE_BUILD_TYPE=Release "$@"
  cmake --build "$build" --parallel "$jobs"
  cmake --install "$build"
}

write_toolchain() {
  mkdir -p "$P/lib/pkgconfig" "$P/include" "$P/bin"
  cat >"$P/toolchain.cmake" <<'EOF'
# Morvane for 64-bit Windows: mingw-w64's compilers with posix threads (std::thread, std::jthread)
# against the libraries in this folder (packaging/windows/deps.sh), tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(MORVANE_WINDOWS_PREFIX ${CMAKE_CURRENT_LIST_DIR})

# Libraries, headers and packages only from here and from mingw's own; programs from the host.
set(CMAKE_FIND_ROOT_PATH ${CMAKE_CURRENT_LIST_DIR} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The host's pkg-config would otherwise hand out the host's /usr/include and libraries.
set(ENV{PKG_CONFIG_LIBDIR} ${CMAKE_CURRENT_LIST_DIR}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# moc, rcc and uic are Debian's own, of the same Qt version.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# ctest, and add_custom_command on a target's executable, run it under Wine, in a Wine prefix of
# the tests' own that finds the DLLs in bin/.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-env.sh;run")
EOF
  install -m755 "$here/wine-env.sh" "$P/wine-env.sh"
  # mingw's runtime, which Qt's DLLs and any program not linked -static need beside them.
  local dll
  for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    cp "$($cxx -print-file-name=$dll)" "$P/bin/"
  done
  mkdir -p "$P/share/licenses/mingw-w64-runtime"
  cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$P/share/licenses/mingw-w64-runtime/"
  cp /usr/share/doc/gcc-mingw-w64-base/copyright "$P/share/licenses/mingw-w64-runtime/gcc-copyright"
}

# zlib as Debian builds it for mingw, its static library only: every library here links it in.
zlib() {
  local sys=/usr/$triple
  cp "$sys/include/zlib.h" "$sys/include/zconf.h" "$P/include/"
  cp "$sys/lib/libz.a" "$P/lib/"
  local version; version=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev | sed 's/[+-].*//')
  cat >"$P/lib/pkgconfig/zlib.pc" <<EOF
prefix=$P
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: zlib
Description: zlib compression library
Version: $version
Libs: -L\${libdir} -lz
Cflags: -I\${includedir}
EOF
  mkdir -p "$P/share/licenses/zlib"
  cp /usr/share/doc/libz-mingw-w64-dev/copyright "$P/share/licenses/zlib/"
}

# Its own Makefile; only the static library, which Morvane takes the compressor from.
libdeflate() {
  fetch libdeflate
  cd "$work/src/libdeflate"
  make -j"$jobs" CC="$cc" AR=$triple-ar libdeflatestatic.lib
  cp libdeflatestatic.lib "$P/lib/libdeflate.a"
  cp libdeflate.h "$P/include/"
  local version; version=$(version_of libdeflate)
  sed -e "s|@PREFIX@|$P|" -e "s|@LIBDIR@|$P/lib|" -e "s|@INCDIR@|$P/include|" \
    -e "s|@VERSION@|${version%-*}|" libdeflate.pc.in >"$P/lib/pkgconfig/libdeflate.pc"
}

libjpeg_turbo() {
  fetch libjpeg-turbo
  cmake_cross "$work/src/libjpeg-turbo" "$work/build/libjpeg-turbo" -DENABLE_SHARED=OFF \
    -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm
  # Its programs and their manuals, which it always builds.
  rm -rf "$P/bin/"{cjpeg,djpeg,jpegtran,rdjpgcom,wrjpgcom}.exe "$P/share/doc/libjpeg-turbo" \
    "$P/share/man"
}

# For poppler. Windows' fonts are plain TrueType and OpenType: no PNG, bzip2 or Brotli. zlib is
# the one here: FreeType's own copy of it exports zlib's names too, and poppler links both.
freetype() {
  fetch freetype
  cmake_cross "$work/src/freetype" "$work/build/freetype" -DBUILD_SHARED_LIBS=OFF \
    -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON \
    -DFT_DISABLE_BROTLI=ON
}

# Its subsetter cuts the fonts that copies embed. Built with Meson, as Debian builds it: HarfBuzz's
# CMake build compiles the library as one file that repeats much of what the subsetter's library
# holds, which links only while both are DLLs; Meson's static libraries link together.
harfbuzz() {
  fetch harfbuzz
  cat >"$work/build/meson-cross.ini" <<EOF
[binaries]
c = '$cc'
cpp = '$cxx'
ar = '$triple-ar'
strip = '$triple-strip'
windres = '$triple-windres'
pkg-config = 'pkg-config'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
  meson setup "$work/build/harfbuzz" "$work/src/harfbuzz" \
    --cross-file "$work/build/meson-cross.ini" --prefix "$P" --libdir lib --buildtype release \
    --default-library static --wrap-mode nofallback \
    -Dglib=disabled -Dgobject=disabled -Dcairo=disabled -Dchafa=disabled -Dicu=disabled \
    -Dgraphite=disabled -Dfreetype=disabled -Dgdi=disabled -Ddirectwrite=disabled \
    -Dcoretext=disabled -Dtests=disabled -Dintrospection=disabled -Ddocs=disabled \
    -Dbenchmark=disabled
  ninja -C "$work/build/harfbuzz" -j "$jobs"
  ninja -C "$work/build/harfbuzz" install
}

# In C++20, as Morvane's tests: GoogleTest prints char8_t strings only when built for a standard
# that has them, and a test of C++20 code against a C++14 build fails to link.
googletest() {
  fetch googletest
  cmake_cross "$work/src/googletest" "$work/build/googletest" -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -DCMAKE_CXX_STANDARD=20
}

# Only ICU's common library, whose character properties Morvane reads, with the stub data
# library: the properties are compiled into the code, and the 31 MB data library would carry
# only what Morvane never asks for. A cross build of ICU wants a native build's configuration;
# none of the native tools are built, since with stub data nothing runs them.
icu() {
  fetch icu
  local src=$work/src/icu/source native=$work/build/icu-native cross=$work/build/icu
  local pick=(--disable-tools --disable-tests --disable-samples --disable-extras --disable-icuio
    --disable-layoutex --disable-shared --enable-static)
  mkdir -p "$native" "$cross"
  (cd "$native" && CC=gcc CXX=g++ "$src/configure" "${pick[@]}" &&
    make config/icucross.mk config/icucross.inc)
  cd "$cross"
  "$src/configure" --host=$triple --with-cross-build="$native" --prefix="$P" "${pick[@]}" \
    CC="$cc" CXX="$cxx" CPPFLAGS=-DU_STATIC_IMPLEMENTATION
  mkdir -p lib bin  # where ICU's own top-level make would put the libraries first
  make -j"$jobs" -C stubdata
  make -j"$jobs" -C common
  make -C stubdata install
  make -C common install
  # The common library with its stub data in one archive, under the name Linux gives it.
  mkdir stub && (cd stub && $triple-ar x "$P/lib/libsicudt.a")
  cp "$P/lib/libsicuuc.a" "$P/lib/libicuuc.a"
  $triple-ar rs "$P/lib/libicuuc.a" stub/*
  make config/icu-uc.pc
  sed 's|^Libs: .*|Libs: -L${libdir} -licuuc|' config/icu-uc.pc >"$P/lib/pkgconfig/icu-uc.pc"
  # Without U_STATIC_IMPLEMENTATION ICU's headers declare every function a DLL's import, which
  # the linker then reaches through a pointer of its own; there is no ICU DLL here, so the first
  # header every other one includes defines it.
  local header=$P/include/unicode/uconfig.h
  { printf '%s\n' "/* This ICU is static only: nothing of it is imported from a DLL. */" \
      "#ifndef U_STATIC_IMPLEMENTATION" "#define U_STATIC_IMPLEMENTATION" "#endif"
    cat "$header"; } >"$header.new"
  mv "$header.new" "$header"
}

# The same qpdf as on Linux (cmake/qpdf.cmake), from the same tarball in the user's cache, which
# cmake/qpdf_source.cmake fetches through apt where it is missing, with the same patches.
qpdf() {
  cmake -P "$root/cmake/qpdf_source.cmake"
  echo "$qpdf_sha256  $qpdf_tarball" | sha256sum -c -
  tar -xzf "$qpdf_tarball" -C "$work/src"
  local source=$work/src/qpdf-$qpdf_version patch
  for patch in "${qpdf_patches[@]}"; do patch -d "$source" -p1 -i "$patch"; done
  # qpdf's checks link -lAdvapi32, which mingw spells in lower case: on a file system that
  # minds case, every check would fail to link.
  mkdir -p "$work/build/qpdf-libs"
  ln -sf "$($cc -print-file-name=libadvapi32.a)" "$work/build/qpdf-libs/libAdvapi32.a"
  cmake -S "$source" -B "$work/build/qpdf" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$P/toolchain.cmake" \
    "${qpdf_options[@]}" -DCMAKE_EXE_LINKER_FLAGS="-L$work/build/qpdf-libs" \
    -DCMAKE_SHARED_LINKER_FLAGS="-L$work/build/qpdf-libs"
  cmake --build "$work/build/qpdf" --target libqpdf --parallel "$jobs"
  # What cmake/qpdf.cmake keeps on Linux: the library, its headers, the notices.
  cp -r "$source/include/qpdf" "$P/include/"
  cp "$work/build/qpdf/libqpdf/libqpdf.a" "$P/lib/"
  mkdir -p "$P/share/qpdf"
  cp "$source/NOTICE.md" "$source/LICENSE.txt" "$P/share/qpdf/"
}

# Qt's Windows platform, Widgets and the Vista style; offscreen for tests without a display.
# Every library Qt could find here is its own bundled copy, so that what it links does not hang
# on which other builds have finished. Debian's tarball lacks wintab, hence no tablet events; Qt
# without OpenGL does not build on Windows, so its OpenGL stays the default (dynamic).
qt() {
  fetch qt6-base
  cmake_cross "$work/src/qt6-base" "$work/build/qt" -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_tabletevent=OFF -DFEATURE_icu=OFF -DFEATURE_zstd=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_doubleconversion=OFF
}

# poppler's core and its Qt 6 wrapper, for the window's preview: fonts from Windows, images
# through libjpeg and zlib, nothing else (no Cairo, Boost, OpenJPEG, LCMS, curl, NSS, TIFF, PNG).
# Both DLLs link the static FreeType, which wants zlib after it: CMake's FindFreetype knows
# nothing of that, so zlib ends every link line.
poppler() {
  fetch poppler
  cmake_cross "$work/src/poppler" "$work/build/poppler" -DBUILD_SHARED_LIBS=ON \
    -DENABLE_QT5=OFF -DENABLE_QT6=ON -DENABLE_CPP=OFF -DENABLE_GLIB=OFF -DENABLE_UTILS=OFF \
    -DENABLE_GOBJECT_INTROSPECTION=OFF -DENABLE_BOOST=OFF -DENABLE_LIBOPENJPEG=none \
    -DENABLE_DCTDECODER=libjpeg -DENABLE_CMS=none -DENABLE_LIBCURL=OFF -DENABLE_ZLIB=ON \
    -DFONT_CONFIGURATION=win32 -DRUN_GPERF_IF_PRESENT=OFF -DBUILD_GTK_TESTS=OFF \
    -DBUILD_QT5_TESTS=OFF -DBUILD_QT6_TESTS=OFF -DBUILD_CPP_TESTS=OFF -DBUILD_MANUAL_TESTS=OFF \
    -DWITH_PNG=OFF -DWITH_TIFF=OFF -DWITH_NSS3=OFF -DWITH_Cairo=OFF -DWITH_JPEG=ON \
    -DCMAKE_CXX_STANDARD_LIBRARIES="$P/lib/libz.a"
}

step toolchain write_toolchain
step zlib zlib
# Qt takes most of the time; the small libraries build beside it, which fills the cores while
# Qt's configuration runs alone. Each lane stops at its first failed step.
libs() {
  local lib
  for lib in libdeflate libjpeg_turbo freetype harfbuzz icu qpdf googletest; do step $lib $lib; done
}
(step qt qt) &
qt_lane=$!
(libs) &
libs_lane=$!
failed=0
wait $libs_lane || failed=1
wait $qt_lane || failed=1
[ $failed = 0 ] || exit 1
step poppler poppler

# The DLLs without their symbol tables, a third of their size; nothing here debugs inside them.
find "$P/bin" "$P/plugins" -name '*.dll' -exec $triple-strip --strip-unneeded {} +

# Built at the .part folder's path, used at its own: every text file naming the one names the other.
grep -rlIF "$P" "$P" | while IFS= read -r file; do sed -i "s|$P|$final|g" "$file"; done
cp "$logs/times" "$P/share/build-times.txt"
mv "$P" "$final"
rm -rf "$work"
say "done: $(du -sh "$final" | cut -f1)"
echo "$final"
