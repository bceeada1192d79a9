#!/usr/bin/env bash
# Installs what the build and the peers need, builds the toolkit optimised and runs every
# benchmark program (build/bin/bench_*) beside its peer, first pinned to one processor, then on
# all of them, and ends with one table of the figures the programs report
# (zandu_test/bench.h: work, ours, peer, their ratio, processors). The thread-scaling programs
# (bench_*thread_scaling: each threaded library's main job beside ffmpeg with -threads matched)
# run once and confine themselves; their figures carry the load average of the machine.
#
#   bash tools/bench.sh [--full] [NAME ...]
#
# NAME runs only the programs whose name contains it (e.g. "mxf", "bench_avcdec"; "thread_scaling"
# runs every threaded library's scaling job). The kernel
# check times a representative kernel of each family (the first it registers) unless --full
# asks for every kernel of every tier. ZANDU_BENCH_BUILD names the build folder (default
# build); a folder configured with a sanitizer or as a debug build is refused, since its
# timings mean nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

full=0
names=()
for a in "$@"; do
  case "$a" in
    --full) full=1 ;;
    -h | --help) sed -n '2,16p' "$0"; exit 0 ;;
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
trap 'rm -f "$figures"' EXIT

run_one() {  # program, label of the processor set, the command's prefix
  local prog=$1 label=$2
  shift 2
  local args=()
  if [[ $(basename "$prog") == bench_kernelcheck && $full -eq 0 ]]; then
    # One kernel per family: the first one each family lists, all of its forms.
    local filter
    filter=$("$@" "$prog" --benchmark_list_tests 2> /dev/null |
      awk -F/ '!seen[$1]++ { print $1 "/" $2 "/" }' | sed 's/[][\.*^$+?(){}|]/\\&/g; s/^/^/' | paste -sd'|')
    args=("--benchmark_filter=$filter")
  fi
  echo
  echo "== $(basename "$prog") ($label)"
  local out
  out=$("$@" "$prog" "${args[@]}" 2>&1) || out+=$'\n'"($(basename "$prog") failed)"
  printf '%s\n' "$out" | grep -v '^figure|'
  local lines
  lines=$(printf '%s\n' "$out" | grep '^figure|' || true)
  if [ -n "$lines" ]; then
    printf '%s\n' "$lines" | sed "s/^figure|/$(basename "$prog")|/" >> "$figures"
  else
    printf '%s|(no figure beside a peer: see its output above)|||||%s\n' "$(basename "$prog")" "$label" >> "$figures"
  fi
}

for prog in "${programs[@]}"; do
  if [[ $(basename "$prog") == *thread_scaling ]]; then
    # A thread-scaling program confines itself to 1, 2, 4, 8 and all processors in turn (as
    # taskset does), once idle and once beside a busy loop per processor that it starts and
    # stops; it runs once, on every processor this shell may use.
    run_one "$prog" "1, 2, 4, 8 and all $all processors" env
    continue
  fi
  run_one "$prog" "processor $cpu" taskset -c "$cpu"
  run_one "$prog" "all $all processors" env
done

echo
echo "== figures (rates: higher is faster; ratio = ours / peer)"
awk -F'|' '
  { work = $1 ": " $2
    if ($3 == "") { printf "%-78s %s\n", work, "(" $7 ")"; next }
    if ($3 == "no figure") { printf "%-78s %5s  %s\n", work, $6, "no figure (not an optimised build)"; next }
    ratio = ($4 + 0 > 0) ? sprintf("%.2f", $3 / $4) : "-"
    peer = ($4 + 0 > 0) ? sprintf("%.1f", $4) : "-"
    printf "%-78s %5s %12.1f %12s %7s  %s\n", work, $6, $3, peer, ratio, $5 }
  BEGIN { printf "%-78s %5s %12s %12s %7s  %s\n", "work", "procs", "ours", "peer", "ratio", "unit" }
' "$figures"
