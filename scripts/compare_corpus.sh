#!/usr/bin/env bash
# Runs one corpus through two builds of the tool and fails when any output differs: every
# program stream and VOB of the fixture folder is demultiplexed and its frames listed, and
# elementary streams of the folder are multiplexed with each preset.
# Usage: scripts/compare_corpus.sh OLD_QELPS NEW_QELPS [FIXTURE_DIR]
set -euo pipefail
old=$1 new=$2
fixtures=$(cd "${3:-${QELPS_FIXTURE_DIR:-.fixtures}}" && pwd)
old=$(realpath "$old") new=$(realpath "$new")
work=$(mktemp -d)
[ -n "${KEEP_CORPUS:-}" ] || trap 'rm -rf "$work"' EXIT

run() {  # run NAME ARGS...: both tools, each in its own folder $work/{old,new}/NAME
  local name=$1; shift
  for side in old new; do
    local tool=${!side} out="$work/$side/$name"
    mkdir -p "$out"
    (cd "$out" && "$tool" -q "${@//$out}" >stdout.txt 2>stderr.txt; echo "rc $?" >>stdout.txt) || true
  done
}

for f in "$fixtures"/*.vob "$fixtures"/*.mpg; do
  [ -f "$f" ] || continue
  b=$(basename "$f")
  run "demux-$b" demux -o es "$f"
  run "frames-$b" frames "$f"
done

# Audio with foreign bytes in the middle, for the parsers' resynchronisation.
damaged="$work/damaged"
mkdir -p "$damaged"
for f in dvd_5s8.ac3 audio_48k.dts dvd_5s8.mp2; do
  { head -c 20000 "$fixtures/$f"; head -c 333 "$fixtures/tool_video.m2v"; tail -c +20001 "$fixtures/$f"; } \
    >"$damaged/$f"
done

mux_inputs=(
  "m2v:$fixtures/dvd_6s_pal_gop15_open.m2v ac3:$damaged/dvd_5s8.ac3 dts:$damaged/audio_48k.dts mpa:$damaged/dvd_5s8.mp2"
  "m2v:$fixtures/tool_video.m2v mpa:$fixtures/tool_audio.mp2"
  "m2v:$fixtures/tool_video.m2v ac3:$fixtures/tool_audio.ac3"
  "m2v:$fixtures/dvd_6s_pal_gop15_open.m2v lpcm:48000:2:16:$fixtures/dvd_5s8.lpcm ac3:$fixtures/dvd_5s8.ac3 mpa:$fixtures/dvd_5s8.mp2"
  "m2v:$fixtures/pstd_ntsc_film_pulldown.m2v dts:$fixtures/audio_48k.dts"
  "m4v:$fixtures/tool_video_bf2.m4v mpa:$fixtures/tool_audio.mp2"
  "m2v:$fixtures/mux_mpeg1_352x288.m2v mpa:$fixtures/audio_44k_128k.mp3"
)
i=0
for inputs in "${mux_inputs[@]}"; do
  i=$((i + 1))
  for preset in mpeg1 vcd mpeg2 svcd dvd dvd-nonav; do
    # shellcheck disable=SC2086
    run "mux-$i-$preset" mux -p "$preset" -o out.mpg $inputs
  done
done

for out in "$work"/new/mux-*/out.mpg; do  # the multiplexed outputs through both demultiplexers
  name=$(basename "$(dirname "$out")")
  run "remux-demux-$name" demux -o es "$out"
done

if diff -r "$work/old" "$work/new" >"$work/diff.txt"; then
  ok=$(grep -lx "rc 0" "$work"/new/*/stdout.txt | wc -l)
  echo "corpus: $(find "$work/new" -type f | wc -l) files identical, $ok of $(ls "$work/new" | wc -l) runs succeeded"
else
  head -40 "$work/diff.txt"
  echo "corpus: outputs differ" >&2
  exit 1
fi
