#!/usr/bin/env bash
# Times trelk on the benchmark images, reports its peak memory and a digest of what each
# run wrote.
#   bench/run.sh              the full benchmark: 64 disks, a 2,000,000-byte hostile image,
#                             every family at 2, 8, 32 and 64 MiB
#   bench/run.sh --smoke      small images, one run each; shows only that it all works
#   --timeout SECONDS         the most one run of trelk on a family's image may take
#                             (default 60, 10 with --smoke); a slower one shows as "timeout"
#   --families "A B ..."      only these families (default: all)
#   --compare BINARY          also run BINARY (another build of trelk, e.g. an older one)
#                             once on every image, under the same time limit, and say whether
#                             it wrote the same files and standard output; the run fails if
#                             any differ
#   --compare-speed BINARY    only this: time this build and BINARY (another build of trelk)
#                             in alternation, in pairs of runs (21, 3 with --smoke; --pairs N),
#                             on the realistic images (a2) and (a) and a one-disk image (a1),
#                             output on /dev/shm where it exists; per image the median of the
#                             pairs' CPU-time ratios (user + system), and for each build the
#                             median CPU time, minor page faults (GNU time's %R) and peak
#                             resident memory (%M), with the bounds set against the release
#                             before the sweep; the run fails if the two write other files
#   --compare-show BINARY     the same for trelk-show: BINARY (a build whose report has this shape)
#                             and this tree's trelk-show give the same --brief --json
#                             report of every image (it says where each read stopped,
#                             which the files alone do not show on most crafted images)
# Images: (a) realistic disks, timed against two floors of the same work: cat + cp (reading
# the image once and copying the files of an earlier run into a fresh folder) and
# bench-floor (bench/floor.cpp: reading the image once, 128 KiB at a time, and writing the
# same files with the same lengths, bytes from the image, through unnamed temporaries
# linked under their names), by wall time and by CPU time (user + system); (b) a hostile
# image whose every track starts at the same long walk; (b2) the same walk with track t
# starting t records in, so that no two tracks share a start; (b3) odd tracks on a second
# chain of records woven into the bytes of the first, so that the two share no record.
# Then the families of crafted images at several sizes (make_bench_images.cpp,
# crafted_images.cpp, sweep_families.cpp), a table of size, median time, CPU time and peak
# memory for each:
#   merge, shared, woven, many-chains, long-walk, miss, large-merge, entry-steps,
#   many-counts, dense-woven, realistic-damaged: see family_what below;
#   exit-steps   5,120 walks entering one run at 5,120 different steps, counts ending one
#                walk a disk at its own step below 0xFFFE (in the run or on a sector), four
#                at step 65,534 with records past it, and one sector absent
#   exit-steps-full  the same behind a head of chains 4 bytes apart that disk 0 walks
#                first: more records than one per 16 bytes of the whole file
#   ladder       10,000 rungs in two lanes, each handing over to the middle of the next:
#                half the walks cross all of them, half start on rungs spread over it
#   join-past    5,120 starts spread over one run of zero-length records, each one record
#                past a record that earlier walks go through
#   overlap-4    eight chains woven 4 bytes apart: a header at every fourth byte
#   all-counts   eight woven chains whose counts all differ along each chain, some ending
#                late tracks' walks near the chain's end, and one sector absent
#   shifted-164  realistic disks of 164 tracks (64 of them at 64 MiB) whose track entries,
#                on a third of tracks 40 on, point into sector data
#   clustered-origins  5,120 walks entering one chain at records whose origin keys fill
#                one run of an unseeded origin table; counts asking for absent origins
#                whose homes are the run's first slots (bench/table_families.cpp)
#   clustered-starts  5,120 track starts whose keys fill one run of an unseeded table
#   scattered-reads  every disk's 1,440 sectors placed so that successive reads fall in
#                more blocks of 16 KiB than the cache holds; at 64 MiB each header ends
#                a block
#   short-walks  5,120 tracks whose walks settle in exactly the plan's short-walk limit
#                of records or one more, each in a slot of its own
#   cache-tables 64 disks whose plan checks read 128 blocks in turn (the cache grows to
#                2 MiB), then 128 half-disk lanes that gather 92,160 waits in the sweep's
#                tables and merge in pairs, 720 waits each (bench/memory_families.cpp)
#   duplicate-ids  10,496 tracks listing 64 duplicate IDs each, none shared by the next
#                track: a 216 KB image below 4 MiB, spread over the size from there
#   overlapping-disks  16 disks whose size fields reach over nearly the whole file, each
#                from elsewhere, and 16 between them that go back: trelk-show's disk
#                digests hash within twice the file
# trelk-show's --sums is timed beside --brief, the listing and --json on 16, 32 and 64
# disks of planted music blocks and on 393,056 bytes that make 92,096 files
# (bench/show_bounds.sh).
# Targets, each row marked per bound: peak resident memory (GNU time's maximum RSS, KiB)
# at most 8 MB = 8,000,000 bytes on every image; every family under 0.05 s at 2 MiB,
# under 1 s at 8 and 32 MiB and under 0.5 s at 64 MiB; the hostile images (2,000,000
# bytes) under 0.05 s; the realistic image within 1.3 times bench-floor, in median wall
# time and in mean CPU time; (a2) the ordinary image (64 disks of 2D, five or six music
# blocks a disk, about 350 files) within 1.2 times bench-floor's CPU time. The bounds against an older build are --compare-speed's.
# Images and runs go to build/bench-out/; build/bench-out/digests.txt lists every image's
# output digests, to compare with another tree's list.
# It fails only when something is broken (build, generator, a run of trelk or the floor,
# an output unlike --compare's), never on a time or a memory figure.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=$ROOT/build/bench-out
TRELK=$ROOT/build/trelk
GENERATOR=$ROOT/build/bench/make-bench-images
FLOOR=$ROOT/build/bench/bench-floor
MEASURE=$ROOT/build/bench/bench-measure

all_families="merge shared woven many-chains long-walk miss large-merge entry-steps many-counts dense-woven realistic-damaged exit-steps exit-steps-full ladder join-past overlap-4 all-counts shifted-164 clustered-origins clustered-starts scattered-reads listing-straddle listing-pairs listing-grid short-walks cache-tables duplicate-ids overlapping-disks"
smoke=false
compare='' compare_name='' compare_show='' compare_show_name=''
compare_speed='' pairs=
family_limit=
families=$all_families
usage() {
    echo "usage: bench/run.sh [--smoke] [--timeout SECONDS] [--families \"FAMILY...\"]" >&2
    echo "                    [--compare BINARY] [--compare-show BINARY]" >&2
    echo "       bench/run.sh [--smoke] [--pairs N] --compare-speed BINARY" >&2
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
    --compare)
        [ $# -ge 2 ] && [ -x "$2" ] || usage
        compare=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
        shift
        ;;
    --compare-show)
        [ $# -ge 2 ] && [ -x "$2" ] || usage
        compare_show=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
        shift
        ;;
    --compare-speed)
        [ $# -ge 2 ] && [ -x "$2" ] || usage
        compare_speed=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
        shift
        ;;
    --pairs)
        [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]*$ ]] || usage
        pairs=$2
        shift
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
[ -x "$GENERATOR" ] && [ -x "$FLOOR" ] && [ -x "$MEASURE" ] ||
    die "$GENERATOR, $FLOOR or $MEASURE was not built (is TRELK_BENCH off in build/?)"

echo "== images"
mkdir -p "$OUT"
source "$ROOT/bench/show_bounds.sh"
# The timed runs on the hostile and crafted images write their files to a memory file
# system where there is one, so that the figures are the reader's and not the disk's
# (the realistic image is timed on disk, beside floors that write the same files there).
RUNS=$OUT
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    RUNS=$(mktemp -d /dev/shm/trelk-bench-XXXXXX)
    trap 'rm -rf "$RUNS"' EXIT
fi
# A copy, so that a rebuild while the benchmark runs does not change what it times.
cp "$TRELK" "$OUT/trelk"
TRELK=$OUT/trelk
rm -f "$OUT/digests.txt"
if [ -n "$compare" ]; then
    compare_name=$(basename "$compare")
    cp "$compare" "$OUT/compare"
    compare=$OUT/compare
fi
if [ -n "$compare_show" ]; then
    [ -x "$ROOT/build/show/trelk-show" ] || die "build/show/trelk-show was not built"
    compare_show_name=$(basename "$compare_show")
    cp "$compare_show" "$OUT/compare-show"
    cp "$ROOT/build/show/trelk-show" "$OUT/trelk-show"
    compare_show=$OUT/compare-show
fi
if [ -z "$compare_speed" ]; then
    "$GENERATOR" realistic "$OUT/realistic.d88" "$disks" || die "the generator failed"
    "$GENERATOR" realistic-sparse "$OUT/ordinary.d88" >/dev/null || die "the generator failed"
    "$GENERATOR" hostile "$OUT/hostile.d88" "$hostile_bytes" || die "the generator failed"
    "$GENERATOR" staggered "$OUT/staggered.d88" "$hostile_bytes" || die "the generator failed"
    "$GENERATOR" interleaved "$OUT/interleaved.d88" "$hostile_bytes" || die "the generator failed"
fi

fresh() {
    rm -rf "$1" && mkdir -p "$1"
}

# Names and contents of every file in a folder, leftovers included.
digest() {
    (cd "$1" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum) |
        sha256sum | cut -c1-16
}

# Names and lengths of every file in a folder, one "NAME<TAB>LENGTH" a line.
listing() {
    (cd "$1" && find . -type f -printf '%P\t%s\n' | LC_ALL=C sort)
}

if [ -n "$compare_speed" ]; then
    source "$ROOT/bench/compare_speed.sh"
    compare_speed_run
    exit 0
fi

declare -A files bytes digests stdouts rss medians cpus compared compared_show
declare -A finished_in

# Notes the reference output of KEY in the digest list.
note_digests() {
    local key=$1 size
    size=$(stat -c %s "$2")
    printf '%s %s bytes: %s files, digest %s, stdout %s\n' "$key" "$size" \
        "${files[$key]}" "${digests[$key]}" "${stdouts[$key]}" >>"$OUT/digests.txt"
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
    outputs_of "$name"
    note_digests "$name" "$image"
}

outputs_of() {  # outputs_of KEY: what the reference run into OUT/KEY.ref wrote
    local key=$1
    files[$key]=$(find "$OUT/$key.ref" -type f | wc -l)
    bytes[$key]=$(find "$OUT/$key.ref" -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }')
    digests[$key]=$(digest "$OUT/$key.ref")
    stdouts[$key]=$(sha256sum <"$OUT/$key.stdout" | cut -c1-16)
}

# With --compare: one run of the other binary on IMAGE within SECONDS, its files and
# standard output held to trelk's reference run of KEY.
compare_run() {  # compare_run KEY IMAGE SECONDS
    local key=$1 image=$2 seconds=$3 status=0 work=$OUT/$1.cmp
    compare_show_run "$@"
    [ -n "$compare" ] || return 0
    fresh "$work"
    (cd "$work" && timeout "$seconds" "$compare" "$image" >"$OUT/$key.cmp.stdout") || status=$?
    if [ "$status" -eq 124 ]; then
        compared[$key]="timeout after $seconds s"
    elif [ -z "${digests[$key]:-}" ]; then
        compared[$key]="no reference (trelk timed out)"
    elif [ "$status" -ne 0 ]; then
        compared[$key]="DIFFERS (status $status)"
    elif [ "$(digest "$work")" = "${digests[$key]}" ] &&
        [ "$(sha256sum <"$OUT/$key.cmp.stdout" | cut -c1-16)" = "${stdouts[$key]}" ]; then
        compared[$key]=same
    else
        compared[$key]="DIFFERS"
    fi
    rm -rf "$work"
    printf 'compare %s: %s\n' "$key" "${compared[$key]}" >>"$OUT/digests.txt"
    echo "$key: $compare_name ${compared[$key]}"
}

# With --compare-show: both trelk-shows' reports of IMAGE, each within SECONDS.
compare_show_run() {  # compare_show_run KEY IMAGE SECONDS
    local key=$1 image=$2 seconds=$3 ours theirs
    [ -n "$compare_show" ] || return 0
    if ours=$(timeout "$seconds" "$OUT/trelk-show" --brief --json "$image" | sha256sum) &&
        theirs=$(timeout "$seconds" "$compare_show" --brief --json "$image" | sha256sum); then
        [ "$ours" = "$theirs" ] && compared_show[$key]=same || compared_show[$key]=DIFFERS
    else
        compared_show[$key]="timeout or failure within $seconds s"
    fi
    printf 'compare-show %s: %s\n' "$key" "${compared_show[$key]}" >>"$OUT/digests.txt"
    echo "$key: $compare_show_name ${compared_show[$key]}"
}

peak_rss() {
    local name=$1 image=$2
    fresh "$OUT/$name.rss"
    (cd "$OUT/$name.rss" && /usr/bin/time -v -o "$OUT/$name.time" "$TRELK" "$image" >/dev/null) ||
        die "trelk failed on $image under /usr/bin/time"
    rss[$name]=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' \
        "$OUT/$name.time")
}

csv_field() {  # csv_field CSV COMMAND-NAME COLUMN: 4 median, 5 user, 6 system
    awk -F, -v n="$2" -v c="$3" '$1 == n { print $c }' "$1"
}

median() {  # median CSV COMMAND-NAME
    csv_field "$1" "$2" 4
}

cpu() {  # cpu CSV COMMAND-NAME: mean user + system time
    awk -v u="$(csv_field "$1" "$2" 5)" -v s="$(csv_field "$1" "$2" 6)" 'BEGIN { print u + s }'
}

q() {
    printf '%q' "$1"
}

# The last timed run of trelk must have written what the reference run wrote.
check_same() {  # check_same NAME [FOLDER]
    local name=$1 folder=${2:-$RUNS/$1.run}
    [ "$(digest "$folder")" = "${digests[$name]}" ] ||
        die "trelk wrote something else in a timed run on $name than in its reference run"
}

time_image() {  # time_image NAME IMAGE RUNS...
    local name=$1 image=$2
    shift 2
    local work=$RUNS/$name.run
    hyperfine --style basic "$@" \
        --prepare "rm -rf $(q "$work") && mkdir $(q "$work")" \
        --export-csv "$OUT/$name.csv" --export-json "$OUT/$name.json" \
        -n "trelk $name" "cd $(q "$work") && $(q "$TRELK") $(q "$image")"
    medians[$name]=$(median "$OUT/$name.csv" "trelk $name")
    cpus[$name]=$(cpu "$OUT/$name.csv" "trelk $name")
    check_same "$name"
}

echo "== (a) realistic image: $disks disks"
image=$OUT/realistic.d88
reference_run realistic "$image"
$finished || die "trelk did not finish the realistic image in $limit s"
compare_run realistic "$image" "$limit"
listing "$OUT/realistic.ref" >"$OUT/realistic.manifest"
cp "$FLOOR" "$OUT/bench-floor"
work=$OUT/realistic.run copied=$OUT/realistic.cp floored=$OUT/realistic.floor
hyperfine --style basic "${realistic_runs[@]}" \
    --prepare "rm -rf $(q "$copied") && mkdir $(q "$copied")" \
    --prepare "rm -rf $(q "$floored") && mkdir $(q "$floored")" \
    --prepare "rm -rf $(q "$work") && mkdir $(q "$work")" \
    --export-csv "$OUT/realistic.csv" \
    -n "cat + cp" "cat $(q "$image") > /dev/null && cp -r $(q "$OUT/realistic.ref")/. $(q "$copied")/" \
    -n bench-floor "cd $(q "$floored") && $(q "$OUT/bench-floor") $(q "$image") $(q "$OUT/realistic.manifest")" \
    -n "trelk realistic" "cd $(q "$work") && $(q "$TRELK") $(q "$image")"
for name in "cat + cp" bench-floor "trelk realistic"; do
    medians[$name]=$(median "$OUT/realistic.csv" "$name")
    cpus[$name]=$(cpu "$OUT/realistic.csv" "$name")
done
check_same realistic "$OUT/realistic.run"
[ "$(listing "$floored")" = "$(cat "$OUT/realistic.manifest")" ] ||
    die "bench-floor did not write the files of trelk's run with their lengths"
peak_rss realistic "$image"
show_measure realistic "$image" 2
sums_images

echo "== (a2) ordinary image: 64 disks, five or six music blocks a disk"
image=$OUT/ordinary.d88
reference_run ordinary "$image"
$finished || die "trelk did not finish the ordinary image in $limit s"
compare_run ordinary "$image" "$limit"
listing "$OUT/ordinary.ref" >"$OUT/ordinary.manifest"
work=$OUT/ordinary.run floored=$OUT/ordinary.floor
hyperfine --style basic "${realistic_runs[@]}" \
    --prepare "rm -rf $(q "$floored") && mkdir $(q "$floored")" \
    --prepare "rm -rf $(q "$work") && mkdir $(q "$work")" \
    --export-csv "$OUT/ordinary.csv" \
    -n "bench-floor ordinary" "cd $(q "$floored") && $(q "$OUT/bench-floor") $(q "$image") $(q "$OUT/ordinary.manifest")" \
    -n "trelk ordinary" "cd $(q "$work") && $(q "$TRELK") $(q "$image")"
for name in "bench-floor ordinary" "trelk ordinary"; do
    medians[$name]=$(median "$OUT/ordinary.csv" "$name")
    cpus[$name]=$(cpu "$OUT/ordinary.csv" "$name")
done
check_same ordinary "$OUT/ordinary.run"
[ "$(listing "$floored")" = "$(cat "$OUT/ordinary.manifest")" ] ||
    die "bench-floor did not write the files of trelk's run with their lengths"
peak_rss ordinary "$image"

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
    compare_run "$name" "$OUT/$name.d88" "$limit"
    show_measure "$name" "$OUT/$name.d88" 2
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
    exit-steps) echo "5,120 walks into one run at 5,120 steps, ended at steps all different; step 65,534" ;;
    exit-steps-full) echo "exit-steps behind a head with a header every 4 bytes, walked by disk 0 first" ;;
    ladder) echo "10,000 rungs, each handing over to the middle of the next; every walk crosses many" ;;
    join-past) echo "5,120 starts spread over one run, each one record past a record walked before" ;;
    overlap-4) echo "eight chains woven 4 bytes apart: a header at every fourth byte" ;;
    all-counts) echo "eight woven chains, every count along a chain different; late walks ended late" ;;
    shifted-164) echo "realistic disks of 164 tracks, some track entries pointing into sector data" ;;
    clustered-origins) echo "5,120 walks whose origins fill one unseeded probe run; counts asking absent ones" ;;
    clustered-starts) echo "5,120 track starts whose keys fill one probe run of an unseeded table" ;;
    scattered-reads) echo "each disk's sectors spread over more blocks than the cache holds" ;;
    listing-straddle) echo "10,496 tracks on one chain of headers straddling 16 KiB blocks, all joining at step 0" ;;
    listing-pairs) echo "listing-straddle with IDs in pairs: 64 duplicate-ID notes a track" ;;
    listing-grid) echo "10,496 walks of 128 records each on 1,024 chains of 16 KiB records side by side" ;;
    short-walks) echo "tracks settled at the plan's short-walk limit and one record past it, far apart" ;;
    overlapping-disks) echo "16 disks whose size fields make each reach over nearly the whole file, 16 going back" ;;
    cache-tables) echo "plan checks that grow the cache to 2 MiB, then 92,160 waits in the tables, 64 merges" ;;
    duplicate-ids) echo "10,496 tracks with 64 duplicate IDs each, none shared by the next (216 KB below 4 MiB)" ;;
    esac
}

declare -A fam_bytes fam_time fam_cpu fam_runs fam_rss fam_out

# A family's image at one size: one untimed run under GNU time and the time limit (the
# reference output and the peak memory), then hyperfine unless that run was slow.
run_family() {  # run_family FAMILY MIB
    local family=$1 mib=$2 key=$1.$2 status=0 secs started user system
    local image=$OUT/$key.d88 work=$OUT/$key.ref
    "$GENERATOR" "$family" "$image" $((mib << 20)) >/dev/null ||
        die "the generator failed on $family at $mib MiB"
    fam_bytes[$key]=$(size "$image")
    fresh "$work"
    started=$(date +%s%N)
    (cd "$work" && /usr/bin/time -f '%M %U %S' -o "$OUT/$key.time" \
        timeout "$family_limit" "$TRELK" "$image" >"$OUT/$key.stdout") || status=$?
    secs=$(awk -v a="$started" -v b="$(date +%s%N)" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
    if [ "$status" -eq 124 ]; then
        fam_time[$key]=timeout fam_cpu[$key]=- fam_runs[$key]=1 fam_rss[$key]=- fam_out[$key]=timeout
        echo "$key: timeout after $family_limit s"
        compare_run "$key" "$image" "$family_limit"
        show_measure "$key" "$image" "$mib"
        rm -f "$image"
        return
    fi
    [ "$status" -eq 0 ] || die "trelk ended with status $status on $image"
    read -r "fam_rss[$key]" user system < <(tail -n 1 "$OUT/$key.time")
    outputs_of "$key"
    note_digests "$key" "$image"
    fam_out[$key]="${files[$key]} files, digest ${digests[$key]}, stdout ${stdouts[$key]}"
    if $smoke || awk -v s="$secs" 'BEGIN { exit !(s > 10) }'; then
        fam_time[$key]=$secs fam_runs[$key]=1
        fam_cpu[$key]=$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')
        echo "$key: one run, $secs s"
    else
        local runs=(--warmup 1 --min-runs 5 --max-runs 10)
        [ "$mib" -le 8 ] || runs=(--runs 3)
        time_image "$key" "$image" "${runs[@]}"
        fam_time[$key]=${medians[$key]} fam_cpu[$key]=${cpus[$key]}
        fam_runs[$key]=$(tr -d ' \n' <"$OUT/$key.json" | grep -o '"exit_codes":\[[^]]*\]' |
            tr -cd ',' | wc -c | awk '{ print $1 + 1 }')
    fi
    compare_run "$key" "$image" "$family_limit"
    show_measure "$key" "$image" "$mib"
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

# Each bound by name: "  [NAME met]" or "  [NAME MISSED]".
bounds() {  # bounds NAME CONDITION [NAME CONDITION...]
    $smoke && return
    while [ $# -ge 2 ]; do
        if awk "BEGIN { exit !($2) }"; then printf '  [%s met]' "$1"; else printf '  [%s MISSED]' "$1"; fi
        shift 2
    done
}

# Peak memory target: 8 MB = 8,000,000 bytes; GNU time reports KiB.
memory_met() {
    echo "$1 * 1024 <= 8000000"
}

compared_as() {  # compared_as KEY: ", BINARY: RESULT" with --compare or --compare-show
    [ -n "$compare" ] && [ -n "${compared[$1]:-}" ] && printf ', %s: %s' "$compare_name" "${compared[$1]}"
    [ -n "$compare_show" ] && [ -n "${compared_show[$1]:-}" ] &&
        printf ', %s: %s' "$compare_show_name" "${compared_show[$1]}"
    return 0
}

echo
echo "== results$($smoke && echo " (smoke run: sizes reduced, figures not meaningful)")"
printf 'machine: %s cores; tree %s; image/ and tool/ %s; trelk binary %s\n' "$(nproc)" \
    "$(git -C "$ROOT" describe --always --dirty 2>/dev/null || echo unknown)" \
    "$(find "$ROOT/image" "$ROOT/tool" -type f -print0 | LC_ALL=C sort -z | xargs -0 cat |
        sha256sum | cut -c1-16)" \
    "$(sha256sum <"$TRELK" | cut -c1-16)"
echo "targets: peak RSS <= 8,000,000 bytes (7,812 KiB) on every image; families < 0.05 s at"
echo "2 MiB, < 1 s at 8 and 32 MiB, < 0.5 s at 64 MiB (median wall time, output on $RUNS);"
echo "hostile images < 0.05 s; realistic <= 1.3 x bench-floor; ordinary <= 1.2 x its CPU"
ratio() {
    awk -v t="$1" -v f="$2" 'BEGIN { printf "%.2f", t / f }'
}
wall_ratio=$(ratio "${medians[trelk realistic]}" "${medians[bench-floor]}")
cpu_ratio=$(ratio "${cpus[trelk realistic]}" "${cpus[bench-floor]}")
printf '(a) realistic, %s disks, %s bytes\n' "$disks" "$(size "$OUT/realistic.d88")"
printf '    %-18s %12s %16s\n' "" "median wall" "mean user+sys"
for name in "cat + cp" bench-floor "trelk realistic"; do
    printf '    %-18s %12s %16s\n' "$name" "$(seconds "${medians[$name]}")" "$(seconds "${cpus[$name]}")"
done
printf '    trelk / bench-floor   wall %s%s, CPU %s%s\n' "$wall_ratio" "$(verdict "$wall_ratio <= 1.3")" \
    "$cpu_ratio" "$(verdict "$cpu_ratio <= 1.3")"
printf '    trelk / cat + cp      wall %s, CPU %s\n' \
    "$(ratio "${medians[trelk realistic]}" "${medians[cat + cp]}")" \
    "$(ratio "${cpus[trelk realistic]}" "${cpus[cat + cp]}")"
printf '    peak RSS           %s KiB%s\n' "${rss[realistic]}" "$(verdict "$(memory_met "${rss[realistic]}")")"
printf '    output             %s files, %s bytes, digest %s, stdout %s%s\n' \
    "${files[realistic]}" "${bytes[realistic]}" "${digests[realistic]}" "${stdouts[realistic]}" \
    "$(compared_as realistic)"
wall_ratio=$(ratio "${medians[trelk ordinary]}" "${medians[bench-floor ordinary]}")
cpu_ratio=$(ratio "${cpus[trelk ordinary]}" "${cpus[bench-floor ordinary]}")
printf '(a2) ordinary, 64 disks of 2D, five or six music blocks a disk, %s bytes\n' \
    "$(size "$OUT/ordinary.d88")"
printf '    %-18s %12s %16s\n' "" "median wall" "mean user+sys"
for name in "bench-floor ordinary" "trelk ordinary"; do
    printf '    %-18s %12s %16s\n' "${name% ordinary}" "$(seconds "${medians[$name]}")" \
        "$(seconds "${cpus[$name]}")"
done
printf '    trelk / bench-floor   wall %s, CPU %s%s\n' "$wall_ratio" "$cpu_ratio" \
    "$(verdict "$cpu_ratio <= 1.2")"
printf '    peak RSS           %s KiB%s\n' "${rss[ordinary]}" "$(verdict "$(memory_met "${rss[ordinary]}")")"
printf '    output             %s files, %s bytes, digest %s, stdout %s%s\n' \
    "${files[ordinary]}" "${bytes[ordinary]}" "${digests[ordinary]}" "${stdouts[ordinary]}" \
    "$(compared_as ordinary)"
for name in hostile staggered interleaved; do
    case $name in
    hostile) what="(b)  hostile, every track starts at the same record" ;;
    staggered) what="(b2) staggered, track t starts t records into the same walk" ;;
    interleaved) what="(b3) interleaved, odd tracks on a second chain through the same bytes" ;;
    esac
    printf '%s, %s bytes\n' "$what" "$(size "$OUT/$name.d88")"
    if [ -z "${finished_in[$name]:-}" ]; then
        printf '    did not finish within %s s%s%s\n' "$limit" "$(verdict 0)" "$(compared_as "$name")"
        continue
    fi
    printf '    trelk median       %s (CPU %s)%s\n' "$(seconds "${medians[$name]}")" \
        "$(seconds "${cpus[$name]}")" "$(verdict "${medians[$name]} < 0.05")"
    printf '    peak RSS           %s KiB%s\n' "${rss[$name]}" "$(verdict "$(memory_met "${rss[$name]}")")"
    printf '    output             %s files, %s bytes, digest %s, stdout %s%s\n' \
        "${files[$name]}" "${bytes[$name]}" "${digests[$name]}" "${stdouts[$name]}" \
        "$(compared_as "$name")"
done

echo
echo "== families: size -> median time, CPU time and peak memory (at most $family_limit s a run)"
for family in $families; do
    echo "$family: $(family_what "$family")"
    printf '    %4s %10s %10s %10s %4s %10s  %s\n' MiB bytes median CPU runs "peak RSS" output
    for mib in "${sizes_mib[@]}"; do
        key=$family.$mib
        if [ "${fam_time[$key]}" = timeout ]; then
            t="> $family_limit s" c=-
        else
            t=$(seconds "${fam_time[$key]}") c=$(seconds "${fam_cpu[$key]}")
        fi
        r=${fam_rss[$key]}
        [ "$r" = - ] || r="$r KiB"
        limit_s=1
        [ "$mib" -le 2 ] && limit_s=0.05
        [ "$mib" -ge 64 ] && limit_s=0.5
        if [ "${fam_time[$key]}" = timeout ]; then
            marks="$(bounds "time < $limit_s s" 0)$($smoke || echo "  [RSS not measured]")"
        else
            marks=$(bounds "time < $limit_s s" "${fam_time[$key]} < $limit_s" \
                "RSS <= 8 MB" "$(memory_met "${fam_rss[$key]}")")
        fi
        printf '    %4s %10s %10s %10s %4s %10s  %s%s%s\n' "$mib" "${fam_bytes[$key]}" "$t" "$c" \
            "${fam_runs[$key]}" "$r" "${fam_out[$key]}" "$(compared_as "$key")" "$marks"
    done
done

show_report
sums_report

differing=0
if [ -n "$compare" ]; then
    for key in "${!compared[@]}"; do
        [[ ${compared[$key]} != DIFFERS* ]] || differing=$((differing + 1))
    done
    echo
    echo "== compared with $compare_name: ${#compared[@]} images, $differing with other output"
fi
if [ -n "$compare_show" ]; then
    shown=0
    for key in "${!compared_show[@]}"; do
        [[ ${compared_show[$key]} != DIFFERS* ]] || shown=$((shown + 1))
    done
    echo "== compared with $compare_show_name: ${#compared_show[@]} images, $shown with another report"
    differing=$((differing + shown))
fi
[ "$differing" -eq 0 ] || die "$differing outputs differ from the other binaries'"
