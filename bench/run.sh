#!/usr/bin/env bash
# Times trelk on the benchmark images, reports its peak memory and a digest of what each
# run wrote.
#   bench/run.sh              the full benchmark: 64 disks, a 2,000,000-byte hostile image,
#                             every family at 2, 8, 32 and 64 MiB
#   bench/run.sh --smoke      small images, one run each; shows only that it all works
#   --timeout SECONDS         the most one run of trelk on a family's image may take
#                             (default 60, 10 with --smoke); a slower one shows as "timeout"
#   --families "A B ..."      only these families (default: all)
# Images: (a) realistic disks, timed against the floor of the same work (reading the image
# once and copying the files of an earlier run into a fresh folder); (b) a hostile image
# whose every track starts at the same long walk; (b2) the same walk with track t starting
# t records in, so that no two tracks share a start; (b3) odd tracks on a second chain of
# records woven into the bytes of the first, so that the two share no record. Then the
# families of crafted images at several sizes (see make_bench_images.cpp and
# crafted_images.cpp), a table of size, median time and peak memory for each.
# Images and runs go to build/bench-out/.
# It fails only when something is broken (build, generator, a run of trelk), never on a
# time or a memory figure.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=$ROOT/build/bench-out
TRELK=$ROOT/build/trelk
GENERATOR=$ROOT/build/bench/make-bench-images

all_families="merge shared woven many-chains long-walk miss large-merge entry-steps many-counts dense-woven realistic-damaged"
smoke=false
family_limit=
families=$all_families
usage() {
    echo "usage: bench/run.sh [--smoke] [--timeout SECONDS] [--families \"FAMILY...\"]" >&2
    echo "  families: $all_families" >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case $1 in
    --smoke) smoke=true ;;
    --timeout)
        [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]*$ ]] || usage
        family_limit=$2
        shift
        ;;
    --families)
        [ $# -ge 2 ] || usage
        families=$2
        shift
        for f in $families; do
            [[ " $all_families " == *" $f "* ]] || usage
        done
        ;;
    *) usage ;;
    esac
    shift
done

if $smoke; then
    disks=4
    hostile_bytes=420000  # still every sector the tool asks for, behind ~1,700 records
    realistic_runs=(--runs 1)
    hostile_runs=(--runs 1)
    limit=120
    sizes_mib=(2)
    family_limit=${family_limit:-10}
else
    disks=64
    hostile_bytes=2000000
    realistic_runs=(--warmup 3 --min-runs 30)
    # The untimed reference run before them has already read the image into the cache.
    hostile_runs=(--min-runs 3 --max-runs 10)
    limit=300
    sizes_mib=(2 8 32 64)
    family_limit=${family_limit:-60}
fi

die() {
    echo "bench: $*" >&2
    exit 1
}

source "$ROOT/scripts/install_packages.sh"
install() {
    echo "== installing $1"
    install_packages "$1" || die "cannot install $1"
}
command -v hyperfine > /dev/null 2>&1 || install hyperfine
[ -x /usr/bin/time ] || install time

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
        --export-csv "$OUT/$name.csv" --export-json "$OUT/$name.json" \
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

size() {
    stat -c %s "$1"
}

family_what() {
    case $1 in
    merge) echo "164 one-record starts, each followed by the first of one run of zero-length records" ;;
    shared) echo "every track starts at the first of one run of zero-length records" ;;
    woven) echo "two chains woven 16 bytes apart, even tracks on one, odd on the other" ;;
    many-chains) echo "64 disks of their own, each track on a chain of its own: 5,120 chains" ;;
    long-walk) echo "one run, track t starting t records in (164 + t on the repeated disk)" ;;
    miss) echo "no sector the tool asks for: every lookup walks to the end of the file" ;;
    large-merge) echo "164 one-record starts merging into a run of 4,096 to 65,535-byte records" ;;
    entry-steps) echo "prefixes of 1 to 144 records into one run; counts end some walks, by step" ;;
    many-counts) echo "5,120 walks entering one run at their own records; counts of every value" ;;
    dense-woven) echo "two chains 8 bytes apart, track t starting t records in: past the index" ;;
    realistic-damaged) echo "realistic disks whose every count is 0xFFFF" ;;
    esac
}

declare -A fam_bytes fam_time fam_runs fam_rss fam_out

# A family's image at one size: one untimed run under GNU time and the time limit (the
# reference output and the peak memory), then hyperfine unless that run was slow.
run_family() {  # run_family FAMILY MIB
    local family=$1 mib=$2 key=$1.$2 status=0 secs kb started
    local image=$OUT/$key.d88 work=$OUT/$key.ref
    "$GENERATOR" "$family" "$image" $((mib << 20)) >/dev/null ||
        die "the generator failed on $family at $mib MiB"
    fam_bytes[$key]=$(size "$image")
    fresh "$work"
    started=$(date +%s%N)
    (cd "$work" && /usr/bin/time -f '%M' -o "$OUT/$key.time" \
        timeout "$family_limit" "$TRELK" "$image" >"$OUT/$key.stdout") || status=$?
    secs=$(awk -v a="$started" -v b="$(date +%s%N)" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
    if [ "$status" -eq 124 ]; then
        fam_time[$key]=timeout fam_runs[$key]=1 fam_rss[$key]=- fam_out[$key]=timeout
        echo "$key: timeout after $family_limit s"
        rm -f "$image"
        return
    fi
    [ "$status" -eq 0 ] || die "trelk ended with status $status on $image"
    kb=$(tail -n 1 "$OUT/$key.time")
    fam_rss[$key]=$kb
    digests[$key]=$(digest "$work")
    fam_out[$key]="$(find "$work" -type f | wc -l) files, digest ${digests[$key]}, stdout $(sha256sum <"$OUT/$key.stdout" | cut -c1-16)"
    if $smoke || awk -v s="$secs" 'BEGIN { exit !(s > 10) }'; then
        fam_time[$key]=$secs fam_runs[$key]=1
        echo "$key: one run, $secs s"
    else
        local runs=(--warmup 1 --min-runs 5 --max-runs 10)
        [ "$mib" -le 8 ] || runs=(--runs 3)
        time_image "$key" "$image" "${runs[@]}"
        fam_time[$key]=${medians[$key]}
        fam_runs[$key]=$(tr -d ' \n' <"$OUT/$key.json" | grep -o '"exit_codes":\[[^]]*\]' |
            tr -cd ',' | wc -c | awk '{ print $1 + 1 }')
    fi
    rm -f "$image"
}

for family in $families; do
    echo "== family $family: $(family_what "$family")"
    for mib in "${sizes_mib[@]}"; do
        run_family "$family" "$mib"
    done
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
ratio=$(awk -v t="${medians[realistic]}" -v f="${medians[floor]}" 'BEGIN { printf "%.2f", t / f }')
printf '(a) realistic, %s disks, %s bytes\n' "$disks" "$(size "$OUT/realistic.d88")"
printf '    floor median       %s\n' "$(seconds "${medians[floor]}")"
printf '    trelk median       %s\n' "$(seconds "${medians[realistic]}")"
printf '    ratio of medians   %s%s\n' "$ratio" "$(verdict "$ratio <= 1.2")"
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

echo
echo "== families: size -> median time and peak memory (at most $family_limit s a run)"
for family in $families; do
    echo "$family: $(family_what "$family")"
    printf '    %4s %10s %10s %5s %10s  %s\n' MiB bytes median runs "peak RSS" output
    for mib in "${sizes_mib[@]}"; do
        key=$family.$mib
        if [ "${fam_time[$key]}" = timeout ]; then
            t="> $family_limit s"
        else
            t=$(seconds "${fam_time[$key]}")
        fi
        r=${fam_rss[$key]}
        [ "$r" = - ] || r="$r KB"
        # Crafted families: under 0.1 s at 2 MiB and 2 s at 64 MiB, in at most the image's
        # size plus 8 MB; damaged realistic images in at most 8 MB.
        if [ "${fam_time[$key]}" = timeout ] || [ "$r" = - ]; then
            met=0
        elif [ "$family" = realistic-damaged ]; then
            met="${fam_rss[$key]} <= 8192"
        else
            limit_s=1000
            [ "$mib" -le 2 ] && limit_s=0.1
            [ "$mib" -ge 64 ] && limit_s=2
            met="${fam_time[$key]} < $limit_s && ${fam_rss[$key]} <= 8192 + ${fam_bytes[$key]} / 1024"
        fi
        printf '    %4s %10s %10s %5s %10s  %s%s\n' "$mib" "${fam_bytes[$key]}" "$t" \
            "${fam_runs[$key]}" "$r" "${fam_out[$key]}" "$(verdict "$met")"
    done
done
