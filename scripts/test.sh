#!/usr/bin/env bash
# Builds and runs every test: installs what is missing, then runs each stage of scripts/test.d in
# order (unit tests under AddressSanitizer and UndefinedBehaviorSanitizer, ThreadSanitizer, fuzz
# smoke run, the Windows build under Wine, benchmarks build). Stops at the first failing stage.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

export CORVANE_ROOT="$PWD"
export CORVANE_JOBS="${CORVANE_JOBS:-$(nproc)}"
for stage in scripts/test.d/*.sh; do
    echo "==== ${stage##*/}"
    start=$SECONDS
    bash "$stage"
    echo "==== ${stage##*/} passed in $((SECONDS - start)) s"
done
