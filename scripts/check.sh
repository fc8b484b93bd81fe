#!/usr/bin/env bash
# Builds and runs every test: the test suite, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, a plain build with g++ (Release by default) and a Release
# build with clang and their tests, the .deb and .tar.gz packages of the g++ build and the
# programs unpacked from the .deb, a configuration with GoogleTest hidden, a short fuzzing
# run of each fuzz target, and one small benchmark run that only shows the benchmark
# works. Every build treats warnings as errors. Installs what a fresh machine lacks; the
# package manager is heard from only when it fails.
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
    # The manual pages' test renders them; the README's examples run jq and iconv.
    need "command -v groff" groff-base
    need "command -v jq" jq
    # trelk-show's map test renders its SVG and reads it back as XML.
    need "command -v rsvg-convert" librsvg2-bin
    need "command -v xmllint" libxml2-utils
    # trelk-show's sums are checked by the checkers they are written for.
    need "command -v sha256sum" coreutils
    need "command -v rhash" rhash
    need "command -v cksfv" cksfv
    need "command -v hashdeep" hashdeep
    # What the benchmark would otherwise install itself, in the middle of its output.
    need "command -v hyperfine" hyperfine
    need "test -x /usr/bin/time" time
    # cpack's .deb: dpkg-shlibdeps computes Depends, and CPack finds the binaries with file.
    need "command -v dpkg-shlibdeps" dpkg-dev
    need "command -v file" file
    # The source package: dpkg-buildpackage runs debhelper's dh.
    need "command -v dh" debhelper
    if [ "${#missing[@]}" -gt 0 ]; then
        echo "installing ${missing[*]}"
        install_packages "${missing[@]}"
    fi
    # lintian checks the .deb where the distribution has it; its absence is said, not fatal.
    if command -v lintian > /dev/null 2>&1; then
        [ "${#missing[@]}" -gt 0 ] || echo "nothing to install"
        return 0
    fi
    if apt-cache show lintian > /dev/null 2>&1 ||
        { refresh_package_lists && apt-cache show lintian > /dev/null 2>&1; }; then
        echo "installing lintian"
        install_packages lintian
    else
        echo "lintian is not in this distribution's archive: the .deb is not checked by it"
    fi
}

# plain_release COMPILER [OPTION...]: configured as a user would, warnings as errors, and
# tested.
plain_release() {
    local dir=build-release-$1
    mkdir -p "$dir"
    cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER="$1" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
        "${@:2}" > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log" >&2; return 1; }
    cmake --build "$dir" -j 4 &&
        ctest --test-dir "$dir" -j 4 --output-on-failure
}

# plain_build: as a packager configures, with no build type and no options. It must be an
# optimised build of what is installed and tested, and nothing else.
plain_build() {
    local dir=build-release-g++ extra=() targets t
    rm -f "$dir/CMakeCache.txt"
    plain_release g++ || return 1
    if ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$dir/CMakeCache.txt"; then
        grep '^CMAKE_BUILD_TYPE' "$dir/CMakeCache.txt" >&2
        echo "a configuration without a build type is not Release" >&2
        return 1
    fi
    # Asked of the build system, not of the folder, which may hold an older build's files.
    targets=$(cmake --build "$dir" --target help)
    for t in make-sample make-bench-images bench-floor make-fuzz-seeds fuzz-seeds; do
        ! grep -qxF -- "... $t" <<< "$targets" || extra+=("$t")
    done
    if [ "${#extra[@]}" -gt 0 ]; then
        echo "a plain build built what it neither installs nor tests: ${extra[*]}" >&2
        return 1
    fi
}

# run_sample TRELK TRELK-SHOW WHERE: the sample image through TRELK, run in WHERE/files,
# and through TRELK-SHOW --brief; what they print goes beside, in WHERE (absolute paths).
run_sample() {
    mkdir -p "$3/files"
    (cd "$3/files" && "$1" "$OLDPWD/build-package/sample.d88" > ../trelk.out) &&
        (cd build-package && "$2" --brief sample.d88 > "$3/show.out")
}

# same_as_build WHERE: what run_sample left in WHERE is what the build's own programs do.
same_as_build() {
    cmp build-package/by-build/trelk.out "$1/trelk.out" &&
        diff -r build-package/by-build/files "$1/files" &&
        cmp build-package/by-build/show.out "$1/show.out"
}

# check_lintian WHAT...: no error and no warning; the --pedantic info tags each named, with
# why it stays, in docs/packaging.md.
check_lintian() {
    local tags tag
    echo "lintian -I --pedantic $*:"
    if ! tags=$(lintian -I --pedantic --fail-on error,warning "$@" 2> /dev/null); then
        echo "$tags" >&2
        echo "lintian reports errors or warnings" >&2
        return 1
    fi
    [ -z "$tags" ] || echo "$tags"
    for tag in $(sed -n 's/^[IP]: [^ ]*: \([^ ]*\).*/\1/p' <<< "$tags" | sort -u); do
        grep -qF "\`$tag\`" docs/packaging.md ||
            { echo "lintian's $tag is not explained in docs/packaging.md" >&2; return 1; }
    done
}

# cpack_deb DIR BUILD-TYPE: configures DIR from scratch as a packager's plain build (no
# tests), builds it and makes its .deb.
cpack_deb() {
    rm -rf "$1"
    cmake -S . -B "$1" -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE="$2" -DTRELK_TESTS=OFF \
        -DCMAKE_COMPILE_WARNING_AS_ERROR=ON > "$1.log" 2>&1 &&
        cmake --build "$1" -j 4 >> "$1.log" 2>&1 &&
        (cd "$1" && cpack -G DEB) >> "$1.log" 2>&1 || { cat "$1.log" >&2; return 1; }
}

# The packages of the plain g++ build: the .deb is listed, checked by lintian, unpacked,
# and its trelk and trelk-show must do on the sample image what the build's own do. The
# same commit gives the same .deb from other build folders, later, also with debug
# information in the binaries, its files dated by the last commit.
packages() {
    local dir=build-release-g++ scratch=build-package deb tgz contents f epoch dates
    rm -rf "$scratch" "$dir"/trelk_*.deb "$dir"/trelk-*.tar.gz
    mkdir -p "$scratch/unpacked"
    if ! (cd "$dir" && cpack -G DEB && cpack -G TGZ) > "$scratch/cpack.log" 2>&1; then
        cat "$scratch/cpack.log" >&2
        return 1
    fi
    deb=$(echo "$dir"/trelk_*.deb)
    tgz=$(echo "$dir"/trelk-*.tar.gz)
    dpkg-deb -c "$deb"
    dpkg-deb -f "$deb" Package Version Section Maintainer Homepage Depends
    contents=$(dpkg-deb -c "$deb")
    for f in usr/bin/trelk usr/bin/trelk-show usr/share/man/man1/trelk.1.gz \
        usr/share/man/man1/trelk-show.1.gz usr/share/doc/trelk/README.md.gz \
        usr/share/doc/trelk/copyright usr/share/doc/trelk/changelog.gz; do
        grep -q " \./$f\$" <<< "$contents" || { echo "$deb lacks $f" >&2; return 1; }
    done
    if grep -E " \./usr/share/doc/trelk/(README\.md|LICENSE)\$" <<< "$contents"; then
        echo "$deb holds the plain documents beside the compressed README and copyright" >&2
        return 1
    fi
    contents=$(tar tzf "$tgz")
    for f in bin/trelk bin/trelk-show share/man/man1/trelk.1.gz share/man/man1/trelk-show.1.gz \
        share/doc/trelk/README.md share/doc/trelk/LICENSE; do
        grep -q "/$f\$" <<< "$contents" || { echo "$tgz lacks $f" >&2; return 1; }
    done
    if command -v lintian > /dev/null 2>&1; then
        check_lintian "$deb" || return 1
    else
        echo "no lintian here: the .deb is not checked by it"
    fi
    dpkg-deb -x "$deb" "$scratch/unpacked" && build/make-sample "$scratch/sample.d88" || return 1
    run_sample "$PWD/$dir/trelk" "$PWD/$dir/show/trelk-show" "$PWD/$scratch/by-build" &&
        run_sample "$PWD/$scratch/unpacked/usr/bin/trelk" "$PWD/$scratch/unpacked/usr/bin/trelk-show" \
            "$PWD/$scratch/by-package" && same_as_build "$scratch/by-package" || return 1
    echo "the unpacked trelk and trelk-show --brief do on the sample what the build's do"

    epoch=$(git log -1 --format=%ct)
    dates=$(dpkg-deb --fsys-tarfile "$deb" | tar -tv --full-time --utc | awk '{print $4 " " $5}' |
        sort -u)
    if [ "$dates" != "$(date -u -d "@$epoch" '+%F %T')" ]; then
        echo "$deb: its files are not all dated by the last commit ($epoch):" >&2
        echo "$dates" >&2
        return 1
    fi
    # The build folders differ in the length of their paths, so that a build path left in
    # a binary moves what follows it.
    cpack_deb "$scratch/twin" Release &&
        cmp "$deb" "$scratch"/twin/trelk_*.deb || return 1
    cpack_deb "$scratch/debug-information" RelWithDebInfo &&
        cpack_deb "$scratch/debug-information-in-another-folder" RelWithDebInfo &&
        cmp "$scratch"/debug-information/trelk_*.deb \
            "$scratch"/debug-information-in-another-folder/trelk_*.deb || return 1
    echo "the same .deb from $dir and $scratch/twin; the same RelWithDebInfo .deb from two" \
        "build folders; its files dated $(date -u -d "@$epoch" '+%F %T') (the last commit)"
    # A packager's own Maintainer and Homepage, in place of debian/control's placeholders.
    local maintainer="A Packager <packager@example.net>" homepage=https://example.net/trelk
    (cmake -S . -B "$scratch/twin" -DTRELK_MAINTAINER="$maintainer" \
        -DTRELK_HOMEPAGE="$homepage" && cd "$scratch/twin" && cpack -G DEB) \
        > "$scratch/twin.log" 2>&1 || { cat "$scratch/twin.log" >&2; return 1; }
    if [ "$(dpkg-deb -f "$scratch"/twin/trelk_*.deb Maintainer Homepage)" != \
        "$(printf 'Maintainer: %s\nHomepage: %s' "$maintainer" "$homepage")" ]; then
        dpkg-deb -f "$scratch"/twin/trelk_*.deb >&2
        echo "-DTRELK_MAINTAINER and -DTRELK_HOMEPAGE are not the .deb's fields" >&2
        return 1
    fi
    echo "-DTRELK_MAINTAINER and -DTRELK_HOMEPAGE set its fields"
}

# deb_fields DEB: its control fields sorted, less Installed-Size, which follows the
# binaries' sizes.
deb_fields() {
    local f
    for f in $(dpkg-deb -f "$1" | sed -n 's/^\([A-Za-z-]*\):.*/\1/p' | grep -vx Installed-Size | sort); do
        echo "$f: $(dpkg-deb -f "$1" "$f")"
    done
}

# The source package: dpkg-buildpackage on a copy of the tree (it writes into the parent
# folder), with the distribution's hardening flags and the tests run; a second build with
# DEB_BUILD_OPTIONS=nocheck, in another folder, builds no test and gives the same bytes.
# lintian finds nothing, not even a pedantic note; the package runs the sample as the
# build does, and holds what the CPack .deb holds: the same files, the same fields, the
# same bytes but for the binaries, which other flags built and dh_strip stripped.
source_package() {
    local scratch=build-package/source tree deb f
    local parallel="parallel=4"
    rm -rf "$scratch"
    for tree in "$scratch/checked/trelk" "$scratch/nocheck-in-another-folder/trelk"; do
        mkdir -p "$tree"
        git ls-files -z | tar -c --null -T - | tar -x -C "$tree" || return 1
    done
    tree=$scratch/checked/trelk
    (cd "$tree" && DEB_BUILD_OPTIONS=$parallel dpkg-buildpackage -us -uc -b) \
        > "$scratch/checked.log" 2>&1 || { cat "$scratch/checked.log" >&2; return 1; }
    if grep -n 'warning:' "$scratch/checked.log"; then
        echo "the package's build warns (log: $scratch/checked.log)" >&2
        return 1
    fi
    grep -E '^[0-9]+% tests passed' "$scratch/checked.log" ||
        { echo "the package's build ran no tests" >&2; return 1; }
    # The clean second copy also makes the source package, for lintian's source checks.
    tree=$scratch/nocheck-in-another-folder/trelk
    (cd "$tree" && dpkg-source -b .) > "$scratch/source.log" 2>&1 ||
        { cat "$scratch/source.log" >&2; return 1; }
    (cd "$tree" && DEB_BUILD_OPTIONS="nocheck $parallel" dpkg-buildpackage -us -uc -b) \
        > "$scratch/nocheck.log" 2>&1 || { cat "$scratch/nocheck.log" >&2; return 1; }
    if grep -E 'tests passed|Building CXX object tests/' "$scratch/nocheck.log"; then
        echo "DEB_BUILD_OPTIONS=nocheck still builds or runs the tests" >&2
        return 1
    fi
    deb=$scratch/checked/trelk_1.0_amd64.deb
    cmp "$deb" "$scratch/nocheck-in-another-folder/trelk_1.0_amd64.deb" || return 1
    echo "the same bytes with and without the tests, from two folders"
    if command -v lintian > /dev/null 2>&1; then
        echo "lintian -I --pedantic $scratch/checked/trelk_1.0_amd64.changes" \
            "$scratch/nocheck-in-another-folder/trelk_1.0.dsc:"
        if ! f=$(lintian -I --pedantic --fail-on error,warning,info,pedantic \
            "$scratch/checked/trelk_1.0_amd64.changes" \
            "$scratch/nocheck-in-another-folder/trelk_1.0.dsc" 2> /dev/null) || [ -n "$f" ]; then
            echo "$f" >&2
            echo "lintian has something to say" >&2
            return 1
        fi
        echo "nothing to say"
    else
        echo "no lintian here: the package is not checked by it"
    fi
    dpkg-deb -x "$deb" "$scratch/unpacked" || return 1
    run_sample "$PWD/$scratch/unpacked/usr/bin/trelk" "$PWD/$scratch/unpacked/usr/bin/trelk-show" \
        "$PWD/$scratch/by-package" && same_as_build "$scratch/by-package" || return 1
    echo "the unpacked trelk and trelk-show --brief do on the sample what the build's do"
    diff <(cd "$scratch/unpacked" && find . ! -name . -printf '%M %p\n' | sort) \
        <(cd build-package/unpacked && find . ! -name . -printf '%M %p\n' | sort) || return 1
    for f in $(cd "$scratch/unpacked" && find . -type f); do
        case $f in
            ./usr/bin/*) ;;
            *) cmp "$scratch/unpacked/$f" "build-package/unpacked/$f" || return 1 ;;
        esac
    done
    diff <(deb_fields "$deb") <(deb_fields build-release-g++/trelk_*.deb) || return 1
    echo "the same files and fields as the CPack .deb; the same bytes but in usr/bin/"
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
    # What ctest would run is exactly what the warning names as still running (sorted).
    local tests
    tests=$(ctest --test-dir "$dir" -N | sed -n 's/^ *Test *#[0-9]*: //p' | LC_ALL=C sort | paste -sd,)
    if [ -z "$tests" ] ||
        ! tr -s ' \n' '  ' <<< "$out" | grep -qF "(${tests//,/, })"; then
        echo "$out" >&2
        echo "ctest runs ${tests:-nothing}, which the warning does not name as such" >&2
        return 1
    fi
    rm -rf "$dir"
    if out=$(cmake -S . -B "$dir" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DTRELK_TESTS=ON 2>&1); then
        echo "-DTRELK_TESTS=ON configured without GoogleTest" >&2
        return 1
    fi
    if ! grep -q libgtest-dev <<< "$out"; then
        echo "$out" >&2
        echo "-DTRELK_TESTS=ON without GoogleTest fails without naming libgtest-dev" >&2
        return 1
    fi
    rm -rf "$dir"
    echo "left out with a warning that names libgtest-dev and what still runs ($tests);" \
        "required with -DTRELK_TESTS=ON, naming libgtest-dev"
}

# Each optional library, hidden alone, is named with its package and no other; hidden
# together, one configure run names every package, and the default preset's
# configuration, which requires the tests, stops naming libgtest-dev.
without_libraries() {
    local dir=build-no-libraries out row name package other all=() flags=()
    local rows=("GTest libgtest-dev" "nlohmann_json nlohmann-json3-dev"
        "OpenSSL libssl-dev" "ZLIB zlib1g-dev")
    for row in "${rows[@]}"; do
        read -r name package <<< "$row"
        all+=("$package")
        flags+=("-DCMAKE_DISABLE_FIND_PACKAGE_$name=ON")
        rm -rf "$dir"
        out=$(cmake -S . -B "$dir" "-DCMAKE_DISABLE_FIND_PACKAGE_$name=ON" 2>&1) ||
            { echo "$out" >&2; echo "configuring without $name failed" >&2; return 1; }
        grep -qw -- "$package" <<< "$out" ||
            { echo "$out" >&2; echo "without $name, $package is not named" >&2; return 1; }
        for other in "${rows[@]}"; do
            other=${other#* }
            [ "$other" = "$package" ] || ! grep -qw -- "$other" <<< "$out" ||
                { echo "$out" >&2; echo "without $name, $other is named" >&2; return 1; }
        done
        if [ "$name" != GTest ] &&
            cmake --build "$dir" --target help | grep -qxF -- "... trelk-show"; then
            echo "without $name, trelk-show is still built" >&2
            return 1
        fi
    done
    rm -rf "$dir"
    out=$(cmake -S . -B "$dir" "${flags[@]}" 2>&1) ||
        { echo "$out" >&2; echo "configuring without any of them failed" >&2; return 1; }
    for package in "${all[@]}"; do
        grep -qw -- "$package" <<< "$out" ||
            { echo "$out" >&2; echo "with all hidden, $package is not named" >&2; return 1; }
    done
    grep -qF "apt-get install ${all[*]}" <<< "$out" ||
        { echo "$out" >&2; echo "no one line installs ${all[*]}" >&2; return 1; }
    rm -rf "$dir"
    if out=$(cmake --preset default -B "$dir" "${flags[@]}" 2>&1); then
        echo "the default preset configured without GoogleTest" >&2
        return 1
    fi
    for package in "${all[@]}"; do
        grep -qw -- "$package" <<< "$out" ||
            { echo "$out" >&2; echo "the default preset's run does not name $package" >&2; return 1; }
    done
    rm -rf "$dir"
    echo "each missing library named with its package; all four (${all[*]}) in one run," \
        "by the default preset's too"
}

stage "packages" install_missing
stage "test suite" cmake --workflow --preset default
stage "test suite under sanitizers" cmake --workflow --preset sanitize
stage "plain build with g++" plain_build
stage "packages of the g++ build" packages
stage "Debian source package" source_package
stage "plain Release with clang" plain_release clang++ -DCMAKE_BUILD_TYPE=Release \
    -DTRELK_BENCH=ON -DTRELK_SEEDS=ON
stage "configure without GoogleTest" without_gtest
stage "configure without the optional libraries" without_libraries
if [ -x fuzz/smoke.sh ]; then
    stage "fuzz smoke" fuzz/smoke.sh
fi
if [ -x bench/run.sh ]; then
    stage "benchmark smoke" bench/run.sh --smoke
fi
summary=$(printf '%s, ' "${passed[@]}")
echo "== all checks passed in $(seconds_since "$started"): ${summary%, }"
