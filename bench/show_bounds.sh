# Sourced by bench/run.sh once trelk-show is built: times trelk-show's full listing, as
# text and as --json, and its map, as text and as --svg, output to /dev/null, on the realistic and hostile images and on
# every family's image at 2 and 64 MiB, one run each under GNU time and the family time
# limit. Target: at most 2 s and 16 MB (16,000,000 bytes, 15,625 KiB) of peak resident
# memory each. Like the rest, it fails only when a run fails, never on a figure.
declare -A show_wall show_rss
show_keys=()
show_modes=(text json map svg)
SHOW_TIMED=
if [ -x "$ROOT/build/show/trelk-show" ]; then
    cp "$ROOT/build/show/trelk-show" "$OUT/trelk-show-timed"
    SHOW_TIMED=$OUT/trelk-show-timed
fi

show_measure() {  # show_measure KEY IMAGE MIB: only at 2 and 64 MiB
    local key=$1 image=$2 mib=$3 mode status wall kib
    [ -n "$SHOW_TIMED" ] || return 0
    [ "$mib" = 2 ] || [ "$mib" = 64 ] || return 0
    show_keys+=("$key")
    for mode in "${show_modes[@]}"; do
        local args=()
        [ "$mode" = text ] || args=("--$mode")
        status=0
        /usr/bin/time -f '%e %M' -o "$OUT/$key.show-$mode.time" \
            timeout "$family_limit" "$SHOW_TIMED" "${args[@]}" "$image" >/dev/null || status=$?
        if [ "$status" -eq 124 ]; then
            show_wall[$key.$mode]=timeout show_rss[$key.$mode]=-
            continue
        fi
        [ "$status" -eq 0 ] || die "trelk-show ended with status $status on $image"
        read -r wall kib < <(tail -n 1 "$OUT/$key.show-$mode.time")
        show_wall[$key.$mode]=$wall show_rss[$key.$mode]=$kib
    done
}

show_report() {
    [ -n "$SHOW_TIMED" ] || return 0
    echo
    echo "== trelk-show, whole listing to /dev/null, one run each: wall time and peak RSS"
    echo "targets: at most 2 s and 16,000,000 bytes (15,625 KiB) each: text, --json, --map, --svg"
    printf '    %-24s' image
    for mode in "${show_modes[@]}"; do
        printf ' %9s %11s' "$mode" "peak RSS"
    done
    printf '\n'
    local key mode met cells
    for key in "${show_keys[@]}"; do
        met=1 cells=
        for mode in "${show_modes[@]}"; do
            local w=${show_wall[$key.$mode]} r=${show_rss[$key.$mode]}
            if [ "$w" = timeout ]; then
                met=0
                cells+=$(printf ' %9s %11s' "> $family_limit s" -)
            else
                awk -v w="$w" -v r="$r" 'BEGIN { exit !(w <= 2 && r * 1024 <= 16000000) }' || met=0
                cells+=$(printf ' %8ss %7s KiB' "$w" "$r")
            fi
        done
        printf '    %-24s%s%s\n' "$key" "$cells" "$(verdict "$met")"
    done
}

# --sums on the images that make the most files: 16, 32 and 64 disks of planted music
# blocks (1,280 files a disk, every one a name of its own) and 393,056 bytes that make
# 92,096 files, each as --sums, --brief, the whole listing and --json, to /dev/null: the
# median of three runs' wall time, and the largest peak RSS. Targets: every run at most 2 s
# and 16 MB; --sums on the 64 planted disks within 1.5 times --brief.
declare -A sums_wall sums_rss
sums_keys=()
sums_measure() {  # sums_measure KEY IMAGE
    local key=$1 image=$2 mode status
    [ -n "$SHOW_TIMED" ] || return 0
    sums_keys+=("$key")
    for mode in sums brief text json; do
        local args=() walls=() rss=0 run wall kib
        case $mode in
        sums) args=(--sums) ;;
        brief) args=(--brief) ;;
        json) args=(--json) ;;
        esac
        for run in 1 2 3; do
            status=0
            /usr/bin/time -f '%e %M' -o "$OUT/$key.sums-$mode.time" \
                timeout "$family_limit" "$SHOW_TIMED" "${args[@]}" "$image" >/dev/null 2>&1 ||
                status=$?
            [ "$status" -ne 124 ] || { walls=(timeout); break; }
            [ "$status" -eq 0 ] || die "trelk-show ended with status $status on $image"
            read -r wall kib < <(tail -n 1 "$OUT/$key.sums-$mode.time")
            walls+=("$wall")
            [ "$kib" -le "$rss" ] || rss=$kib
        done
        if [ "${walls[0]}" = timeout ]; then
            sums_wall[$key.$mode]=timeout sums_rss[$key.$mode]=-
        else
            sums_wall[$key.$mode]=$(printf '%s\n' "${walls[@]}" | sort -g | sed -n 2p)
            sums_rss[$key.$mode]=$rss
        fi
    done
}

sums_images() {
    [ -n "$SHOW_TIMED" ] || return 0
    local disks
    for disks in 16 32 64; do
        $smoke && [ "$disks" -ne 16 ] && continue
        "$GENERATOR" planted "$OUT/planted-$disks.d88" "$disks" >/dev/null ||
            die "the generator failed on planted $disks"
        echo "== trelk-show --sums: $disks planted disks"
        sums_measure "planted-$disks" "$OUT/planted-$disks.d88"
        rm -f "$OUT/planted-$disks.d88"
    done
    "$GENERATOR" many-files "$OUT/many-files.d88" >/dev/null || die "the generator failed on many-files"
    echo "== trelk-show --sums: 92,096 files from 393,056 bytes"
    sums_measure many-files "$OUT/many-files.d88"
    rm -f "$OUT/many-files.d88"
}

sums_report() {
    [ -n "$SHOW_TIMED" ] || return 0
    echo
    echo "== trelk-show --sums on the images of most files: median wall time of 3 runs, peak RSS"
    echo "targets: at most 2 s and 16,000,000 bytes each; --sums on planted-64 <= 1.5 x --brief"
    printf '    %-14s' image
    local mode key met cells w r
    for mode in sums brief text json; do
        printf ' %8s %10s' "--$mode" "peak RSS"
    done
    echo
    for key in "${sums_keys[@]}"; do
        met=1 cells=
        for mode in sums brief text json; do
            w=${sums_wall[$key.$mode]} r=${sums_rss[$key.$mode]}
            if [ "$w" = timeout ]; then
                met=0
                cells+=$(printf ' %8s %10s' "> $family_limit" -)
            else
                awk -v w="$w" -v r="$r" 'BEGIN { exit !(w <= 2 && r * 1024 <= 16000000) }' || met=0
                cells+=$(printf ' %7ss %6s KiB' "$w" "$r")
            fi
        done
        if [ "$key" = planted-64 ] && [ "${sums_wall[$key.sums]}" != timeout ] &&
            [ "${sums_wall[$key.brief]}" != timeout ]; then
            local ratio
            ratio=$(awk -v s="${sums_wall[$key.sums]}" -v b="${sums_wall[$key.brief]}" \
                'BEGIN { printf "%.2f", s / b }')
            cells+=" --sums/--brief $ratio"
            awk -v x="$ratio" 'BEGIN { exit !(x <= 1.5) }' || met=0
        fi
        printf '    %-14s%s%s\n' "$key" "$cells" "$(verdict "$met")"
    done
}
