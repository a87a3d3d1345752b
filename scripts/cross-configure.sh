# Sourced by the scripts that build the program for Windows: configures a build folder against
# the static cross Qt, which is built first when missing (or waited for while another run builds
# it).
#
#   source scripts/cross-configure.sh
#   cross_configure <build folder> <more CMake options>

cross_configure() {
    local build=$1
    shift
    local qt_prefix
    qt_prefix=$(cross_qt_prefix) || return 1
    # A folder made against another Qt (or none) starts again: CMake reads a toolchain once.
    if [ "$(cat "$build/qt-prefix.txt" 2>/dev/null)" != "$qt_prefix" ]; then
        rm -rf "$build"
        mkdir -p "$build"
    fi
    cmake -S . -B "$build" -G Ninja "$@" \
        -DCMAKE_TOOLCHAIN_FILE="$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake" >/dev/null
    echo "$qt_prefix" >"$build/qt-prefix.txt"
}

# Prints the cross Qt's prefix: at once when it is built, else once it is (this call builds it,
# or waits for the build that another run started). A build takes many minutes: say every half
# minute how far it has come, so that the wait does not pass for a hang.
cross_qt_prefix() {
    if scripts/build-cross-qt.sh --complete; then
        return 0
    fi
    local out
    out=$(mktemp)
    scripts/build-cross-qt.sh >"$out" &
    local pid=$! seconds=0
    echo "cross-qt: waiting for the static Windows Qt; how far it has come, every 30 s:" >&2
    while kill -0 "$pid" 2>/dev/null; do
        sleep 1
        seconds=$((seconds + 1))
        if [ $((seconds % 30)) -eq 0 ]; then
            printf 'cross-qt: %s (waited %d:%02d)\n' "$(scripts/build-cross-qt.sh --progress)" \
                $((seconds / 60)) $((seconds % 60)) >&2
        fi
    done
    if ! wait "$pid"; then
        rm -f "$out"
        return 1
    fi
    tail -n 1 "$out"
    rm -f "$out"
}
