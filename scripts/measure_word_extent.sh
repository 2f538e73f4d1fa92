#!/usr/bin/env bash
# Measures, on real recorded and synthesised speech, how often the detected sentence
# cuts a word (some 10 ms within 26 dB of the loudest lies more than 50 ms outside
# [IN, OUT)) and how much quiet it keeps after the last audible 10 ms (median and 95th
# percentile), with the word-safe refinement at margin 0 beside the bare detection at
# the old +150 ms (and the other two pairings), on:
#   - the voice prompts that Debian's alsa-utils installs (/usr/share/sounds/alsa), as
#     recorded and mixed into pink and brown noise;
#   - sentences spoken by espeak-ng in English, French, Spanish and German at 22,050 Hz,
#     padded with 0.6 s each side: clean (digital silence), in pink noise and in brown
#     noise, and the English set copied to 44.1 kHz stereo as well.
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

# mix IN OUT COLOUR VOLUME: IN under a bed of sox's COLOUR noise of its length.
mix() {
  local rate ch len
  rate=$(soxi -r "$1"); ch=$(soxi -c "$1"); len=$(soxi -D "$1")
  sox -n -r "$rate" -c "$ch" -b 16 "$work/bed.wav" synth "$len" "$3" vol "$4"
  sox -m "$1" "$work/bed.wav" -b 16 "$2"
}

mkdir -p "$work/alsa" "$work/alsa-pink" "$work/alsa-brown"
for f in /usr/share/sounds/alsa/*.wav; do
  n=$(basename "$f")
  [ "$n" = Noise.wav ] && continue
  cp "$f" "$work/alsa/$n"
  mix "$f" "$work/alsa-pink/$n" pinknoise 0.01
  mix "$f" "$work/alsa-brown/$n" brownnoise 0.005
done

en=(
  "Twelve zebras zap the quiet fox."
  "Eighteen people arrived at the station before noon."
  "Please shut the back door."
  "Five frozen fish fell off the shelf."
  "Keep the lights off tonight."
  "She sells sea shells by the shore."
  "Take the next left after the bridge."
  "It was a long and difficult trip."
  "Stop."
  "Fourteen thousand feet of rope."
  "Help me move this heavy desk."
  "Open the window, please."
)
fr=(
  "Les enfants jouent dans le jardin."
  "Il fait froid ce matin."
  "Nous partirons demain à six heures."
  "Ferme la porte, s'il te plaît."
  "Le train arrive en gare."
  "Elle a acheté du pain et des fruits."
  "Combien de temps faut-il attendre?"
  "Je ne sais pas."
)
es=(
  "Los niños juegan en el parque."
  "Hace mucho calor hoy."
  "Mañana salimos a las seis."
  "Cierra la puerta, por favor."
  "El tren llega a la estación."
  "Compró pan y frutas en el mercado."
  "¿Cuánto tiempo tenemos que esperar?"
  "No lo sé."
)
de=(
  "Die Kinder spielen im Garten."
  "Heute ist es sehr kalt."
  "Wir fahren morgen um sechs Uhr."
  "Mach bitte die Tür zu."
  "Der Zug kommt gleich an."
  "Sie kaufte Brot und Obst."
  "Wie lange müssen wir warten?"
  "Ich weiß es nicht."
)
speak() { # LANG VOICE SENTENCES...
  local lang=$1 voice=$2 i=0
  shift 2
  mkdir -p "$work/$lang" "$work/$lang-pink" "$work/$lang-brown"
  for s in "$@"; do
    i=$((i + 1))
    espeak-ng -v "$voice" -w "$work/raw.wav" "$s"
    sox "$work/raw.wav" -b 16 "$work/$lang/$i.wav" pad 0.6 0.6
    mix "$work/$lang/$i.wav" "$work/$lang-pink/$i.wav" pinknoise 0.01
    mix "$work/$lang/$i.wav" "$work/$lang-brown/$i.wav" brownnoise 0.005
  done
}
speak en en "${en[@]}"
speak fr fr "${fr[@]}"
speak es es "${es[@]}"
speak de de "${de[@]}"
mkdir -p "$work/en-44k-stereo"
for f in "$work"/en-pink/*.wav; do sox "$f" -r 44100 -c 2 -b 16 "$work/en-44k-stereo/$(basename "$f")"; done

for set in alsa alsa-pink alsa-brown en en-pink en-brown fr fr-pink fr-brown es es-pink es-brown de de-pink \
  de-brown en-44k-stereo; do
  echo "== $set =="
  "$build/tools/pelmora-word-extent" --margins 0,150 "$work/$set" | tail -n +2
done
