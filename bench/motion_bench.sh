#!/usr/bin/env bash
# Motion: what watching every camera costs the program users run.
#   1. 16 simulated 640x480 MJPEG cameras at 30 fps showing a street where
#      someone walks by every 20 s (noise 3), `corvanex --no-window` with
#      every camera watched and recording on motion (5 s before, 3 s after):
#      its CPU per offered frame (from /proc), its peak memory, against
#      FFmpeg decoding the 16 streams at once (16 processes, -threads 1 to
#      BGR) and against the floor (16 curl processes receiving the streams
#      and writing them to files), all in the same round.
#   2. 16 simulated RTSP cameras (main 1280x720, sub 640x360, both @15,
#      H.264), `corvanex --no-window` with every camera watched (detection
#      only): its CPU per sub-stream frame against FFmpeg decoding the 16
#      sub streams (16 processes, -threads 1 to BGR) and against the floor
#      (cx-rtsp-floor receiving and writing the main streams).
# Each round also runs the program on the same cameras unwatched, to tell
# what watching (and recording on motion) adds, in CPU and in memory.
# Everything is measured from /proc over the same seconds after a warm-up,
# in rounds (this machine's speed wanders from minute to minute); the ratios
# given are medians over the rounds. Last, the decoder alone on a recorded
# sub stream, as the watch runs it, against FFmpeg's decode to BGR. The cost
# of a look at a 640x480 JPEG, and per frame at the watch's rate, against a
# full decode is measured by build/bench/cx_picture_bench.
#
#   bash bench/motion_bench.sh [seconds] [rounds]    (after a build)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-15}
rounds=${2:-3}
cameras=16
work=$(mktemp -d); echo "work folder $work" >&2
trap 'kill $(jobs -p) 2>/dev/null || true; sleep 0.5; [ -n "${CX_KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
ticks=$(getconf CLK_TCK)
path="/axis-cgi/mjpg/video.cgi?showlength=1"

# The simulator draws its frame number large in the top left corner: the
# zone leaves those cells out, as a user leaves out a camera's clock.
zone=$(python3 -c '
bits = [0 if (r < 4 and c < 6) else 1 for r in range(12) for c in range(16)]
print("".join("%X" % int("".join(map(str, bits[i:i + 4])), 2) for i in range(0, 192, 4)))')

cpuOf() { local t=0 p; for p in "$@"; do t=$((t + $(awk '{print $14 + $15}' "/proc/$p/stat"))); done; echo "$t"; }
measure() {  # warm-up seconds, then pids: CPU ticks over `seconds`
  local warm=$1; shift
  sleep "$warm"
  local c0; c0=$(cpuOf "$@")
  sleep "$seconds"
  local c1; c1=$(cpuOf "$@")
  echo $((c1 - c0))
}
startSimulator() {  # $1: output file; the rest: --camera arguments. Sets simulator and ports.
  local out=$1; shift
  build/tools/simulator/cx-camsim "$@" > "$out" 2>&1 &
  simulator=$!
  for _ in $(seq 900); do [ "$(grep -c port "$out" || true)" -ge "$cameras" ] && break; sleep 0.1; done
  ports=$(sed -n 's/camera [0-9]* port \([0-9]*\).*/\1/p' "$out")
}
# TERM: background jobs of a script ignore SIGINT.
stopAll() { kill -TERM "$@" 2>/dev/null || true; wait "$@" 2>/dev/null || true; }

# --- JPEG cameras -----------------------------------------------------------
args=()
for _ in $(seq $cameras); do
  args+=(--camera "kind=stream,framing=2-1,path=$path,fps=30,size=640x480,noise=3,motion=200-260,motion-loop=600")
done
startSimulator "$work/sim-jpeg.txt" "${args[@]}"
jpegPorts=$ports
[ "$(echo "$jpegPorts" | wc -w)" -eq $cameras ] || { echo "simulator did not start"; cat "$work/sim-jpeg.txt"; exit 1; }

jpegFolder() {  # $1: folder; $2: "plain" for the same cameras unwatched
  local folder=$1 list=() n=0 port
  for port in $jpegPorts; do
    n=$((n + 1))
    list+=(--camera "Camera $n" 127.0.0.1 "$port" 101)
  done
  n=0
  for port in $jpegPorts; do
    n=$((n + 1))
    [ "${2:-}" = plain ] || list+=(--motion "Camera $n" --detect on --record-on-motion on --pre 5 --post 3 --zone "$zone")
  done
  build/tools/cx-program-folder "$folder" --recording-mode manual "${list[@]}" > /dev/null
}

program() {  # $1: program folder; prints ticks and peak RSS (kB)
  # Its own output goes to a file: this function's output is read for the figures.
  (cd "$1" && exec "$root/build/main/corvanex" --no-window) > "$work/out.txt" 2> "$work/err.txt" &
  local pid=$!
  sleep 1
  if ! kill -0 "$pid" 2> /dev/null; then
    echo "the program did not keep running:" >&2
    cat "$work/err.txt" >&2
  fi
  local used; used=$(measure 6 "$pid")
  local peak; peak=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  kill -TERM "$pid"; wait "$pid" 2>/dev/null || true
  echo "$used $peak"
}

ffmpegDecode() {  # URLs; prints ticks
  local pids=() url
  for url in "$@"; do
    local transport=()
    [[ $url == rtsp:* ]] && transport=(-rtsp_transport tcp)
    ffmpeg -v error -nostdin -threads 1 "${transport[@]}" -i "$url" -pix_fmt bgr24 -f null - 2> "$work/ffmpeg.txt" &
    pids+=($!)
  done
  local used; used=$(measure 6 "${pids[@]}")
  stopAll "${pids[@]}"
  echo "$used"
}

jpegFloor() {
  local pids=() port n=0
  for port in $jpegPorts; do
    n=$((n + 1))
    curl -s -o "$work/floor-$n" "http://127.0.0.1:$port$path" &
    pids+=($!)
  done
  local used; used=$(measure 4 "${pids[@]}")
  stopAll "${pids[@]}"
  rm -f "$work"/floor-*
  echo "$used"
}

jpegUrls=()
for port in $jpegPorts; do jpegUrls+=("http://127.0.0.1:$port$path"); done
folder="$work/program-jpeg"
jpegFolder "$folder"
jpegFolder "$work/plain-jpeg" plain
jpegRows=()
for round in $(seq "$rounds"); do
  read -r plainUsed plainPeak < <(program "$work/plain-jpeg")
  read -r used peak < <(program "$folder")
  events=$(ls "$folder"/video/*/*.avi 2> /dev/null | wc -l)
  rm -rf "$folder/video"/*/*
  floor=$(jpegFloor)
  decode=$(ffmpegDecode "${jpegUrls[@]}")
  jpegRows+=("$used $peak $events $floor $decode $plainUsed $plainPeak")
  echo "JPEG round $round done" >&2
done
stopAll "$simulator"

# --- RTSP cameras -----------------------------------------------------------
args=()
for _ in $(seq $cameras); do
  args+=(--camera "kind=rtsp,codec=h264,size=1280x720,sub-size=640x360,fps=15,noise=3,motion=60-90,motion-loop=150")
done
startSimulator "$work/sim-rtsp.txt" "${args[@]}"
rtspPorts=$ports
[ "$(echo "$rtspPorts" | wc -w)" -eq $cameras ] || { echo "RTSP simulator did not start"; cat "$work/sim-rtsp.txt"; exit 1; }
folder="$work/program-rtsp"
list=()
n=0
for port in $rtspPorts; do
  n=$((n + 1))
  list+=(--rtsp-camera "Camera $n" 127.0.0.1 "$port" /main --sub-path /sub)
done
n=0
for port in $rtspPorts; do
  n=$((n + 1))
  list+=(--motion "Camera $n" --detect on --zone "$zone")
done
build/tools/cx-program-folder "$folder" --recording-mode manual "${list[@]}" > /dev/null
build/tools/cx-program-folder "$work/plain-rtsp" --recording-mode manual "${list[@]:0:$((cameras * 7))}" > /dev/null
subUrls=()
mainUrls=()
for port in $rtspPorts; do subUrls+=("rtsp://127.0.0.1:$port/sub"); mainUrls+=("rtsp://127.0.0.1:$port/main"); done
rtspRows=()
for round in $(seq "$rounds"); do
  read -r plainUsed plainPeak < <(program "$work/plain-rtsp")
  read -r used peak < <(program "$folder")
  build/bench/cx-rtsp-floor $((seconds + 8)) "$work" "${mainUrls[@]}" > /dev/null &
  floorPid=$!
  floor=$(measure 4 "$floorPid")
  wait "$floorPid" || true
  rm -f "$work"/floor-*
  decode=$(ffmpegDecode "${subUrls[@]}")
  rtspRows+=("$used $peak $floor $decode $plainUsed $plainPeak")
  echo "RTSP round $round done" >&2
done

# --- the decoder's own floor ------------------------------------------------
# Each picture of these sub streams refers to the one before, so the watch
# decodes them all with FFmpeg's own decoder. Timed on a recorded sub stream
# with the machine otherwise quiet: the decoder as the watch runs it (no
# loop filter, pictures nothing refers to left out, no colour conversion)
# against FFmpeg decoding to BGR, both on one thread and without network.
timeout $((seconds + 10)) ffmpeg -v error -nostdin -rtsp_transport tcp -i "${subUrls[0]}" -t "$seconds" -c copy \
  "$work/sub.mkv" || true
stopAll "$simulator"
decodeTicks() {  # $1: decoder options, $2: output options; prints user+system seconds of 10 passes
  # shellcheck disable=SC2086  # each holds options, split on purpose
  ffmpeg -nostdin -benchmark -stream_loop 9 -threads 1 $1 -i "$work/sub.mkv" $2 -f null - 2>&1 |
    sed -n 's/.*utime=\([0-9.]*\)s stime=\([0-9.]*\)s.*/\1 \2/p' | awk '{print $1 + $2}'
}
subFrames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 \
  "$work/sub.mkv")
floorRows=()
for _ in $(seq "$rounds"); do
  floorRows+=("$(decodeTicks "-skip_loop_filter all -skip_frame noref" "") $(decodeTicks "" "-pix_fmt bgr24")")
done
printf '%s\n' "${floorRows[@]}" > "$work/decoder.txt"

printf '%s\n' "${jpegRows[@]}" > "$work/jpeg.txt"
printf '%s\n' "${rtspRows[@]}" > "$work/rtsp.txt"
python3 - "$ticks" "$seconds" "$cameras" "$work/jpeg.txt" "$work/rtsp.txt" "$work/decoder.txt" "$subFrames" <<'EOF'
import statistics, sys
ticks, seconds, cameras = map(float, sys.argv[1:4])
rows = lambda f: [list(map(float, l.split())) for l in open(f) if l.strip()]
med = statistics.median
us = lambda t, fps: t / ticks / (cameras * fps * seconds) * 1e6
j = rows(sys.argv[4]); r = rows(sys.argv[5])
print(f"16 x 640x480 MJPEG @30, every camera watched and recording on motion, {seconds:.0f} s measured, {len(j)} rounds")
for n, x in enumerate(j, 1):
    print(f"  round {n}: {us(x[0], 30):.0f} us/frame, floor {us(x[3], 30):.0f}, FFmpeg decoding {us(x[4], 30):.0f}"
          f" (ratio {x[0] / x[4]:.2f}); unwatched {us(x[5], 30):.0f}; {x[2]:.0f} recordings on motion,"
          f" peak RSS {x[1] / 1024:.0f} MiB, unwatched {x[6] / 1024:.0f} MiB")
print(f"  medians: {med(us(x[0], 30) for x in j):.0f} us/frame; ratio to FFmpeg decoding {med(x[0] / x[4] for x in j):.2f};"
      f" ratio to the floor {med(x[0] / x[3] for x in j):.2f}; floor/FFmpeg {med(x[3] / x[4] for x in j):.2f};"
      f" watching and recording on motion add {med((x[0] - x[5]) / x[4] for x in j):.2f} x FFmpeg decoding;"
      f" peak RSS {max(x[1] for x in j) / 1024:.0f} MiB, {max(x[1] - x[6] for x in j) / 1024:.0f} MiB more than unwatched"
      f" (pre-recording bound 16 x 16 MiB)")
print(f"16 RTSP cameras (main 1280x720 + sub 640x360, @15), every camera watched on its sub stream, {len(r)} rounds")
for n, x in enumerate(r, 1):
    print(f"  round {n}: {us(x[0], 15):.0f} us/sub frame, floor (main streams) {us(x[2], 15):.0f},"
          f" FFmpeg decoding the subs {us(x[3], 15):.0f} (ratio {x[0] / x[3]:.2f}), unwatched {us(x[4], 15):.0f}"
          f" (detection's own {(x[0] - x[4]) / x[3]:.2f}), peak RSS {x[1] / 1024:.0f} MiB")
print(f"  medians: {med(us(x[0], 15) for x in r):.0f} us/sub frame; ratio to FFmpeg decoding {med(x[0] / x[3] for x in r):.2f};"
      f" ratio to the floor {med(x[0] / x[2] for x in r):.2f}; the detection's own cost (watched minus unwatched)"
      f" {med((x[0] - x[4]) / x[3] for x in r):.2f} x FFmpeg decoding")
d = rows(sys.argv[6]); frames = float(sys.argv[7]) * 10
print(f"  the decoder alone, one sub stream recorded ({frames / 10:.0f} frames, 10 passes), {len(d)} rounds:"
      f" as the watch decodes {med(x[0] for x in d) / frames * 1e6:.0f} us/frame, FFmpeg to BGR"
      f" {med(x[1] for x in d) / frames * 1e6:.0f} us/frame, ratio {med(x[0] / x[1] for x in d):.2f}")
EOF
