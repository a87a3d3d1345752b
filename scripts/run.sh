#!/usr/bin/env bash
# Builds the tool and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
app="$build/src/app/CorvaneUpgradeUtility"
if [ ! -x "$app" ]; then
    echo "The window is not built yet: built the engine library only (see README)."
    exit 0
fi
exec "$app" "$@"
