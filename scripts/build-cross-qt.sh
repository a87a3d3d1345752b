#!/usr/bin/env bash
# Builds the static Qt 6 and QCoro that the Windows program links against, cross-compiled with
# MinGW-w64 from Debian's source packages, into a cache folder outside the checkout. Prints that
# folder (the CMake prefix) on its last line of standard output.
#
# The folder's name carries a key made of the source versions, our patches to Qt, the configure
# options, the compiler's version and the toolchain file (its comments left out), so a change to
# any of them builds a new one. A
# folder that holds the "complete" mark is used as it is: the script then does nothing else.
# Concurrent calls wait for each other (the second finds the first one's result).
#
#   scripts/build-cross-qt.sh             builds the folder (or waits for it), then prints it
#   scripts/build-cross-qt.sh --complete  prints the folder when it is complete, else fails
#   scripts/build-cross-qt.sh --progress  says how far a build under way has come
#
#   CORVANE_CROSS_CACHE  where the cached builds live (default /var/cache/corvane-cross)
#   CORVANE_JOBS         parallel jobs (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

qt_version="6.4.2+dfsg-10"          # Debian bookworm's qt6-base, the same as the Linux build's
qcoro_version="0.12.0-1+deb13u1"    # Debian trixie's qcoro (bookworm's tarballs are gone)
qcoro_upstream="0.12.0"
cache="${CORVANE_CROSS_CACHE:-/var/cache/corvane-cross}"
jobs="${CORVANE_JOBS:-$(nproc)}"
mingw=x86_64-w64-mingw32

# Our own changes to Qt are the patches in scripts/cross-qt-patches (applied after Debian's).
# Only what the tool uses: Core, Gui, Widgets and Test, the windows, offscreen and minimal
# platforms, the bundled font and image libraries. The dfsg tarball has no wintab, hence no
# tablet events; without direct2d, directwrite3 must go too or the windows plugin does not link.
qt_options=(
    -release -static -static-runtime -optimize-size
    -nomake examples -nomake tests
    -no-pkg-config -no-icu -no-dbus -no-opengl -no-glib -no-fontconfig
    -qt-zlib -qt-pcre -qt-libpng -qt-freetype -qt-harfbuzz -no-libjpeg
    -no-feature-network -no-feature-sql -no-feature-xml -no-feature-printsupport
    -no-feature-concurrent -no-feature-tabletevent -no-feature-direct2d
    -no-feature-directwrite3 -no-feature-vulkan -no-feature-gif -no-feature-jpeg
    -no-feature-sessionmanager
)
qcoro_options=(
    -DBUILD_SHARED_LIBS=OFF -DUSE_QT_VERSION=6 -DBUILD_TESTING=OFF -DQCORO_BUILD_EXAMPLES=OFF
    -DQCORO_WITH_QTDBUS=OFF -DQCORO_WITH_QTNETWORK=OFF -DQCORO_WITH_QTWEBSOCKETS=OFF
    -DQCORO_WITH_QTQUICK=OFF -DQCORO_WITH_QML=OFF -DQCORO_WITH_QTTEST=OFF
)

compiler=$("$mingw-g++-posix" --version | head -n 1)
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
patches=("$root"/scripts/cross-qt-patches/*.patch)
key_text="recipe 1
$(cat "${patches[@]}")
qt6-base $qt_version
qcoro $qcoro_version
${qt_options[*]}
${qcoro_options[*]}
$compiler
$(grep -v '^#' "$toolchain")"
key=$(printf '%s' "$key_text" | sha256sum | cut -c1-16)
prefix="$cache/qt-${qt_version}-qcoro-${qcoro_upstream}-$key"
work="$cache/work-$key"

# Neither mode takes the lock: they answer at once, also while another call builds.
case "${1:-}" in
    --complete)
        [ -f "$prefix/complete" ] && echo "$prefix"
        exit
        ;;
    --progress)
        # Each step leaves its log in the work folder; Qt's build log has ninja's "[N/M]" lines.
        if [ -f "$prefix/complete" ]; then
            echo "complete"
        elif [ -f "$work/qcoro.log" ]; then
            echo "building QCoro, the last step"
        elif [ -f "$work/qt-build.log" ]; then
            step=$(tail -n 20 "$work/qt-build.log" | grep -o '^\[[0-9]*/[0-9]*\]' | tail -n 1 |
                tr -d '[]')
            if [ -n "$step" ]; then
                echo "building Qt: step ${step%/*} of ${step#*/}"
            else
                echo "building Qt: starting"
            fi
        elif [ -f "$work/qt-configure.log" ]; then
            echo "configuring Qt"
        elif [ -d "$work" ]; then
            echo "downloading and unpacking the sources"
        else
            echo "not started"
        fi
        exit 0
        ;;
esac

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
if [ -f "$prefix/complete" ]; then
    echo "$prefix"
    exit 0
fi

log() { echo "cross-qt: $*" >&2; }
log "building the static Windows Qt into $prefix (about 8,000 CPU-seconds)"
start=$SECONDS
rm -rf "$work" "$prefix"
mkdir -p "$work/apt/lists/partial" "$work/apt/parts" "$prefix"

# Qt's generated toolchain file loads ours by absolute path: keep a copy beside the libraries.
cp "$toolchain" "$prefix/mingw-w64-x86_64.cmake"
printf '%s\n' "$key_text" >"$prefix/key.txt"

# The sources come through a private apt configuration, so the system's sources stay as they are:
# source entries only, bookworm for Qt and trixie for QCoro.
cat >"$work/apt/parts/sources.sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/apt/parts"
    -o "Dir::State::Lists=$work/apt/lists" -o APT::Sandbox::User=root)
apt-get "${apt_opts[@]}" update -qq >"$work/download.log" 2>&1 || {
    cat "$work/download.log" >&2
    exit 1
}
(cd "$work" && apt-get "${apt_opts[@]}" source --download-only -qq \
    "qt6-base=$qt_version" >>download.log 2>&1) || {
    cat "$work/download.log" >&2
    exit 1
}
# trixie's qcoro .dsc is no longer served, but its tarballs are: take the upstream one.
(cd "$work" && apt-get "${apt_opts[@]}" source --download-only -qq \
    "qcoro=$qcoro_version" >>download.log 2>&1) || true
[ -f "$work/qcoro_${qcoro_upstream}.orig.tar.gz" ] || {
    log "the QCoro source could not be downloaded"
    exit 1
}

# dpkg-source applies Debian's patches to Qt. apt has checked the files against the archive's
# signed index already; dpkg-source's own signature check has no keyring here and only warns.
(cd "$work" && dpkg-source -x "qt6-base_${qt_version}.dsc" qtbase >unpack.log 2>&1) || {
    cat "$work/unpack.log" >&2
    exit 1
}
for p in "${patches[@]}"; do
    patch -d "$work/qtbase" -p1 --quiet <"$p"
done
tar -xzf "$work/qcoro_${qcoro_upstream}.orig.tar.gz" -C "$work"

log "configuring Qt"
(cd "$work" && mkdir -p qt-build && cd qt-build &&
    ../qtbase/configure -prefix "$prefix" "${qt_options[@]}" \
        -qt-host-path /usr -- -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw-w64-x86_64.cmake" \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        >"$work/qt-configure.log" 2>&1) || {
    tail -n 60 "$work/qt-configure.log" >&2
    exit 1
}
log "building Qt with $jobs jobs (its log: $work/qt-build.log)"
cmake --build "$work/qt-build" --parallel "$jobs" >"$work/qt-build.log" 2>&1 || {
    grep -m 20 -B 5 -A 10 'error' "$work/qt-build.log" >&2 || tail -n 60 "$work/qt-build.log" >&2
    exit 1
}
cmake --install "$work/qt-build" >/dev/null

log "building QCoro"
cmake -S "$work/qcoro-${qcoro_upstream}" -B "$work/qcoro-build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
    "${qcoro_options[@]}" >"$work/qcoro.log" 2>&1 &&
    cmake --build "$work/qcoro-build" --parallel "$jobs" >>"$work/qcoro.log" 2>&1 &&
    cmake --install "$work/qcoro-build" >>"$work/qcoro.log" 2>&1 || {
    tail -n 60 "$work/qcoro.log" >&2
    exit 1
}

rm -rf "$work"
touch "$prefix/complete"
log "done in $((SECONDS - start)) s"
echo "$prefix"
