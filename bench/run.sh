#!/usr/bin/env bash
# Times trelk on the benchmark images, reports its peak memory and a digest of what each
# run wrote.
#   bench/run.sh          the full benchmark: 64 disks, a 2,000,000-byte hostile image
#   bench/run.sh --smoke  small images, one timed run each; shows only that it all works
# Images: (a) realistic disks, timed against the floor of the same work (reading the image
# once and copying the files of an earlier run into a fresh folder); (b) a hostile image
# whose every track starts at the same long walk; (b2) the same walk with track t starting
# t records in, so that no two tracks share a start; (b3) odd tracks on a second chain of
# records woven into the bytes of the first, so that the two share no record.
# It fails only when something is broken (build, generator, a run of trelk), never on a
# time or a memory figure.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=$ROOT/bench/out
TRELK=$ROOT/build/trelk
GENERATOR=$ROOT/build/bench/make-bench-images

smoke=false
case "${1:-}" in
"") ;;
--smoke) smoke=true ;;
*)
    echo "usage: bench/run.sh [--smoke]" >&2
    exit 2
    ;;
esac

if $smoke; then
    disks=4
    hostile_bytes=420000  # still every sector the tool asks for, behind ~1,700 records
    realistic_runs=(--runs 1)
    hostile_runs=(--runs 1)
    limit=120
else
    disks=64
    hostile_bytes=2000000
    realistic_runs=(--warmup 3 --min-runs 30)
    # The untimed reference run before them has already read the image into the cache.
    hostile_runs=(--min-runs 3 --max-runs 10)
    limit=300
fi

die() {
    echo "bench: $*" >&2
    exit 1
}

install_packages() {
    echo "== installing $*"
    if [ "$(id -u)" -eq 0 ]; then
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@"
    else
        sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@"
    fi
}

command -v hyperfine >/dev/null 2>&1 || install_packages hyperfine
[ -x /usr/bin/time ] || install_packages time

cd "$ROOT"
echo "== build"
if [ ! -f build/CMakeCache.txt ] || [ ! -x "$TRELK" ]; then
    cmake --workflow --preset default
else
    cmake --build --preset default
fi
[ -x "$GENERATOR" ] || die "$GENERATOR was not built (is TRELK_BENCH off in build/?)"

echo "== images"
mkdir -p "$OUT"
# A copy, so that a rebuild while the benchmark runs does not change what it times.
cp "$TRELK" "$OUT/trelk"
TRELK=$OUT/trelk
"$GENERATOR" realistic "$OUT/realistic.d88" "$disks" || die "the generator failed"
"$GENERATOR" hostile "$OUT/hostile.d88" "$hostile_bytes" || die "the generator failed"
"$GENERATOR" staggered "$OUT/staggered.d88" "$hostile_bytes" || die "the generator failed"
"$GENERATOR" interleaved "$OUT/interleaved.d88" "$hostile_bytes" || die "the generator failed"

fresh() {
    rm -rf "$1" && mkdir -p "$1"
}

# Names and contents of every file in a folder, leftovers included.
digest() {
    (cd "$1" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum) |
        sha256sum | cut -c1-16
}

# One untimed run into OUT/NAME.ref: the reference output, and a check that trelk works.
# Sets finished=false when it did not end within the limit.
reference_run() {
    local name=$1 image=$2 status=0
    fresh "$OUT/$name.ref"
    (cd "$OUT/$name.ref" && timeout "$limit" "$TRELK" "$image" >"$OUT/$name.stdout") ||
        status=$?
    finished=true
    if [ "$status" -eq 124 ]; then
        finished=false
        return
    fi
    [ "$status" -eq 0 ] || die "trelk ended with status $status on $image"
    files[$name]=$(find "$OUT/$name.ref" -type f | wc -l)
    bytes[$name]=$(find "$OUT/$name.ref" -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }')
    digests[$name]=$(digest "$OUT/$name.ref")
    stdouts[$name]=$(sha256sum <"$OUT/$name.stdout" | cut -c1-16)
}

peak_rss() {
    local name=$1 image=$2
    fresh "$OUT/$name.rss"
    (cd "$OUT/$name.rss" && /usr/bin/time -v -o "$OUT/$name.time" "$TRELK" "$image" >/dev/null) ||
        die "trelk failed on $image under /usr/bin/time"
    rss[$name]=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' \
        "$OUT/$name.time")
}

median() {  # median CSV COMMAND-NAME
    awk -F, -v n="$2" '$1 == n { print $4 }' "$1"
}

q() {
    printf '%q' "$1"
}

# The last timed run of trelk must have written what the reference run wrote.
check_same() {
    local name=$1
    [ "$(digest "$OUT/$name.run")" = "${digests[$name]}" ] ||
        die "trelk wrote something else in a timed run on $name than in its reference run"
}

declare -A files bytes digests stdouts rss medians
declare -A finished_in

time_image() {  # time_image NAME IMAGE RUNS...
    local name=$1 image=$2
    shift 2
    local work=$OUT/$name.run
    hyperfine --style basic "$@" \
        --prepare "rm -rf $(q "$work") && mkdir $(q "$work")" \
        --export-csv "$OUT/$name.csv" \
        -n "trelk $name" "cd $(q "$work") && $(q "$TRELK") $(q "$image")"
    medians[$name]=$(median "$OUT/$name.csv" "trelk $name")
    check_same "$name"
}

echo "== (a) realistic image: $disks disks"
reference_run realistic "$OUT/realistic.d88"
$finished || die "trelk did not finish the realistic image in $limit s"
work=$OUT/realistic.run
hyperfine --style basic "${realistic_runs[@]}" \
    --prepare "rm -rf $(q "$work") && mkdir $(q "$work")" \
    --export-csv "$OUT/realistic.csv" \
    -n floor "cat $(q "$OUT/realistic.d88") > /dev/null && cp -r $(q "$OUT/realistic.ref")/. $(q "$work")/" \
    -n "trelk realistic" "cd $(q "$work") && $(q "$TRELK") $(q "$OUT/realistic.d88")"
medians[floor]=$(median "$OUT/realistic.csv" floor)
medians[realistic]=$(median "$OUT/realistic.csv" "trelk realistic")
check_same realistic
peak_rss realistic "$OUT/realistic.d88"

declare -A label=([hostile]="(b)" [staggered]="(b2)" [interleaved]="(b3)")
for name in hostile staggered interleaved; do
    echo "== ${label[$name]} $name image"
    reference_run "$name" "$OUT/$name.d88"
    if $finished; then
        finished_in[$name]=yes
        time_image "$name" "$OUT/$name.d88" "${hostile_runs[@]}"
        peak_rss "$name" "$OUT/$name.d88"
    else
        echo "trelk did not finish $name.d88 within $limit s; not timed"
    fi
done

seconds() {
    awk -v s="$1" 'BEGIN { printf "%.4f s", s }'
}

verdict() {  # verdict MET-CONDITION-AS-AWK-EXPRESSION
    $smoke && return
    if awk "BEGIN { exit !($1) }"; then echo "  [target met]"; else echo "  [target MISSED]"; fi
}

echo
echo "== results$($smoke && echo " (smoke run: sizes reduced, figures not meaningful)")"
printf 'machine: %s cores; tree %s; image/ and tool/ %s; trelk binary %s\n' "$(nproc)" \
    "$(git -C "$ROOT" describe --always --dirty 2>/dev/null || echo unknown)" \
    "$(find "$ROOT/image" "$ROOT/tool" -type f -print0 | LC_ALL=C sort -z | xargs -0 cat |
        sha256sum | cut -c1-16)" \
    "$(sha256sum <"$TRELK" | cut -c1-16)"
size() {
    stat -c %s "$1"
}
ratio=$(awk -v t="${medians[realistic]}" -v f="${medians[floor]}" 'BEGIN { printf "%.2f", t / f }')
printf '(a) realistic, %s disks, %s bytes\n' "$disks" "$(size "$OUT/realistic.d88")"
printf '    floor median       %s\n' "$(seconds "${medians[floor]}")"
printf '    trelk median       %s\n' "$(seconds "${medians[realistic]}")"
printf '    ratio of medians   %s%s\n' "$ratio" "$(verdict "$ratio <= 1.5")"
printf '    peak RSS           %s KB%s\n' "${rss[realistic]}" "$(verdict "${rss[realistic]} <= 8192")"
printf '    output             %s files, %s bytes, digest %s, stdout %s\n' \
    "${files[realistic]}" "${bytes[realistic]}" "${digests[realistic]}" "${stdouts[realistic]}"
for name in hostile staggered interleaved; do
    case $name in
    hostile) what="(b)  hostile, every track starts at the same record" ;;
    staggered) what="(b2) staggered, track t starts t records into the same walk" ;;
    interleaved) what="(b3) interleaved, odd tracks on a second chain through the same bytes" ;;
    esac
    printf '%s, %s bytes\n' "$what" "$(size "$OUT/$name.d88")"
    if [ -z "${finished_in[$name]:-}" ]; then
        printf '    did not finish within %s s%s\n' "$limit" "$(verdict 0)"
        continue
    fi
    printf '    trelk median       %s%s\n' "$(seconds "${medians[$name]}")" \
        "$(verdict "${medians[$name]} < 2")"
    printf '    peak RSS           %s KB%s\n' "${rss[$name]}" "$(verdict "${rss[$name]} <= 8192")"
    printf '    output             %s files, %s bytes, digest %s, stdout %s\n' \
        "${files[$name]}" "${bytes[$name]}" "${digests[$name]}" "${stdouts[$name]}"
done
