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
