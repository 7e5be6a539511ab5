#!/usr/bin/env bash
# Builds the program and its tests with AddressSanitizer and UndefinedBehaviorSanitizer in a build folder of
# their own and runs the whole test suite; any sanitizer report fails the test that raised it.
# Usage: .ci/sanitizers.sh [build folder]   (default build-fuzz-asan)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz-asan}
jobs=$(nproc)

# Same compiler as the fuzz targets when it is there (its sanitizer runtime then serves both); the system
# compiler otherwise, which supports the same flags.
compilers=()
if command -v clang++ >/dev/null && command -v clang >/dev/null; then
    compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi

flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${compilers[@]}" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build "$build" -j"$jobs"

# Qt's own allocations still held at exit are reported as leaks that are not ours: leak detection stays off.
export ASAN_OPTIONS=detect_leaks=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir "$build" --output-on-failure --no-tests=error
