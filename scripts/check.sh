#!/usr/bin/env bash
# Builds and runs every test: the test suite, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, plain Release builds with g++ and with clang and their tests,
# a configuration with GoogleTest hidden, a short fuzzing run of each fuzz target, and one
# small benchmark run that only shows the benchmark works. Every build treats warnings as
# errors. Installs what a fresh machine lacks; the package manager is heard from only when
# it fails.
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
    need "ls /usr/include/openssl/evp.h" libssl-dev
    need "ls /usr/include/zlib.h" zlib1g-dev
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

# plain_release COMPILER: configured as a user would, warnings as errors, and tested.
plain_release() {
    local dir=build-release-$1
    mkdir -p "$dir"
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$1" \
        -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
        > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log" >&2; return 1; }
    cmake --build "$dir" -j 4 &&
        ctest --test-dir "$dir" -j 4 --output-on-failure
}

# Without GoogleTest a plain configuration leaves the tests out and says which package
# they need; asked for explicitly, they are required.
without_gtest() {
    local dir=build-no-gtest out
    rm -rf "$dir"
    if ! out=$(cmake -S . -B "$dir" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON 2>&1); then
        echo "$out" >&2
        echo "configuring without GoogleTest failed" >&2
        return 1
    fi
    if ! grep -q libgtest-dev <<< "$out"; then
        echo "$out" >&2
        echo "no warning that names libgtest-dev" >&2
        return 1
    fi
    rm -rf "$dir"
    if cmake -S . -B "$dir" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DTRELK_TESTS=ON \
        > /dev/null 2>&1; then
        echo "-DTRELK_TESTS=ON configured without GoogleTest" >&2
        return 1
    fi
    rm -rf "$dir"
    echo "left out with a warning that names libgtest-dev; required with -DTRELK_TESTS=ON"
}

stage "packages" install_missing
stage "test suite" cmake --workflow --preset default
stage "test suite under sanitizers" cmake --workflow --preset sanitize
stage "plain Release with g++" plain_release g++
stage "plain Release with clang" plain_release clang++
stage "configure without GoogleTest" without_gtest
if [ -x fuzz/smoke.sh ]; then
    stage "fuzz smoke" fuzz/smoke.sh
fi
if [ -x bench/run.sh ]; then
    stage "benchmark smoke" bench/run.sh --smoke
fi
summary=$(printf '%s, ' "${passed[@]}")
echo "== all checks passed in $(seconds_since "$started"): ${summary%, }"
