#!/usr/bin/env bash
# Measures the room-tone search on realistic folders: twelve takes of sentences spoken by
# espeak-ng, each with 0.3 s of room before and 1.5 s after, mixed into sox's pink,
# brown or white noise at -65, -55 and -45 dBFS RMS, at 8 and 48 kHz. For every folder,
# pelmora-room-tone-check puts a click, knock, breath or cough after every third
# sentence and asks for room tone after OUT on every take: how many found a section, how
# many within 6 dB of their own room, and whether any of those sounds was ever taken.
# Installs espeak-ng and sox when missing; the project itself needs neither.
#
#   bash scripts/measure_room_tone.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

missing=()
for p in espeak-ng sox; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
cmake --build "$build" --target pelmora-room-tone-check >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sentences=(
  "Twelve zebras zap the quiet fox."
  "Eighteen people arrived at the station before noon."
  "Please shut the back door."
  "Five frozen fish fell off the shelf."
  "Keep the lights off tonight."
  "She sells sea shells by the shore."
  "Take the next left after the bridge."
  "It was a long and difficult trip."
  "Fourteen thousand feet of rope."
  "Help me move this heavy desk."
  "Nobody knew what had happened."
  "Open the window, please."
)
i=0
mkdir -p "$work/speech"
for s in "${sentences[@]}"; do
  i=$((i + 1))
  espeak-ng -v en -w "$work/raw.wav" "$s"
  sox "$work/raw.wav" -b 16 "$work/speech/$i.wav" pad 0.3 1.5
done

folders=()
for rate in 8000 48000; do
  for colour in pinknoise brownnoise whitenoise; do
    # The noise's own RMS at full volume, to scale it to each level.
    sox -n -r "$rate" -c 1 -b 16 "$work/cal.wav" synth 10 "$colour" vol 0.1
    rms=$(sox "$work/cal.wav" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
    for db in -65 -55 -45; do
      dir="$work/$rate-$colour$db"
      mkdir -p "$dir"
      vol=$(echo "0.1 * e(l(10) * $db / 20) / $rms" | bc -l)
      for f in "$work"/speech/*.wav; do
        sox "$f" -r "$rate" -b 16 "$work/take.wav"
        len=$(soxi -D "$work/take.wav")
        sox -n -r "$rate" -c 1 -b 16 "$work/bed.wav" synth "$len" "$colour" vol "$vol"
        sox -m "$work/take.wav" "$work/bed.wav" -b 16 "$dir/$(basename "$f")"
      done
      folders+=("$dir")
    done
  done
done
"$build/tools/pelmora-room-tone-check" "${folders[@]}" | sed "s|$work/||"
