# Benchmarks: builds every one in Release and runs each briefly, so they keep working. The
# figures are for reading, not for passing or failing.
set -euo pipefail
build=build/bench
jobs="${CORVANE_JOBS:-$(nproc)}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs" --target benchmarks
found=0
for bench in "$build"/bench/bench_*; do
    [ -f "$bench" ] && [ -x "$bench" ] || continue
    found=1
    echo "---- ${bench##*/}"
    "$bench" --benchmark_min_time=0.01
done
[ "$found" -eq 1 ] || { echo "no benchmark was built"; exit 1; }
