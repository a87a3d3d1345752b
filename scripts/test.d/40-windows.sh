# The Windows build: the whole program and every test that builds for Windows, cross-compiled
# with MinGW-w64 against the static Qt of scripts/build-cross-qt.sh (built first when missing)
# and run under Wine. Fake mounts (a native program on pseudo-terminals) are mapped to COM40 and
# up for the Win32 serial tests and the window's runs. Everything Wine keeps lives in
# build/win/wineprefix; nothing is written to the home folder.
set -euo pipefail
build=build/win
host=build/win/host  # native helpers (the fake mount server)
jobs="${CORVANE_JOBS:-$(nproc)}"

# Waits for the Qt build that scripts/test.sh started in the background, or builds it now.
source scripts/cross-configure.sh
cross_configure "$build" -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build" -j "$jobs"
cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_BUILD_APP=OFF >/dev/null
cmake --build "$host" -j "$jobs" --target fake_mount_server

source scripts/wine-env.sh
wine_setup_prefix "$PWD/$build/wineprefix"

server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    "$wineserver" -k 2>/dev/null || true
}
trap cleanup EXIT

# The mounts live for at most an hour, even if this script is killed hard.
mounts="$build/fake_mounts.txt"
: >"$mounts"
"$host/tests/wine/fake_mount_server" 3600 >"$mounts" 2>"$build/fake_mounts.log" &
server_pid=$!
for _ in $(seq 100); do
    grep -qx ready "$mounts" && break
    sleep 0.1
done
if ! grep -qx ready "$mounts"; then
    echo "the fake mount server did not start" >&2
    cat "$build/fake_mounts.log" >&2
    exit 1
fi

# Wine's mount manager creates dosdevices/comN and the SERIALCOMM entry from these values when
# its services start, so stop any running server of this prefix first. Each mount's COM port is
# handed to the tests as CORVANE_TEST_COM_<ROLE>.
com=40
declare -A expected
while read -r role pty; do
    "$wine" reg add 'HKLM\Software\Wine\Ports' /v "COM$com" /d "$pty" /f </dev/null >/dev/null 2>&1
    name="CORVANE_TEST_COM_$(echo "$role" | tr 'a-z-' 'A-Z_')"
    export "$name=COM$com"
    expected["com$com"]="$pty"
    com=$((com + 1))
done < <(grep -vx ready "$mounts")
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w
# One persistent server and its services for all tests, started apart from ctest's pipes.
"$wineserver" -p </dev/null >/dev/null 2>&1
"$wine" wineboot </dev/null >/dev/null 2>&1
for device in "${!expected[@]}"; do
    if [ "$(readlink "$WINEPREFIX/dosdevices/$device")" != "${expected[$device]}" ]; then
        echo "Wine did not map the COM ports to the fake mounts" >&2
        ls -l "$WINEPREFIX/dosdevices" >&2
        exit 1
    fi
done

# True when test $1 printed nothing at all in the last ctest run: in ctest's log, the line after
# its "Output:" heading and the dashes under it is already "<end of output>".
printed_nothing() {
    awk -v name="$1" '
        { entry = $0 }
        sub(/^[0-9]+\/[0-9]+ Test: /, "", entry) && entry == name { found = 1; next }
        found && $0 == "Output:" { getline; getline; silent = $0 == "<end of output>"; exit }
        END { exit !silent }' "$build/Testing/Temporary/LastTest.log"
}

ctest_status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 || ctest_status=$?
[ "$ctest_status" -eq 0 ] && exit 0

# A test that ran and failed fails the stage as it is. Once, on a machine under heavy load, a
# Wine process ended before the test program printed a line: when every failed test printed
# nothing at all, they run once more.
failed="$build/Testing/Temporary/LastTestsFailed.log"
[ -s "$failed" ] || exit "$ctest_status"
while IFS=: read -r _ name; do
    printed_nothing "$name" || exit "$ctest_status"
    echo "no output at all from $name: running it again" >&2
done <"$failed"
ctest --test-dir "$build" --output-on-failure --rerun-failed --timeout 300
