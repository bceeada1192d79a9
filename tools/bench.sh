#!/usr/bin/env bash
# Installs what the build and the peers need, builds the toolkit optimised and runs every
# benchmark program (build/bin/bench_*) beside its peer, pinned to one processor and on all of
# them, each once on the machine as it is ("idle": nothing of our own beside it, the load average
# printed) and once beside one busy loop per processor that this script starts and stops
# ("busy"). It ends with one table of the figures the programs report (zandu_test/bench.h: work,
# ours, peer, their ratio, processors, machine) and the speed goals read from them, idle and busy.
# The thread-scaling programs (bench_*thread_scaling: each threaded library's main job beside
# ffmpeg with -threads matched) run once: they confine themselves and start their own busy loops.
#
#   bash tools/bench.sh [--full] [--idle | --busy] [NAME ...]
#
# NAME runs only the programs whose name contains it (e.g. "mxf", "bench_avcdec"; "thread_scaling"
# runs every threaded library's scaling job). --idle or --busy runs only that half. The kernel
# check times a representative kernel of each family (the first it registers) unless --full
# asks for every kernel of every tier. ZANDU_BENCH_BUILD names the build folder (default
# build); a folder configured with a sanitizer or as a debug build is refused, since its
# timings mean nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

full=0
states=(idle busy)
names=()
for a in "$@"; do
  case "$a" in
    --full) full=1 ;;
    --idle) states=(idle) ;;
    --busy) states=(busy) ;;
    -h | --help) sed -n '2,18p' "$0"; exit 0 ;;
    *) names+=("$a") ;;
  esac
done

build=${ZANDU_BENCH_BUILD:-build}
cache=$build/CMakeCache.txt
if [ -f "$cache" ]; then
  if grep -qE '^ZANDU_(SANITIZE|TSAN|FUZZ):BOOL=(ON|TRUE|YES|1)$' "$cache" ||
     grep -qE '^CMAKE_(C|CXX)_FLAGS:STRING=.*-fsanitize' "$cache"; then
    echo "$build is configured with a sanitizer: its timings mean nothing. Benchmark an optimised build," >&2
    echo "e.g. ZANDU_BENCH_BUILD=build-rel bash tools/bench.sh" >&2
    exit 1
  fi
  if grep -qE '^CMAKE_BUILD_TYPE:STRING=(Debug|)$' "$cache"; then
    echo "$build is not an optimised build: its timings mean nothing. Use another folder (ZANDU_BENCH_BUILD)." >&2
    exit 1
  fi
fi

source tools/deps.sh
install_missing "${BUILD_PACKAGES[@]}" "${PEER_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
mkdir -p "$build"
log=$build/bench-build.log
echo "building (optimised) into $build/, messages in $log ..."
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANDU_BUILD_TESTS=OFF \
  -DZANDU_SANITIZE=OFF -DZANDU_TSAN=OFF -DZANDU_FUZZ=OFF > "$log" 2>&1 || { cat "$log"; exit 1; }
cmake --build "$build" >> "$log" 2>&1 || { tail -n 40 "$log"; exit 1; }

programs=()
shopt -s nullglob
for prog in "$build"/bin/bench_*; do
  [ -x "$prog" ] || continue
  base=$(basename "$prog")
  if [ ${#names[@]} -gt 0 ]; then
    keep=0
    for n in "${names[@]}"; do [[ $base == *"$n"* ]] && keep=1; done
    [ $keep -eq 1 ] || continue
  fi
  programs+=("$prog")
done
if [ ${#programs[@]} -eq 0 ]; then
  echo "no benchmark program matches: ${names[*]:-(none built)}" >&2
  exit 1
fi

# The first processor this shell may run on: the pinned runs use it.
cpu=$(taskset -pc $$ | sed 's/.*: *//; s/[,-].*//')
all=$(nproc)
figures=$(mktemp)
loops=()
stop_loops() {
  local p
  for p in "${loops[@]}"; do kill "$p" 2> /dev/null || true; done
  for p in "${loops[@]}"; do wait "$p" 2> /dev/null || true; done
  loops=()
}
trap 'stop_loops; rm -f "$figures"' EXIT

# One busy loop pinned to each processor this shell may run on: the "busy" machine.
start_loops() {
  local p
  for p in $(taskset -pc $$ | sed 's/.*: *//' | tr ',' '\n' |
             awk -F- '{ if (NF == 2) for (i = $1; i <= $2; ++i) print i; else print $1 }'); do
    taskset -c "$p" bash -c 'while :; do :; done' &
    loops+=($!)
  done
  sleep 1
}

load() { cut -d' ' -f1 /proc/loadavg; }

run_one() {  # program, label of the processor set, machine (idle|busy), the command's prefix
  local prog=$1 label=$2 machine=$3
  shift 3
  local args=()
  if [[ $(basename "$prog") == bench_kernelcheck && $full -eq 0 ]]; then
    # One kernel per family: the first one each family lists, all of its forms.
    local filter
    filter=$("$@" "$prog" --benchmark_list_tests 2> /dev/null |
      awk -F/ '!seen[$1]++ { print $1 "/" $2 "/" }' | sed 's/[][\.*^$+?(){}|]/\\&/g; s/^/^/' | paste -sd'|')
    args=("--benchmark_filter=$filter")
  fi
  local state=$machine
  case $machine in
    idle) state="idle, load $(load)" ;;
    busy) state="busy: ${#loops[@]} busy loops, load $(load)" ;;
    *) state="idle, then beside busy loops of its own; load $(load)" ;;
  esac
  echo
  echo "== $(basename "$prog") ($label, $state)"
  local out
  out=$("$@" "$prog" "${args[@]}" 2>&1) || out+=$'\n'"($(basename "$prog") failed)"
  printf '%s\n' "$out" | grep -v '^figure|'
  local lines
  lines=$(printf '%s\n' "$out" | grep '^figure|' || true)
  if [ -n "$lines" ]; then
    printf '%s\n' "$lines" | sed "s/^figure|/$(basename "$prog")|/; s/\$/|$machine/" >> "$figures"
  else
    printf '%s|(no figure beside a peer: see its output above)|||||%s|%s\n' "$(basename "$prog")" "$label" "$machine" >> "$figures"
  fi
}

for machine in "${states[@]}"; do
  [ "$machine" = busy ] && start_loops
  for prog in "${programs[@]}"; do
    [[ $(basename "$prog") == *thread_scaling ]] && continue
    run_one "$prog" "processor $cpu" "$machine" taskset -c "$cpu"
    run_one "$prog" "all $all processors" "$machine" env
  done
  stop_loops
done
# The thread-scaling programs last: the busy loops they start keep the load average up for a
# while after them.
for prog in "${programs[@]}"; do
  if [[ $(basename "$prog") == *thread_scaling ]]; then
    # A thread-scaling program confines itself to 1, 2, 4, 8 and all processors in turn (as
    # taskset does), once idle and once beside a busy loop per processor that it starts and
    # stops; it runs once, on every processor this shell may use.
    run_one "$prog" "1, 2, 4, 8 and all $all processors" scaling env
  fi
done

echo
echo "== figures (rates: higher is faster; ratio = ours / peer)"
awk -F'|' '
  { work = $1 ": " $2
    if ($3 == "") { printf "%-78s %s\n", work, "(" $7 ", " $8 ")"; next }
    if ($3 == "no figure") { printf "%-78s %5s  %s\n", work, $6, "no figure (not an optimised build)"; next }
    ratio = ($4 + 0 > 0) ? sprintf("%.2f", $3 / $4) : "-"
    peer = ($4 + 0 > 0) ? sprintf("%.1f", $4) : "-"
    printf "%-78s %5s %-7s %12.1f %12s %7s  %s\n", work, $6, $7, $3, peer, ratio, $5 }
  BEGIN { printf "%-78s %5s %-7s %12s %12s %7s  %s\n", "work", "procs", "machine", "ours", "peer", "ratio", "unit" }
' "$figures"

# The speed goals: program; work (an extended regular expression); the least ratio;
# where ("one": the pinned run; "all": the run on every processor, the figure's processors
# equal to them). A goal whose figure no run printed is listed as not measured.
goals='bench_l2ad;^AC-3 decoding, 5\.1 448 kbit/s$;1.0;one
bench_l2ad;^AC-3 decoding, 2\.0 192 kbit/s$;1.0;one
bench_mxfmux_vs_ffmpeg;^MXF multiplexing \(XDCAM HD, file mode\)$;1.5;one
bench_mxfmux_vs_ffmpeg;stream mode beside file mode;1.0;one
bench_mxfmux_vs_ffmpeg;stream mode beside file mode;1.0;all
bench_mpgmux_vs_ffmpeg;^MPEG multiplexing, MPEG-2 (program|transport) stream( \(file mode\))?$;1.5;one
bench_mpgmux_vs_ffmpeg;stream mode beside file mode;1.0;one
bench_mpgmux_vs_ffmpeg;stream mode beside file mode;1.0;all
bench_avcdec;^AVC decoding, noisy CA(VLC|BAC) 1080p, one thread$;1.3;one
bench_avcdec;^AVC decoding, noisy CA(VLC|BAC) 1080p, [0-9]+ threads$;1.5;all'
echo
echo "== goals (ratio = our best / the peer's best of the runs; a goal is met on the idle machine,"
echo "   busy/idle says how much lower or higher the ratio is with every processor busy)"
printf '%s\n' "$goals" | awk -F';' -v all="$all" -v figures="$figures" '
  BEGIN {
    while ((getline line < figures) > 0) {
      n = split(line, f, "|")
      if (f[3] == "" || f[3] == "no figure" || f[4] + 0 <= 0) continue
      key = f[1] SUBSEP f[2] SUBSEP f[6] SUBSEP f[7]
      # Repeated runs of one figure: the best of ours beside the best of the peer.
      if (!(key in best) || f[3] + 0 > best[key]) best[key] = f[3] + 0
      if (!(key in peer) || f[4] + 0 > peer[key]) peer[key] = f[4] + 0
      ratio[key] = best[key] / peer[key]
      works[f[1] SUBSEP f[2]] = 1
    }
    printf "%-70s %5s %6s %7s %7s %8s  %s\n", "goal", "procs", "least", "idle", "busy", "busy/idle", "met"
  }
  { prog = $1; pattern = $2; least = $3; procs = ($4 == "one") ? 1 : all; found = 0
    for (w in works) {
      split(w, pw, SUBSEP)
      if (pw[1] != prog || pw[2] !~ pattern) continue
      ki = prog SUBSEP pw[2] SUBSEP procs SUBSEP "idle"; kb = prog SUBSEP pw[2] SUBSEP procs SUBSEP "busy"
      if (!(ki in ratio) && !(kb in ratio)) continue  # measured on other processors only
      found = 1
      idle = (ki in ratio) ? sprintf("%.2f", ratio[ki]) : "-"
      busy = (kb in ratio) ? sprintf("%.2f", ratio[kb]) : "-"
      rel = (ki in ratio && kb in ratio) ? sprintf("%+.0f %%", 100 * (ratio[kb] / ratio[ki] - 1)) : "-"
      if (!(ki in ratio)) met = "not measured idle"
      else if (ratio[ki] < least) met = "no"
      else if (!(kb in ratio)) met = "yes (idle)"
      else met = (ratio[kb] < least) ? "yes idle, not busy" : "yes, idle and busy"
      printf "%-70s %5s %6.2f %7s %7s %8s  %s\n", substr(prog ": " pw[2], 1, 70), procs, least, idle, busy, rel, met
    }
    if (!found) printf "%-70s %5s %6.2f %7s %7s %8s  %s\n", substr(prog ": " pattern, 1, 70), procs, least, "-", "-", "-", "not measured"
  }'
