#!/bin/sh
# Spectrogram of the soundtrack with the scene changes marked underneath, for checking by
# eye that the music changes where the pictures do.
#   tools/assetgen/plot_soundtrack.sh <run dir> <out.png>
# The upper panel is the music (both channels mixed); the lower panel holds a short burst
# at the start of bars 1, 9, 17, 25, 33, 41, 71 and 74 and at tick 65000 (the credits).
set -e
run=${1:?run dir}
out=${2:?output png}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox "$run/data/KestrelDrift.mp3" -r 44100 "$tmp/music.wav" remix 1,2
len=$(soxi -s "$tmp/music.wav")
marks=""
i=0
for sample in $(for b in 1 9 17 25 33 41 71 74; do echo $((75600 * b - 61500)); done) $((65000 * 75 - 61500)); do
  seconds=$(awk "BEGIN { printf \"%.6f\", $sample / 44100 }")
  sox -n -r 44100 -c 1 "$tmp/m$i.wav" synth 0.05 whitenoise vol 0.5 pad "$seconds"
  marks="$marks $tmp/m$i.wav"
  i=$((i + 1))
done
sox -m $marks "$tmp/marks.wav"
sox -V1 "$tmp/marks.wav" "$tmp/marks_full.wav" pad 0 10 trim 0 "${len}s"
sox -M "$tmp/music.wav" "$tmp/marks_full.wav" "$tmp/both.wav"
sox "$tmp/both.wav" -n spectrogram -x 1400 -y 300 -z 90 \
  -t "KestrelDrift; below: bars 1 9 17 25 33 41, credits (tick 65000), bars 71 and 74" -o "$out"
