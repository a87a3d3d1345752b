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
    qt_prefix=$(scripts/build-cross-qt.sh | tail -n 1)
    # A folder made against another Qt (or none) starts again: CMake reads a toolchain once.
    if [ "$(cat "$build/qt-prefix.txt" 2>/dev/null)" != "$qt_prefix" ]; then
        rm -rf "$build"
        mkdir -p "$build"
    fi
    cmake -S . -B "$build" -G Ninja "$@" \
        -DCMAKE_TOOLCHAIN_FILE="$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake" >/dev/null
    echo "$qt_prefix" >"$build/qt-prefix.txt"
}
