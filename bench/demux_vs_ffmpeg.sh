#!/usr/bin/env bash
# Demultiplexing a generated DVD-like title (720x576 MPEG-2 at about 8 Mbit/s, AC-3 and MPEG-1
# Layer II audio, multiplexed by ffmpeg): callgrind instructions per input byte of the
# demultiplexer alone (bench_demux_file on the first MIB mebibytes), then `qelps demux` and
# `qelps info` beside ffmpeg (`-c copy` to the same elementary stream files, and
# `-c copy -f null`) in one hyperfine run. Prints medians and their ratios. Everything lives on
# /dev/shm, so the figures measure CPU and memory, not a disk.
#
#   bash bench/demux_vs_ffmpeg.sh [build-dir]          (default: build)
#   SECONDS_LONG=600 MIB=100 RUNS=5 bash bench/demux_vs_ffmpeg.sh   (length in s, rounded up to whole 12 s clips)
#   TITLE=path/title.vob bash bench/demux_vs_ffmpeg.sh   (measures a title made before, copied here)
set -euo pipefail

BUILD=${1:-build}
LENGTH=${SECONDS_LONG:-600}
MIB=${MIB:-100}
RUNS=${RUNS:-5}
QELPS=$BUILD/tools/qelps/qelps
DRIVER=$BUILD/bench/bench_demux_file
for tool in hyperfine ffmpeg valgrind python3 "$QELPS" "$DRIVER"; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (build with benches; bash scripts/deps.sh installs the peers)" >&2; exit 1; }
done
QELPS=$(realpath "$QELPS")
DRIVER=$(realpath "$DRIVER")

WORK=$(mktemp -d /dev/shm/qelps_demux_bench_XXXXXX)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# A clip of hard-to-compress video and its sound, each repeated to the wanted length (repeated
# elementary streams are valid streams), then multiplexed once into one DVD title, so its time
# stamps run on without a jump. 12 s hold whole GOPs and whole AC-3 and Layer II frames.
CLIP=12
COPIES=$(( (LENGTH + CLIP - 1) / CLIP ))
if [ -n "${TITLE:-}" ]; then
  cp "$TITLE" title.vob
else
ffmpeg -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 -t $CLIP -vf noise=alls=20:allf=t \
  -c:v mpeg2video -b:v 8M -maxrate 9M -bufsize 1835k -g 12 -bf 2 -f mpeg2video piece.m2v
ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=$CLIP -ac 2 -c:a ac3 -b:a 192k -f ac3 piece.ac3
ffmpeg -v error -y -f lavfi -i sine=frequency=660:sample_rate=48000:duration=$CLIP -ac 2 -c:a mp2 -b:a 192k -f mp2 piece.mp2
for ext in m2v ac3 mp2; do
  for _ in $(seq "$COPIES"); do cat piece.$ext; done > long.$ext
done
ffmpeg -v error -y -i long.m2v -i long.ac3 -i long.mp2 -map 0 -map 1 -map 2 -c copy -f dvd title.vob
rm piece.* long.*
fi
TITLE_BYTES=$(stat -c %s title.vob)
echo "title: ${TITLE:-$((COPIES * CLIP)) s}, $((TITLE_BYTES / 1000000)) MB on $(df --output=fstype . | tail -1)"
echo "cores: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg)"

# Instructions of DemuxAll and everything it calls, on the first MIB mebibytes. The pattern
# names DemuxAll alone: callgrind toggles collection at every function matching it, and the
# frame-pulling lambda's name contains "DemuxAll" as well (it would switch the count off for
# every ReceiveData).
valgrind --tool=callgrind --callgrind-out-file=cg.out --toggle-collect='(anonymous namespace)::DemuxAll(*' \
  "$DRIVER" title.vob "$MIB" > driver.txt 2> valgrind.txt
INPUT_BYTES=$(awk '/^input bytes:/ {print $3}' driver.txt)
IR=$(awk '/^summary:/ {print $2}' cg.out)
python3 -c "print(f'demultiplexer alone: {$IR / $INPUT_BYTES:.3f} instructions per input byte ({$IR} over {$INPUT_BYTES} bytes)')"

# Same outputs for both: one file per stream (`qelps demux` names them itself). Checked once
# beforehand, so both sides are seen to do the same work.
FFMPEG_FILES="ffmpeg -v error -nostdin -y -i title.vob -map 0:v:0 -c copy -f mpeg2video f/v.m2v -map 0:a:0 -c copy -f ac3 f/a.ac3 -map 0:a:1 -c copy -f mp2 f/a.mp2"
mkdir -p f && "$QELPS" -q demux -o q title.vob && eval "$FFMPEG_FILES" 2> ffmpeg-check.log
[ -s ffmpeg-check.log ] && echo "ffmpeg wrote $(wc -l < ffmpeg-check.log) messages, the first: $(head -1 ffmpeg-check.log)"
for pair in "e000.m2v v.m2v" "bd80.ac3 a.ac3" "c000.mpa a.mp2"; do
  set -- $pair
  cmp -s "q/$1" "f/$2" && echo "q/$1 = f/$2 ($(stat -c %s "q/$1") bytes)" || echo "q/$1 and f/$2 differ" >&2
done
rm -rf q f

hyperfine --style basic --warmup 1 --runs "$RUNS" --export-json times.json \
  --prepare 'rm -rf q f && mkdir -p f' \
  -n qelps-demux "'$QELPS' -q demux -o q title.vob" \
  -n ffmpeg-files "$FFMPEG_FILES" \
  -n qelps-info "'$QELPS' -q info title.vob" \
  -n ffmpeg-null "ffmpeg -v error -nostdin -i title.vob -map 0 -c copy -f null -"

python3 - <<'PY'
import json
runs = {r["command"]: r for r in json.load(open("times.json"))["results"]}
print()
print(f"{'command':<14} {'median s':>9} {'min s':>7} {'max s':>7} {'user s':>7} {'sys s':>7}")
for name in ("qelps-demux", "ffmpeg-files", "qelps-info", "ffmpeg-null"):
    r = runs[name]
    print(f"{name:<14} {r['median']:9.3f} {r['min']:7.3f} {r['max']:7.3f} {r['user']:7.3f} {r['system']:7.3f}")
m = lambda n: runs[n]["median"]
print()
print(f"qelps demux / ffmpeg -c copy to files: {m('qelps-demux') / m('ffmpeg-files'):.2f}x")
print(f"qelps info  / ffmpeg -c copy -f null:  {m('qelps-info') / m('ffmpeg-null'):.2f}x")
PY

# Peak resident memory of one run each, as the kernel counts it for the finished process
# (GNU time, Debian package "time").
if [ -x /usr/bin/time ]; then
  rm -rf q
  demux_kb=$(/usr/bin/time -f %M "$QELPS" -q demux -o q title.vob 2>&1 >/dev/null | tail -1)
  info_kb=$(/usr/bin/time -f %M "$QELPS" -q info title.vob 2>&1 >/dev/null | tail -1)
  echo
  echo "peak resident: qelps demux ${demux_kb} KB, qelps info ${info_kb} KB"
  rm -rf q
else
  echo "peak resident: not measured (/usr/bin/time is missing: apt-get install time)"
fi
