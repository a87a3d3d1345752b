#!/usr/bin/env bash
# Builds and runs every test: installs what is missing, then runs each stage of scripts/test.d in
# order (unit tests under AddressSanitizer and UndefinedBehaviorSanitizer, ThreadSanitizer, fuzz
# smoke run, the Windows program and its tests under Wine, benchmarks build). Stops at the first
# failing stage.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

export CORVANE_ROOT="$PWD"
export CORVANE_JOBS="${CORVANE_JOBS:-$(nproc)}"

# The static Qt for Windows takes long to build when it is not cached yet: start it now, beside
# the first stages; the Windows stage waits for it (and reports its errors).
mkdir -p build
if ! scripts/build-cross-qt.sh --complete >/dev/null; then
    echo "The static Qt for Windows is not built yet: it is being built in the background, beside"
    echo "the first stages (about 20 minutes; log: build/cross-qt.log). The Windows stage waits"
    echo "for it and shows how far it has come."
fi
scripts/build-cross-qt.sh >build/cross-qt.log 2>&1 &
for stage in scripts/test.d/*.sh; do
    echo "==== ${stage##*/}"
    start=$SECONDS
    bash "$stage"
    echo "==== ${stage##*/} passed in $((SECONDS - start)) s"
done
