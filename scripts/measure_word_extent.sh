#!/usr/bin/env bash
# Measures, on real recorded and synthesised speech, how often the detected sentence
# holds every audible part of the words at several sentence margins:
#   - the voice prompts that Debian's alsa-utils installs (/usr/share/sounds/alsa);
#   - sentences spoken by espeak-ng at 22,050 Hz, padded with 0.6 s of quiet room tone
#     and copied to 44.1 kHz stereo as well.
# Installs what it needs (alsa-utils, espeak-ng, sox) when missing; the project itself
# needs none of them.
#
#   bash scripts/measure_word_extent.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

missing=()
for p in alsa-utils espeak-ng sox; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
cmake --build "$build" --target pelmora-word-extent >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/alsa" "$work/espeak" "$work/espeak-44k-stereo"
cp /usr/share/sounds/alsa/*.wav "$work/alsa/"

sentences=(
  "Twelve zebras zap the quiet fox."
  "Eighteen people arrived at the station before noon."
  "Please shut the back door."
  "Five frozen fish fell off the shelf."
  "The cat sat on the mat."
  "Keep the lights off tonight."
  "She sells sea shells by the shore."
  "Take the next left after the bridge."
  "It was a long and difficult trip."
  "Stop."
  "We will meet again in the spring."
  "Fourteen thousand feet of rope."
  "Help me move this heavy desk."
  "Nobody knew what had happened."
  "Open the window, please."
  "His voice was soft and calm."
)
i=0
for s in "${sentences[@]}"; do
  for voice in en en-us; do
    i=$((i + 1))
    espeak-ng -v "$voice" -w "$work/raw.wav" "$s"
    # Room tone: quiet pink noise under the whole take, 0.6 s of it on either side.
    len=$(soxi -D "$work/raw.wav")
    sox -n -r 22050 -c 1 -b 16 "$work/room.wav" synth "$(echo "$len + 1.2" | bc -l)" pinknoise vol 0.004
    sox "$work/raw.wav" "$work/padded.wav" pad 0.6 0.6
    sox -m "$work/padded.wav" "$work/room.wav" -b 16 "$work/espeak/$i.wav"
    sox "$work/espeak/$i.wav" -r 44100 -c 2 -b 16 "$work/espeak-44k-stereo/$i.wav"
  done
done

for set in alsa espeak espeak-44k-stereo; do
  echo "== $set =="
  "$build/tools/pelmora-word-extent" --margins 0,100,150,200 "$work/$set" | tail -n +2
done
