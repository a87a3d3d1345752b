# Fuzz smoke run: builds the libFuzzer targets with clang and runs each briefly from a generated
# seed corpus. Any finding (crash, sanitizer report, leak, time-out) fails the stage.
set -euo pipefail
build=build/fuzz
jobs="${CORVANE_JOBS:-$(nproc)}"
seconds="${CORVANE_FUZZ_SECONDS:-60}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCORVANE_BUILD_FUZZ=ON -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_APP=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_validators fuzz_seeds

seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds" "$build/corpus" "$build/findings"
"$build/fuzz/fuzz_seeds" "$seeds"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export CORVANE_FUZZ_DIR="$build/scratch"
trap 'rm -rf "$CORVANE_FUZZ_DIR"' EXIT
# A package is at least 16384 bytes long: let inputs grow a little past that.
"$build/fuzz/fuzz_validators" -max_total_time="$seconds" -max_len=17000 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/findings/" \
    "$build/corpus" "$seeds"
