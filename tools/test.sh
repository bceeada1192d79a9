#!/usr/bin/env bash
# Installs what the build and the tests need (the peer programs included), builds everything
# with AddressSanitizer and UndefinedBehaviorSanitizer, runs every test, runs the threaded tests
# again under ThreadSanitizer, then runs every fuzz target under the sanitizers for a bounded
# time (ZANDU_FUZZ_SECONDS each, default 20) from a fixed seed (ZANDU_FUZZ_SEED, default 1), so
# a run explores the same inputs on every machine and a slower machine explores a prefix of what
# a faster one does.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
install_missing "${BUILD_PACKAGES[@]}" "${PEER_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

jobs=$(nproc)
# Each phase's wall time, printed at the end of the run (and when it stops early), so every run
# shows where its time went.
phase_names=()
behind_seconds=()
phase_seconds=()
phase_started=$SECONDS
phase_name=""
phase() {
  if [ -n "$phase_name" ]; then
    phase_names+=("$phase_name")
    phase_seconds+=($((SECONDS - phase_started)))
  fi
  phase_name=$1
  phase_started=$SECONDS
}
print_phases() {
  phase ""
  echo "== phase times (${jobs} processors)"
  local i
  for i in "${!phase_names[@]}"; do
    printf '%-14s %5d s\n' "${phase_names[$i]}" "${phase_seconds[$i]}"
  done
  printf '%-14s %5d s\n' total "$SECONDS"
  for i in "${!behind_seconds[@]}"; do echo "(${behind_seconds[$i]})"; done
}
behind_pid=""
stop_behind() { [ -z "$behind_pid" ] || kill -- -"$behind_pid" 2> /dev/null || true; }
# Every file the tests, their peers and the fuzz targets make goes into one folder of this run,
# removed when the run ends (kept with ZANDU_KEEP_TEST_FILES): a test stopped by a failure, or a
# fixture kept for a whole test program, leaves nothing behind on the machine.
run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/zandu-run-XXXXXX")
export TMPDIR=$run_tmp
remove_run_tmp() { [ -n "${ZANDU_KEEP_TEST_FILES:-}" ] || rm -rf "$run_tmp"; }
trap 'status=$?; stop_behind; remove_run_tmp; [ "$status" -ne 0 ] && print_phases; exit $status' EXIT
phase configure
# Line tables are all a sanitizer's report or a debugger's backtrace needs; full debug
# information made each object about twice the size and its compile a quarter slower.
flags=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
# The sanitizers' check records hold pointers, so each test program carried tens of megabytes of
# relative relocations (a third of its size); packed, the three trees take about a third less
# disk, which the run needs free beside its compiles.
relr=-Wl,-z,pack-relative-relocs
flags+=(-DCMAKE_EXE_LINKER_FLAGS="$relr" -DCMAKE_SHARED_LINKER_FLAGS="$relr" -DCMAKE_MODULE_LINKER_FLAGS="$relr")
# The test programs' own sources unoptimised (the libraries stay at -O2), with one precompiled
# header of GoogleTest and the common standard headers: their assertion-heavy code was most of
# the sanitizer trees' compile time. Against -O1 the ASan tree's test sources took half the
# compile time (the heaviest from 28 s to 12 s of processor time) and the header a tenth of what
# remained, while the ASan tests took a seventh more processor time and about 5 % longer:
# the runs' time is spent in the libraries.
tree_flags=("${flags[@]}" -DZANDU_TEST_COMPILE_OPTIONS=-O0 -DZANDU_TEST_PCH=ON)
# The benchmarks are timed in the optimised build only (tools/bench.sh): the test trees leave them out.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${tree_flags[@]}" -DZANDU_SANITIZE=ON -DZANDU_BUILD_BENCHMARKS=OFF
phase "asan build"
cmake --build build-asan -j "$jobs"

# The sanitizer runtime's tracking of dynamic TLS blocks (the thread_local data of libraries the
# COM layer loads with dlopen) takes a block whose address lies 16 bytes into a page for one with
# an old glibc header in front of it, and reads that "header" out of the allocator's own chunk
# header: LeakSanitizer's tracer then scans a bogus range at exit and dies with "Tracer caught
# signal 11". Those blocks are ordinary heap chunks reached through each thread's DTV, so leak
# checking loses nothing without the tracking.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# ThreadSanitizer over the threaded tests only (a build of their programs, about a minute and a
# half of tests): the platform's threads, waits and semaphores, the fifo, the encoder's source
# queue thread, picture and search workers, the decoder's slice workers, and the golden streams
# (coded with the queue thread), the decoder's band converter, the stream parser library's
# registry, the registry and COM streams used from several threads, and the filter graph's state
# changes, seeks and events with samples in flight and its async source over a growing file,
# the demultiplexer filter's log writers, its read and sub-allocators, its pull reader and its
# configuration's values against the snapshot copies, its navigation manager's seeks, duration queries
# and backward checks from three threads, its output pins' queues under random control and the whole
# filter under random control in a graph, and the MPEG-2 video encoder filter's graph
# under random state changes with commits and captions, the filter list page's refresh thread, the
# multimedia timers, the media sources' and collections' analyses polled by their timers, and the
# filter parameters' sinks and texts, and the edit data painting, undoing and redoing while another
# thread queries, and the production core's three polls under seeded starts, stops and releases.
tsan_targets=(
  win32_tests bufstream_tests mpgvout_tests mpgvdec_tests mpgv_golden_tests spl_core_tests
  registry_tests com_tests graph_tests mpgmux_tests avcdec_stream_tests h264vout_dsp_tests
  mxfmux_stream_tests h264vout_picture_tests mpegin_tests ui_tests h264vout_engine_tests
  mp4mux_tests h264vout_api_tests mpgdmx_log_tests mpgdmx_input_tests mpgdmx_config_tests
  zdrt_base_tests zdrt_outside_tests m2ve_thread_tests filter_frame_tests muxmpeg_thread_tests
  mp4demux_tests sink_thread_tests l2ad_thread_tests mp4muxf_tests aace_thread_tests
  l2ae_thread_tests m2mux_thread_tests h264vd_thread_tests daac_thread_tests mpgdmx_navmgr_tests
  h264ve_thread_tests h264ve_filter_tests zdrt_analysis_tests mpgdmx_output_tests
  mpgdmx_filter_tests zdrt_sources_tests zdrt_sources_sb_tests dsparams_thread_tests
  zdrt_engine_make_tests zdrt_engine_query_tests editmedia_data_thread_tests zdrt_core_tests
  zdrt_core_make_tests zdrt_core_render_tests
)

# The ThreadSanitizer and fuzzing trees build behind the ASan tests, at the lowest priority: the
# tests keep only about half the processors busy (they wait on their threads, their peers' runs
# and the file system), and the builds take the rest without slowing them much. Each tree's
# build ends in a mark file that the phase needing it waits for; a failed build stops the run
# there with its output.
build_behind() {
  set -euo pipefail
  local started=$SECONDS
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${tree_flags[@]}" -DZANDU_TSAN=ON -DZANDU_BUILD_BENCHMARKS=OFF
  nice -n 19 cmake --build build-tsan -j "$jobs" --target "${tsan_targets[@]}"
  echo $((SECONDS - started)) > build-behind/tsan.done
  started=$SECONDS
  # Fuzzing: libFuzzer with clang, each target started from a copy of its committed corpus.
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" \
    -DZANDU_FUZZ=ON -DZANDU_SANITIZE=ON -DZANDU_BUILD_BENCHMARKS=OFF
  local targets=() entry
  while IFS= read -r entry; do
    [ -n "$entry" ] && targets+=("${entry%%|*}")
  done < build-fuzz/fuzz_targets.txt
  [ ${#targets[@]} -eq 0 ] || nice -n 19 cmake --build build-fuzz -j "$jobs" --target "${targets[@]}"
  echo $((SECONDS - started)) > build-behind/fuzz.done
}
# Waits for one tree of the builder (tsan or fuzz); a builder that stopped without its mark failed.
wait_behind() {
  while [ ! -e "build-behind/$1.done" ]; do
    if ! kill -0 "$behind_pid" 2> /dev/null; then
      echo "the $1 tree's build failed:"
      tail -n 80 build-behind/build.log
      exit 1
    fi
    sleep 1
  done
  behind_seconds+=("$1 tree built in $(cat "build-behind/$1.done") s behind the tests")
}
rm -rf build-behind
mkdir -p build-behind
# Its own process group (job control on for the start), so a stop of the run stops it too.
set -m
build_behind > build-behind/build.log 2>&1 &
behind_pid=$!
set +m

phase "asan tests"
ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 900

phase "tsan build"
wait_behind tsan

threaded='(^|/)(Thread|Semaphore|Event|Wait|WaitAll|WaitAny|WaitMultiple|CriticalSection|Interlocked|Stress'
threaded+='|Fifo|FifoModelTest|ThreadWrappers|PictureWorkerStart|PictureWorkers|SharedRows|FreeWithoutDone|PictureLoop'
threaded+='|StreamWorkers|StreamReducedWorkers|Golden|GoldenEncode|GoldenDecode|GoldenCopy|BandConverter'
threaded+='|BaseRelation|RegistryTest|MemoryStream|GraphTest|AsyncReaderGrowth|MuxLoopThreads|MuxStreamThreads'
threaded+='|AvcdecStreamThreads|EngineTiers|MxfStreamMode|AvcdecStreamThreadsGroups|AvcdecStreamThreadsRows'
threaded+='|AvcEncPoolThreaded|AvcEncPictureThreaded|ReaderOpenThreads|UiWindowTest|PropertyPageTest'
threaded+='|AutomationEvents|AutomationErrorInfo|AvcEncEngineThreaded|ReaderCodedFrames|ReaderGopFrames'
threaded+='|ReaderGopRecords|Mp4MuxStreamThreads|AvcPutFrame|AvcLifecycle|ReaderGrowingIndexThreads|AvcGoldens'
threaded+='|ReaderTsRecorder|ReaderSplitTsRecorder|Mp4DemuxFlow|WaveParserThreads'
threaded+='|LogThreads|ReadAllocator|SubAllocator|AllocatorStress|PullReaderTest|PullReaderGrowth|PullReaderStress'
threaded+='|VencPoolThreads|DemuxerConfigThreads|CritSecLockThreads|StandinTest|M2VEncThreads|FrameListPage'
threaded+='|MuxFilterThreads|Mp4DemuxStress|SinkThreads|L2DecThreads|Mp4MuxFilterStress|AacEncThreads|L2EncThreads|M2muxFilterThreads|H264DecThreads|AacDecThreads|NavManagerThreads|H264EncThreads|H264Pages|AnalysisThreads|MultimediaTimer|SourceCollectionThreads|PictureAnalysisTest|VideoTest|OutputPinsThreaded|FilterStressTest|FilterGrowingTest|ParamThreads|MakeControlThreads|MakeControlThreadsRandom|EditLockThreads|EditDataThreads|CoreThreads|CoreMakeThreads|RenderFileThreads)\.'
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tools/tsan.supp}
tsan_log=build-tsan/threaded_tests.log
phase "tsan tests"
if ! ctest --test-dir build-tsan -j "$jobs" --output-on-failure --timeout 900 -R "$threaded" 2>&1 | tee "$tsan_log"; then
  # On a loaded machine ThreadSanitizer's runtime now and then cannot map its shadow memory
  # (errno 12, before the test's first line runs). When every failed test failed that way,
  # those tests run once more; any other failure stands.
  failed=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Failed\)$' "$tsan_log" || true)
  unmapped=$(grep -c 'ThreadSanitizer failed to allocate' "$tsan_log" || true)
  if [ "$failed" -gt 0 ] && [ "$failed" -le "$unmapped" ]; then
    echo "ThreadSanitizer could not map its shadow memory for $failed test(s): running them again"
    ctest --test-dir build-tsan --output-on-failure --timeout 900 --rerun-failed
  else
    exit 1
  fi
fi

phase "fuzz build"
wait_behind fuzz
mapfile -t fuzz_entries < <(grep -v '^$' build-fuzz/fuzz_targets.txt || true)
if [ ${#fuzz_entries[@]} -gt 0 ]; then
  phase fuzzing
  seconds=${ZANDU_FUZZ_SECONDS:-20}
  seed=${ZANDU_FUZZ_SEED:-1}
  # Targets run side by side, one a processor: each still gets its full time from its fixed
  # seed, so what it explores does not depend on its neighbours.
  parallel=$jobs
  fuzz_one() {
    local name=$1 corpus=$2 work
    work=$(mktemp -d)
    [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
    if build-fuzz/bin/"$name" -seed="$seed" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix=build-fuzz/"$name"- "$work" > "build-fuzz/$name.log" 2>&1; then
      echo ok > "build-fuzz/$name.status"
    else
      echo failed > "build-fuzz/$name.status"
    fi
    rm -rf "$work"
  }
  running=0
  for entry in "${fuzz_entries[@]}"; do
    name=${entry%%|*}
    rm -f "build-fuzz/$name.status"
    echo "== fuzzing $name for ${seconds}s"
    fuzz_one "$name" "${entry#*|}" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
      wait -n || true
      running=$((running - 1))
    fi
  done
  wait || true
  failed=0
  for entry in "${fuzz_entries[@]}"; do
    name=${entry%%|*}
    if [ "$(cat "build-fuzz/$name.status" 2>/dev/null)" != ok ]; then
      echo "fuzz target $name failed:"
      tail -n 60 "build-fuzz/$name.log"
      failed=$((failed + 1))
    else
      echo "$name: $(grep -E '^stat::number_of_executed_units' "build-fuzz/$name.log" || true)"
    fi
  done
  print_phases
  trap - EXIT
  remove_run_tmp
  # The closing line stays the last one printed.
  echo "fuzzing: $(( ${#fuzz_entries[@]} - failed )) passed, $failed failed"
  [ "$failed" -eq 0 ]
fi
