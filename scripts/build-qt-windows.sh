#!/usr/bin/env bash
# Builds Qt 6 for 64-bit Windows (mingw-w64) from Debian's own qt6-base source, only what the
# window needs (Core, Gui, Widgets, the windows and offscreen platform plugins), and installs it
# into a cache outside the clone, keyed by the Qt version and the compiler:
#   ${PINWRIGHT_CACHE:-/var/cache/pinwright}/qt6-mingw-<qt version>-gcc<compiler version>
# A second run finds it there and ends at once. The host tools (moc, rcc, uic) are Debian's own
# (qt6-base-dev-tools), so the version built is the version of those.
#
# Usage: scripts/build-qt-windows.sh            build unless cached; print nothing more
#        scripts/build-qt-windows.sh --prefix   print where the cached Qt is (or will be)
#        Environment: PINWRIGHT_CACHE (cache folder), PINWRIGHT_JOBS (parallel jobs)
set -euo pipefail

die() { echo "build-qt-windows: $*" >&2; exit 1; }

cache=${PINWRIGHT_CACHE:-/var/cache/pinwright}
compiler=x86_64-w64-mingw32-g++-posix
command -v "$compiler" >/dev/null || die "$compiler is missing (run scripts/install-deps.sh windows)"
qt_deb=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null) ||
  die "qt6-base-dev-tools is not installed: its moc, rcc and uic build the Windows Qt"
# 6.4.2+dfsg-10 -> 6.4.2; the whole Debian version stays in the stamp.
qt_version=${qt_deb%%[+~-]*}
gcc_version=$("$compiler" -dumpfullversion)
gcc_version=${gcc_version%-posix}
prefix=$cache/qt6-mingw-$qt_version-gcc$gcc_version
stamp=$prefix/pinwright-qt.stamp

if [ "${1:-}" = "--prefix" ]; then echo "$prefix"; exit 0; fi
if [ -f "$stamp" ]; then exit 0; fi

mkdir -p "$cache" 2>/dev/null && [ -w "$cache" ] ||
  die "cannot write to $cache: run as root once, or set PINWRIGHT_CACHE to a folder of yours"

# Everything in progress lives in one folder beside the result and is renamed into place only
# when the whole build has installed, so an interrupted run leaves no half Qt behind.
work=$cache/.work-qt6-mingw-$qt_version-gcc$gcc_version
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# A private apt configuration whose deb-src lines are this machine's own deb lines, read from
# its apt source lists now: no host is named here, and the machine's own apt stays untouched.
apt_dir=$work/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
: >"$apt_dir/sources.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n -E 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$f" >>"$apt_dir/sources.list"
done
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  # deb822 stanzas: a stanza that offers binary packages offers their sources too.
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       { if ($0 ~ /(^|\n)Enabled:[[:space:]]*no/) next
         if ($0 !~ /(^|\n)Types:[^\n]*deb([[:space:]]|$)/) next
         sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f" \
    >"$apt_dir/sources.list.d/$(basename "$f")"
done
if ! grep -qs 'deb-src' "$apt_dir/sources.list" "$apt_dir"/sources.list.d/*; then
  die "this machine's apt source lists name no archive to fetch Debian's qt6-base source from"
fi
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
          -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=" -o "APT::Sandbox::User=root"
          -o "Debug::NoLocking=1")
echo "Fetching Debian's qt6-base $qt_deb source"
# A source list that fails (one mirror down, a list without sources) does not stop the others;
# whether the one package wanted came through is what counts, asked next.
update_log=$(apt-get "${apt_opts[@]}" update 2>&1) || true
src_dir=$work/src
mkdir -p "$src_dir"
if ! (cd "$src_dir" && apt-get "${apt_opts[@]}" source --only-source "qt6-base=$qt_deb" >"$work/source.log" 2>&1); then
  echo "$update_log" >&2
  cat "$work/source.log" >&2
  die "Debian's qt6-base $qt_deb source could not be had (above: what apt said). The Windows
window needs it; the command-line program and the Linux build do not."
fi
qtbase=$(find "$src_dir" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base*' | head -n1)
[ -n "$qtbase" ] && [ -f "$qtbase/CMakeLists.txt" ] || die "the qt6-base source unpacked into no usable tree"

# The toolchain of the project's own Windows build, minus its static runtime flags: Qt's DLLs
# share one compiler runtime, the DLLs of which ship beside them.
toolchain=$work/toolchain.cmake
cat >"$toolchain" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

jobs=${PINWRIGHT_JOBS:-$(nproc)}
install_dir=$work/install
echo "Building Qt $qt_version for Windows into $prefix ($jobs jobs; a fresh machine does this once)"
# Debian's repack has no src/3rdparty/wintab, hence no tablet events. OpenGL stays on: without
# it the windows platform plugin does not build. Everything else the window does not use is off.
cmake -G Ninja -S "$qtbase" -B "$work/build" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DCMAKE_INSTALL_PREFIX="$install_dir" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
  -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF -DFEATURE_testlib=OFF \
  -DFEATURE_tabletevent=OFF -DFEATURE_opengl=ON \
  -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_freetype=OFF \
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF \
  >"$work/configure.log" 2>&1 || { tail -n 60 "$work/configure.log" >&2; die "Qt's configuration failed (above)"; }
cmake --build "$work/build" --parallel "$jobs" >"$work/build.log" 2>&1 ||
  { tail -n 60 "$work/build.log" >&2; die "Qt's build failed (above)"; }
cmake --install "$work/build" >"$work/install.log" 2>&1 ||
  { tail -n 30 "$work/install.log" >&2; die "Qt's installation failed (above)"; }

# The compiler runtime the DLLs need, kept with them so the programs and the installer take it
# from one place.
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  found=$("$compiler" -print-file-name="$dll")
  [ -f "$found" ] || die "the compiler runtime $dll is not where the compiler says ($found)"
  cp "$found" "$install_dir/bin/"
done
mkdir -p "$install_dir/licenses"
cp "$qtbase/LICENSES/"LGPL-3.0* "$qtbase/LICENSES/"GPL-3.0* "$install_dir/licenses/" 2>/dev/null || true
cp "$qtbase/debian/copyright" "$install_dir/licenses/qt6-base.copyright" 2>/dev/null || true
echo "$qt_deb $("$compiler" --version | head -n1)" >"$install_dir/pinwright-qt.stamp"

rm -rf "$prefix"
mv "$install_dir" "$prefix"
# Relocated after installation: Qt's CMake files find each other relative to themselves.
echo "Qt for Windows is ready in $prefix"
