// Linked into every benchmark program: ffmpeg, timed beside the toolkit or making a benchmark's
// input, picks its own thread count as a user's run does (the tests fix it at one, for bytes that
// are the same on every machine).
#include "zandu_test/peers.h"

namespace {

const bool kOwnThreadCount = (zandu_test::set_ffmpeg_output_threads(0), true);

}  // namespace
