#!/usr/bin/env bash
# Builds and runs every test: the test suite, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, a short fuzzing run of each fuzz target, and one small
# benchmark run that only shows the benchmark works. Installs what a fresh machine lacks;
# the package manager is heard from only when it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/install_packages.sh

# Debian's package of the clang runtimes (sanitizers and libFuzzer) for its default clang.
fuzzer_runtime=libclang-rt-dev

passed=()
started=$SECONDS

seconds_since() {  # seconds_since START: "1m 05s" or "12s"
    local s=$((SECONDS - $1))
    if [ "$s" -ge 60 ]; then
        printf '%dm %02ds' $((s / 60)) $((s % 60))
    else
        printf '%ds' "$s"
    fi
}

stage() {  # stage NAME COMMAND...: runs it and ends with one line that gives its time
    local name=$1 t0=$SECONDS
    shift
    echo "== $name"
    if ! "$@"; then
        echo "== $name FAILED after $(seconds_since "$t0")" >&2
        exit 1
    fi
    echo "== $name passed in $(seconds_since "$t0")"
    passed+=("$name")
}

missing=()
need() {  # need COMMAND-OR-TEST PACKAGE
    if ! eval "$1" > /dev/null 2>&1; then
        missing+=("$2")
    fi
}
install_missing() {
    need "command -v cmake" cmake
    need "command -v g++" g++
    need "command -v clang++" clang
    need "ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" "$fuzzer_runtime"
    need "ls /usr/lib/*/cmake/GTest/GTestConfig.cmake || ls /usr/lib/cmake/GTest/GTestConfig.cmake" \
        libgtest-dev
    need "ls /usr/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" nlohmann-json3-dev
    # What the benchmark would otherwise install itself, in the middle of its output.
    need "command -v hyperfine" hyperfine
    need "test -x /usr/bin/time" time
    if [ "${#missing[@]}" -eq 0 ]; then
        echo "nothing to install"
        return 0
    fi
    echo "installing ${missing[*]}"
    install_packages "${missing[@]}"
}

stage "packages" install_missing
stage "test suite" cmake --workflow --preset default
stage "test suite under sanitizers" cmake --workflow --preset sanitize
if [ -x fuzz/smoke.sh ]; then
    stage "fuzz smoke" fuzz/smoke.sh
fi
if [ -x bench/run.sh ]; then
    stage "benchmark smoke" bench/run.sh --smoke
fi
summary=$(printf '%s, ' "${passed[@]}")
echo "== all checks passed in $(seconds_since "$started"): ${summary%, }"
