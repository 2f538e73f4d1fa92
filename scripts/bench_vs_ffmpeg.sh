#!/usr/bin/env bash
# End-to-end comparison: `pelmora-batch analyze` against FFmpeg's silencedetect filter
# over the same 300 five-second 48 kHz mono recordings, FFmpeg reading them all in one
# process (concat demuxer), so that neither side pays a per-file process start the
# other does not. Both run five times, alternating, after one untimed run each that
# fills the page cache; medians are compared. Goal: pelmora / ffmpeg <= 0.5.
#
# usage: scripts/bench_vs_ffmpeg.sh [BUILD_DIR]   (default: build-bench; a build made
#        with -DPELMORA_BENCH=ON, which holds pelmora-batch and make_bench_folder)
set -euo pipefail

build="${1:-build-bench}"
batch="$build/src/batch/pelmora-batch"
maker="$build/benchmarks/make_bench_folder"
count=300
runs=5
for tool in "$batch" "$maker"; do
    [[ -x "$tool" ]] || { echo "missing $tool; build with -DPELMORA_BENCH=ON first" >&2; exit 2; }
done
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
folder="$work/recordings"
"$maker" "$folder" "$count"

list="$work/list.ffconcat"
{
    echo "ffconcat version 1.0"
    for ((i = 1; i <= count; i++)); do echo "file '$folder/$i.wav'"; done
} >"$list"

run_pelmora() { "$batch" analyze "$folder" >"$work/pelmora.out"; }
run_ffmpeg() {
    ffmpeg -hide_banner -nostats -f concat -safe 0 -i "$list" \
        -af silencedetect=noise=-40dB:d=0.3 -f null - 2>"$work/ffmpeg.err"
}

# Untimed runs: fill the page cache and check that both really read every file.
run_pelmora
run_ffmpeg
lines=$(wc -l <"$work/pelmora.out")
errors=$(grep -c '"error"' "$work/pelmora.out" || true)
[[ "$lines" -eq "$count" && "$errors" -eq 0 ]] || { echo "pelmora-batch gave $lines lines, $errors errors" >&2; exit 1; }
grep -q 'silence_end' "$work/ffmpeg.err" || { echo "ffmpeg found no silence; check its output" >&2; exit 1; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

if command -v hyperfine >/dev/null; then
    hyperfine --warmup 1 --runs "$runs" --export-csv "$work/times.csv" \
        -n pelmora "$(printf '%q analyze %q' "$batch" "$folder")" \
        -n ffmpeg "$(printf 'ffmpeg -hide_banner -nostats -f concat -safe 0 -i %q -af silencedetect=noise=-40dB:d=0.3 -f null -' "$list")" >&2
    pelmora=$(awk -F, '$1 == "pelmora" { print $4 }' "$work/times.csv")
    ffmpeg=$(awk -F, '$1 == "ffmpeg" { print $4 }' "$work/times.csv")
else
    seconds() {
        local t0 t1
        t0=$(date +%s.%N)
        "$@"
        t1=$(date +%s.%N)
        awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }'
    }
    : >"$work/pelmora.times"
    : >"$work/ffmpeg.times"
    # Alternating, so that other load on the machine weighs on both sides alike.
    for ((r = 1; r <= runs; r++)); do
        seconds run_pelmora >>"$work/pelmora.times"
        seconds run_ffmpeg >>"$work/ffmpeg.times"
    done
    pelmora=$(median <"$work/pelmora.times")
    ffmpeg=$(median <"$work/ffmpeg.times")
fi

awk -v p="$pelmora" -v f="$ffmpeg" -v n="$count" -v r="$runs" 'BEGIN {
    printf "%d recordings of 5 s at 48 kHz mono, median of %d runs\n", n, r
    printf "pelmora-batch analyze   %8.3f s\n", p
    printf "ffmpeg silencedetect    %8.3f s\n", f
    printf "ratio pelmora/ffmpeg    %8.3f   (goal <= 0.5)\n", p / f
}'
