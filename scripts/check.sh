#!/usr/bin/env bash
# Builds and runs every test: the test suite, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, a short fuzzing run of each fuzz target, and one small
# benchmark run that only shows the benchmark works. Installs what a fresh machine lacks.
set -euo pipefail
cd "$(dirname "$0")/.."

need() {  # need COMMAND-OR-TEST PACKAGE...
    local probe=$1
    shift
    if ! eval "$probe" >/dev/null 2>&1; then
        echo "== installing $*"
        if [ "$(id -u)" -eq 0 ]; then
            apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@"
        else
            sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@"
        fi
    fi
}
need "command -v cmake" cmake
need "command -v g++" g++
need "command -v clang++" clang
need "ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" libclang-rt-14-dev
need "ls /usr/lib/*/cmake/GTest/GTestConfig.cmake || ls /usr/lib/cmake/GTest/GTestConfig.cmake" libgtest-dev
need "ls /usr/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" nlohmann-json3-dev

echo "== tests"
cmake --workflow --preset default
echo "== tests under sanitizers"
cmake --workflow --preset sanitize
if [ -x fuzz/smoke.sh ]; then
    echo "== fuzz smoke"
    fuzz/smoke.sh
fi
if [ -x bench/run.sh ]; then
    echo "== benchmark smoke"
    bench/run.sh --smoke
fi
echo "== all checks passed"
