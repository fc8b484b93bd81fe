# bench/run.sh --compare-speed BINARY: this build's trelk and BINARY timed in alternation on
# the realistic images, sourced by run.sh after the build (it uses run.sh's variables and
# helpers). Each pair runs both once, in turns first, each into a fresh folder on RUNS (a
# memory file system where there is one), measured by bench-measure: CPU time (user +
# system), minor page faults and peak resident memory, as GNU time gives them, to the
# microsecond. Per image: the median of the pairs' CPU-time ratios, and each build's
# medians. Bounds, set for BINARY being the release before the sweep: on the 64-disk images
# CPU time at most 1.0 times its, minor faults at most 1.2 times its, peak memory at most
# 4 MB; on the one-disk image CPU time and peak memory at most its; 8 MB on every image.

compare_speed_run() {
    local old=$OUT/compare-speed name key i first second failed=0
    cp "$compare_speed" "$old"
    pairs=${pairs:-$($smoke && echo 3 || echo 21)}
    echo "== images for --compare-speed"
    "$GENERATOR" realistic-sparse "$OUT/speed-sparse.d88" >/dev/null || die "the generator failed"
    "$GENERATOR" realistic "$OUT/speed-full.d88" >/dev/null || die "the generator failed"
    "$GENERATOR" realistic-one "$OUT/speed-one.d88" >/dev/null || die "the generator failed"
    local keys=(sparse full one)
    declare -A what=(
        [sparse]="(a2) 64 disks of 82 tracks, 5 or 6 music blocks a disk"
        [full]="(a)  64 disks of 82 tracks, 36 music blocks a disk"
        [one]="(a1) one disk of 80 tracks (16 sectors from track 9 on), 5 music blocks")
    declare -A same
    for key in "${keys[@]}"; do
        local image=$OUT/speed-$key.d88
        echo "== $key: $pairs pairs, $(basename "$compare_speed") and this build in turns"
        # One untimed run of each first: the image in the page cache, the outputs compared.
        for name in new old; do
            local bin=$TRELK
            [ $name = new ] || bin=$old
            fresh "$RUNS/speed.$name"
            "$MEASURE" "$RUNS/speed.$name" "$RUNS/speed.$name.stdout" "$bin" "$image" >/dev/null
        done
        if [ "$(digest "$RUNS/speed.new")" = "$(digest "$RUNS/speed.old")" ] &&
            cmp -s "$RUNS/speed.new.stdout" "$RUNS/speed.old.stdout"; then
            same[$key]="same files and standard output"
        else
            same[$key]="DIFFERENT files or standard output"
            failed=1
        fi
        : >"$OUT/speed-$key.runs"
        for ((i = 0; i < pairs; i++)); do
            first=new second=old
            [ $((i % 2)) -eq 0 ] || first=old second=new
            for name in $first $second; do
                local bin=$TRELK line
                [ $name = new ] || bin=$old
                fresh "$RUNS/speed.run"
                line=$("$MEASURE" "$RUNS/speed.run" "$RUNS/speed.run.stdout" "$bin" "$image")
                [ "${line##* }" = 0 ] || die "$name build ended with status ${line##* } on $image"
                echo "$i $name $line" >>"$OUT/speed-$key.runs"
            done
        done
    done
    rm -rf "$RUNS/speed.new" "$RUNS/speed.old" "$RUNS/speed.run"

    echo
    echo "== --compare-speed: this build (new) against $(basename "$compare_speed") (old), median of $pairs pairs$($smoke && echo " (smoke run: figures not meaningful)")"
    printf 'machine: %s cores; tree %s; new %s; old %s (%s)\n' "$(nproc)" \
        "$(git -C "$ROOT" describe --always --dirty 2>/dev/null || echo unknown)" \
        "$(sha256sum <"$TRELK" | cut -c1-16)" "$(sha256sum <"$old" | cut -c1-16)" "$compare_speed"
    echo "bounds (set for old = the release before the sweep): 64-disk images CPU <= 1.0 x old,"
    echo "minor faults <= 1.2 x old, peak RSS <= 4,000,000 bytes (3,906 KiB); one-disk image CPU"
    echo "<= 1.0 x old and peak RSS <= old's; peak RSS <= 8,000,000 bytes (7,812 KiB) on every image"
    for key in "${keys[@]}"; do
        printf '%s, %s bytes: %s\n' "${what[$key]}" "$(stat -c %s "$OUT/speed-$key.d88")" "${same[$key]}"
        # Per pair: the CPU-time ratio new / old. Per build: CPU, faults and RSS medians.
        awk -v key="$key" -v smoke="$smoke" '
            function median(a, n,    i, j, t) {
                for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
                return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
            }
            function mark(ok) { return smoke == "true" ? "" : ok ? "  [bound met]" : "  [bound MISSED]" }
            { cpu[$1, $2] = $3 + $4; n = $1 + 1
              if ($2 == "new") { nc[++nn] = $3 + $4; nf[nn] = $5; nr[nn] = $6 }
              else { oc[++on] = $3 + $4; of[on] = $5; or[on] = $6 } }
            END {
                for (i = 0; i < n; i++) r[i + 1] = cpu[i, "old"] > 0 ? cpu[i, "new"] / cpu[i, "old"] : 1e9
                ratio = median(r, n)
                c1 = median(nc, nn) / 1000; c0 = median(oc, on) / 1000
                f1 = median(nf, nn); f0 = median(of, on); r1 = median(nr, nn); r0 = median(or, on)
                printf "    %-5s %12s %14s %14s\n", "", "CPU (ms)", "minor faults", "peak RSS (KiB)"
                printf "    %-5s %12.2f %14d %14d\n", "old", c0, f0, r0
                printf "    %-5s %12.2f %14d %14d\n", "new", c1, f1, r1
                printf "    CPU time new/old, median of the pairs: %.3f%s\n", ratio, mark(ratio <= 1.0)
                if (key == "one") {
                    printf "    peak RSS new/old: %.3f%s\n", r1 / r0, mark(r1 <= r0)
                } else {
                    printf "    minor faults new/old: %.3f%s\n", f1 / f0, mark(f1 <= 1.2 * f0)
                    printf "    peak RSS new <= 4 MB: %d KiB%s\n", r1, mark(r1 * 1024 <= 4000000)
                }
                printf "    peak RSS new <= 8 MB: %d KiB%s\n", r1, mark(r1 * 1024 <= 8000000)
            }' "$OUT/speed-$key.runs"
    done
    rm -f "$OUT"/speed-*.d88
    [ "$failed" -eq 0 ] || die "the two builds wrote different files or standard output"
}
