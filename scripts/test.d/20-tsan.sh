# The device tests under ThreadSanitizer: the serial layer (a port closed from another thread
# while a read or write is blocked), the link, and every run against the fake mount, which
# serves from its own thread. Any data race or other report fails the stage.
set -euo pipefail
build=build/tsan
jobs="${CORVANE_JOBS:-$(nproc)}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=thread \
    -DCORVANE_BUILD_APP=OFF >/dev/null
mapfile -t targets < <(ninja -C "$build" -t targets all |
    sed -n 's/^\(test_device_[A-Za-z0-9_]*\): phony$/\1/p' | sort -u)
[ ${#targets[@]} -gt 0 ] || { echo "no device test to build"; exit 1; }
cmake --build "$build" -j "$jobs" --target "${targets[@]}"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
ctest --test-dir "$build" -L device --output-on-failure -j "$jobs" --timeout 300 \
    --no-tests=error
