# The Windows build: the Qt-free library and every test that builds for Windows, cross-compiled
# with MinGW-w64 and run under Wine. Two fake mounts (a native program on pseudo-terminals) are
# mapped to COM40 and COM41 for the Win32 serial tests. Everything Wine keeps lives in
# build/win/wineprefix; nothing is written to the home folder.
set -euo pipefail
build=build/win
host=build/win/host  # native helpers (the fake mount server)
jobs="${CORVANE_JOBS:-$(nproc)}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
cmake --build "$build" -j "$jobs"
cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_BUILD_APP=OFF >/dev/null
cmake --build "$host" -j "$jobs" --target fake_mount_server

wine=$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="$PWD/$build/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs, no desktop integration.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
unset DISPLAY WAYLAND_DISPLAY

server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    "$wineserver" -k 2>/dev/null || true
}
trap cleanup EXIT

# Wine's own processes (wineserver, services) must not inherit this script's output, or they
# would hold ctest's pipes open; hence the redirections.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot -i </dev/null >/dev/null 2>&1
    "$wineserver" -w
fi

# The mounts live for at most an hour, even if this script is killed hard.
mounts="$build/fake_mounts.txt"
"$host/tests/wine/fake_mount_server" 3600 >"$mounts" 2>"$build/fake_mounts.log" &
server_pid=$!
for _ in $(seq 100); do
    [ "$(wc -l <"$mounts")" -ge 2 ] && break
    sleep 0.1
done
line_pty=$(awk '$1 == "line" { print $2 }' "$mounts")
boot_pty=$(awk '$1 == "boot" { print $2 }' "$mounts")
if [ -z "$line_pty" ] || [ -z "$boot_pty" ]; then
    echo "the fake mount server did not start" >&2
    cat "$build/fake_mounts.log" >&2
    exit 1
fi

# Windows get Wine's null display driver: they exist and take every call, with no X server.
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
# Wine's mount manager creates dosdevices/comN and the SERIALCOMM entry from these values when
# its services start, so stop any running server of this prefix first.
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM40 /d "$line_pty" /f </dev/null >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM41 /d "$boot_pty" /f </dev/null >/dev/null 2>&1
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w
# One persistent server and its services for all tests, started apart from ctest's pipes.
"$wineserver" -p </dev/null >/dev/null 2>&1
"$wine" wineboot </dev/null >/dev/null 2>&1
if [ "$(readlink "$WINEPREFIX/dosdevices/com40")" != "$line_pty" ] ||
    [ "$(readlink "$WINEPREFIX/dosdevices/com41")" != "$boot_pty" ]; then
    echo "Wine did not map COM40/COM41 to the fake mounts" >&2
    ls -l "$WINEPREFIX/dosdevices" >&2
    exit 1
fi

export CORVANE_TEST_COM_LINE=COM40
export CORVANE_TEST_COM_BOOT=COM41
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
