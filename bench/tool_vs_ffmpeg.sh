#!/usr/bin/env bash
# End to end: `qelps mux --preset dvd-nonav` of a 600 MB MPEG-2 video and two audio streams
# (AC-3, MPEG-1 Layer II), check included, beside `ffmpeg -c copy -f vob` of the same inputs,
# measured side by side in one hyperfine run with inputs and outputs on tmpfs: once with every
# run replacing the output of the run before, once writing a new output each run. Each table
# gives every command's median, the ratio, the mean user and system CPU times per run, and the
# load average before and after.
#
#   bash bench/tool_vs_ffmpeg.sh [path/to/qelps]      (default: build/tools/qelps/qelps)
#   RUNS=10 COPIES=20 bash bench/tool_vs_ffmpeg.sh    (COPIES x 30 s of video, about 30 MB each)
#   NEW_OUTPUT=0 ...                                 (only the table of runs replacing the output)
set -euo pipefail

QELPS=${1:-build/tools/qelps/qelps}
RUNS=${RUNS:-10}
COPIES=${COPIES:-20}
for tool in hyperfine ffmpeg python3 "$QELPS"; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (bash scripts/deps.sh installs the peers)" >&2; exit 1; }
done
QELPS=$(realpath "$QELPS")

WORK=$(mktemp -d /dev/shm/qelps_bench_XXXXXX)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# Hard-to-compress video at about 8 Mbit/s, and 10 s of each audio, repeated to the length of
# the video (repeated elementary streams are valid streams).
ffmpeg -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 -t 30 -vf noise=alls=20:allf=t \
  -c:v mpeg2video -b:v 8M -maxrate 9M -bufsize 1835k -g 12 -bf 2 -f mpeg2video piece.m2v
ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 -ac 2 -c:a ac3 -b:a 192k -f ac3 piece.ac3
ffmpeg -v error -y -f lavfi -i sine=frequency=660:sample_rate=48000:duration=10 -ac 2 -c:a mp2 -b:a 192k -f mp2 piece.mp2
for _ in $(seq "$COPIES"); do cat piece.m2v; done > video.m2v
for _ in $(seq $((COPIES * 3))); do cat piece.ac3; done > audio.ac3
for _ in $(seq $((COPIES * 3))); do cat piece.mp2; done > audio.mp2
rm piece.*
echo "inputs: $(du -m video.m2v | cut -f1) MB video, $(du -k audio.ac3 | cut -f1) KB AC-3, $(du -k audio.mp2 | cut -f1) KB MP2 on $(df --output=fstype . | tail -1)"
# table TITLE [HYPERFINE OPTIONS...]: one hyperfine run of the three commands, and its table.
table() {
  local title=$1
  shift
  echo
  echo "== $title"
  local load_before load_after
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  hyperfine --style basic --warmup 1 --runs "$RUNS" --export-json times.json "$@" \
    -n qelps "'$QELPS' mux -q --preset dvd-nonav -o qelps.mpg video.m2v audio.ac3 audio.mp2" \
    -n ffmpeg "ffmpeg -v error -y -i video.m2v -i audio.ac3 -i audio.mp2 -map 0 -map 1 -map 2 -c copy -f vob ffmpeg.vob" \
    -n qelps-no-check "'$QELPS' mux -q --no-check --preset dvd-nonav -o qelps.mpg video.m2v audio.ac3 audio.mp2"
  load_after=$(cut -d' ' -f1-3 /proc/loadavg)
  echo "cores: $(nproc), load average before: $load_before, after: $load_after"
  python3 - <<'PY'
import json
runs = {r["command"]: r for r in json.load(open("times.json"))["results"]}
ff = runs["ffmpeg"]["median"]
print()
print(f"{'command':<16} {'median s':>9} {'min s':>7} {'max s':>7} {'x ffmpeg':>9} {'user s':>7} {'system s':>9}")
for name in ("qelps", "qelps-no-check", "ffmpeg"):
    r = runs[name]
    print(f"{name:<16} {r['median']:9.3f} {r['min']:7.3f} {r['max']:7.3f} {r['median'] / ff:9.2f} {r['user']:7.3f} {r['system']:9.3f}")
PY
}

# Each run replaces the output of the run before, as a user re-running a command does: ffmpeg
# frees the old file's pages when it truncates it at the start, qelps when its finished
# output is renamed over it at the end (on tmpfs about 0.15 s for 600 MB, in both).
table "replacing the previous output"
ls -l qelps.mpg ffmpeg.vob | awk '{print $5, $9}'
# Each run writes a new file (the previous outputs are removed untimed before it).
[ "${NEW_OUTPUT:-1}" = 0 ] || table "a new output each run" --prepare "rm -f qelps.mpg ffmpeg.vob"
