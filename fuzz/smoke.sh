#!/usr/bin/env bash
# Builds the fuzz targets and runs each one for a short, fixed time from the seed corpus,
# all at once, and says how many inputs went past the reference model's budget. Fails on
# any crash, sanitizer report, leak or timeout; the inputs that failed are kept in
# build-fuzz/smoke-failures/.
#   bash fuzz/smoke.sh            (TRELK_FUZZ_SECONDS sets the time per target, default 60)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${TRELK_FUZZ_SECONDS:-60}

have_libfuzzer() {
    command -v clang++ > /dev/null &&
        echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
        clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2> /dev/null
}
if ! have_libfuzzer; then
    source "$root/scripts/install_packages.sh"
    if ! install_packages clang libclang-rt-dev; then
        echo "fuzz smoke: needs clang++ with libFuzzer (Debian: clang libclang-rt-dev)" >&2
        exit 1
    fi
fi

cd "$root"
cmake --workflow --preset fuzz

build=$root/build-fuzz/fuzz
failures=$root/build-fuzz/smoke-failures
# Every input writes files; a memory file system keeps that from setting the pace.
scratch=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    scratch=/dev/shm
fi
work=$(mktemp -d "$scratch/trelk-fuzz-smoke-XXXXXX")
trap 'rm -rf "$work"' EXIT
rm -rf "$failures"

targets=(reader tool show)
pids=()
for target in "${targets[@]}"; do
    mkdir -p "$work/$target/corpus" "$work/$target/tmp" "$work/$target/artifacts"
    cp "$build/seeds/"* "$work/$target/corpus/"
    # The harnesses make their scratch folders under TMPDIR; a crashed run leaves them there.
    # An input's time limit is the long campaign's: fuzz_show runs trelk-show in each of its
    # layouts on every input, instrumented, and a big-output seed takes it half a minute;
    # only past that limit is an input slow.
    TMPDIR=$work/$target/tmp \
        ASAN_OPTIONS=detect_leaks=1 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$build/fuzz_$target" \
        -max_total_time="$seconds" -timeout=120 -report_slow_units=120 -rss_limit_mb=2048 \
        -max_len=524288 -detect_leaks=1 -print_final_stats=1 \
        -artifact_prefix="$work/$target/artifacts/" \
        "$work/$target/corpus" > "$work/$target/log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    log=$work/$target/log
    rc=0
    wait "${pids[$i]}" || rc=$?
    found=$(ls -A "$work/$target/artifacts")
    reports=$(grep -cE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|check failed' \
        "$log" || true)
    if [ "$rc" -ne 0 ] || [ -n "$found" ] || [ "$reports" -ne 0 ]; then
        echo "fuzz_$target FAILED (exit $rc)" >&2
        tail -n 60 "$log" >&2
        mkdir -p "$failures/$target"
        cp "$log" "$failures/$target/"
        [ -z "$found" ] || cp "$work/$target/artifacts/"* "$failures/$target/"
        status=1
    else
        echo "fuzz_$target passed: $(grep -E '^Done [0-9]+ runs' "$log")," \
            "$(grep -E '#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+');" \
            "$(grep -oE "[0-9]+ of [0-9]+ inputs went past the model's budget" "$log" | tail -n 1)"
    fi
done
if [ "$status" -ne 0 ]; then
    echo "fuzz smoke failed; inputs and logs are in $failures" >&2
fi
exit "$status"
