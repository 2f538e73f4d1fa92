#!/usr/bin/env bash
# Side-by-side comparison of `pelmora-batch convert` with SoX on the same cores:
#   1. 300 five-second 24-bit 48 kHz stereo WAV files, `convert --jobs N` against
#      `ls | xargs -P N -I{} sox {} -b 16 out/{}` (SoX dithers to 16 bits by default too).
#      Goal: pelmora faster than sox.
#   2. One 60-minute 24-bit 48 kHz stereo file, one job each. Goals: pelmora no more than
#      1.2 × sox's time, and under 64 MB resident (GNU time's maximum resident set size).
# Each side runs `runs` times, alternating, after an untimed run that fills the page
# cache; medians of the wall-clock times are compared. Copies go to a fresh folder every
# run (pelmora keeps what a folder already holds).
#
# usage: scripts/bench_convert_vs_sox.sh [BUILD_DIR] [CORES] [JOBS]
#        (defaults: build, 0-3, 4; CORES as taskset -c takes them)
set -euo pipefail

build="${1:-build}"
cores="${2:-0-3}"
jobs="${3:-4}"
runs="${RUNS:-5}"
batch="$(realpath "$build/src/batch/pelmora-batch")"
[[ -x "$batch" ]] || { echo "missing $batch; build first" >&2; exit 2; }
for tool in sox taskset; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done
time_tool=/usr/bin/time
[[ -x "$time_tool" ]] || time_tool=""

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/many" "$work/long"
echo "making 300 × 5 s and 1 × 60 min of 24-bit 48 kHz stereo…" >&2
# Speech-band noise shaped like a take: a different seed per file, so no file is the same.
sox -n -b 24 -r 48000 -c 2 "$work/seed.wav" synth 5 pinknoise vol 0.3
for i in $(seq 1 300); do
    sox "$work/seed.wav" "$work/many/$i.wav" speed 1.0$((i % 10)) trim 0 5 2>/dev/null
done
sox -n -b 24 -r 48000 -c 2 "$work/long/take.wav" synth 3600 pinknoise vol 0.3

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() {
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    echo "$t1 - $t0" | bc -l
}

pelmora_many() { rm -rf "$work/out"; taskset -c "$cores" "$batch" convert "$work/many" "$work/out" --jobs "$jobs"; }
sox_many() {
    rm -rf "$work/out"; mkdir "$work/out"
    (cd "$work/many" && ls | taskset -c "$cores" xargs -P "$jobs" -I{} sox {} -b 16 "$work/out/{}")
}
pelmora_long() { rm -rf "$work/out"; taskset -c "$cores" "$batch" convert "$work/long" "$work/out" --jobs 1; }
sox_long() { rm -rf "$work/out"; mkdir "$work/out"; taskset -c "$cores" sox "$work/long/take.wav" -b 16 "$work/out/take.wav"; }

compare() {
    local name=$1 a=$2 b=$3
    "$a" >/dev/null 2>&1
    "$b" >/dev/null 2>&1
    local ta=() tb=()
    for ((r = 0; r < runs; r++)); do
        ta+=("$(seconds "$a")")
        tb+=("$(seconds "$b")")
    done
    local ma mb
    ma=$(printf '%s\n' "${ta[@]}" | median)
    mb=$(printf '%s\n' "${tb[@]}" | median)
    printf '%s: pelmora %.3f s, sox %.3f s, pelmora/sox %.2f (median of %d, cores %s)\n' \
        "$name" "$ma" "$mb" "$(echo "$ma / $mb" | bc -l)" "$runs" "$cores"
}

compare "300 × 5 s, $jobs jobs" pelmora_many sox_many
compare "60 min, 1 job" pelmora_long sox_long
if [[ -n "$time_tool" ]]; then
    rm -rf "$work/out"
    rss=$("$time_tool" -f %M taskset -c "$cores" "$batch" convert "$work/long" "$work/out" 2>&1 >/dev/null | tail -1)
    rm -rf "$work/out"; mkdir "$work/out"
    sox_rss=$("$time_tool" -f %M taskset -c "$cores" sox "$work/long/take.wav" -b 16 "$work/out/take.wav" 2>&1 | tail -1)
    printf '60 min resident: pelmora %d MB, sox %d MB\n' "$((rss / 1024))" "$((sox_rss / 1024))"
fi
