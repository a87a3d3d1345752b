#!/usr/bin/env bash
# Builds the Windows program in Release against the static Qt (built first when missing) and
# writes build/dist/CorvaneUpgradeUtility-<version>-win64.zip: the one .exe, which needs nothing
# but the DLLs that every Windows 10 and 11 has. Refuses to package a program that imports any
# other DLL.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=build/win-release
jobs="${CORVANE_JOBS:-$(nproc)}"

source scripts/cross-configure.sh
cross_configure "$build" -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF
cmake --build "$build" -j "$jobs" --target CorvaneUpgradeUtility

exe="$build/src/app/CorvaneUpgradeUtility.exe"
stripped="$build/dist/CorvaneUpgradeUtility.exe"
mkdir -p "$build/dist"
x86_64-w64-mingw32-strip -o "$stripped" "$exe"

# Only system DLLs: a MinGW runtime or Qt DLL here would be missing on the user's machine.
allowed='^(kernel32|user32|gdi32|shell32|ole32|oleaut32|advapi32|comdlg32|imm32|winmm|ws2_32|uxtheme|dwmapi|shcore|version|shlwapi|setupapi|netapi32|userenv|wtsapi32|d3d9|d3d11|dxgi|dwrite|authz|msvcrt|mpr|crypt32|rpcrt4|bcrypt|ntdll|api-ms-win-[a-z0-9-]+)\.dll$'
imports=$(x86_64-w64-mingw32-objdump -p "$stripped" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
bad=$(echo "$imports" | grep -Ev "$allowed" || true)
if [ -n "$bad" ]; then
    echo "the program imports DLLs that Windows does not ship: $bad" >&2
    exit 1
fi

# The version text that the window shows ("3.40"), as the build worked it out.
version=$(cat "$build/version-text.txt")
zip_path="build/dist/CorvaneUpgradeUtility-$version-win64.zip"
mkdir -p build/dist
rm -f "$zip_path"
(cd "$build/dist" && zip -q -X -j "$OLDPWD/$zip_path" CorvaneUpgradeUtility.exe)
echo "$zip_path ($(stat -c %s "$stripped") bytes unpacked; imports: $(echo $imports))"
