#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# each one for a bounded time from its seed corpus. Fails on a crash, a sanitizer report, a broken check, a
# time-out or an out-of-memory of any target.
# Usage: .ci/fuzz.sh [build folder]   (default build-fuzz); FUZZ_SECONDS sets each target's time (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-30}
targets=(fuzz_feed fuzz_json fuzz_page fuzz_profile fuzz_optimise fuzz_opml)

if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
    echo "fuzz: clang is missing (packages clang and libclang-rt-14-dev)" >&2
    exit 1
fi

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
mkdir -p "$build"
build=$(cd "$build" && pwd)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DQUILLET_FUZZ=ON \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
failed=()
for target in "${targets[@]}"; do
    # New inputs go to a scratch folder; the seeds in the tree are only read. A finding is kept as
    # $build/fuzz-findings/<target>-crash-… to be replayed with: $build/bin/<target> <file>
    work="$build/fuzz-work/$target"
    rm -rf "$work"
    mkdir -p "$work" "$build/fuzz-findings"
    echo "== $target (${seconds}s)"
    if ! "$build/bin/$target" "$work" "fuzz/corpus/$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -timeout=20 -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/fuzz-findings/$target-" \
        2>"$build/fuzz-work/$target.log"; then
        tail -n 60 "$build/fuzz-work/$target.log"
        failed+=("$target")
    else
        grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' "$build/fuzz-work/$target.log" || true
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: ${#failed[@]} failed, $(( ${#targets[@]} - ${#failed[@]} )) passed: ${failed[*]}"
    exit 1
fi
echo "fuzz: ${#targets[@]} passed, 0 failed"
