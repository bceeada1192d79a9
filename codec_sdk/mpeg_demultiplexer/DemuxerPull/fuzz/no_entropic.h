// The demultiplexer's larger fuzz targets run without libFuzzer's entropic schedule. That
// schedule keeps its rare features (all of them until the commonest is seen 256 times) in a
// list it searches for each feature of each input; an input of the filter reaches some 40,000
// features, and the navigation and analysis inputs thousands, so in a run of seconds to minutes
// that search took most of the time. Without it the targets run about twice the inputs and in
// most runs reach more edges in the same time. Included once per target; a flag on the command
// line still overrides it (testsupport's fuzz_init.cpp puts these in front).
//
// A target that defines MPGDMX_FUZZ_MAX_LEN before including this also names libFuzzer's
// largest input length (-max_len) for itself.
#pragma once

#define MPGDMX_FUZZ_TEXT(x) #x
#define MPGDMX_FUZZ_NUMBER(x) MPGDMX_FUZZ_TEXT(x)

extern "C" const char* const* zandu_fuzz_target_flags();
extern "C" const char* const* zandu_fuzz_target_flags() {
  static const char* const flags[] = {"-entropic=0",
#ifdef MPGDMX_FUZZ_MAX_LEN
                                      "-max_len=" MPGDMX_FUZZ_NUMBER(MPGDMX_FUZZ_MAX_LEN),
#endif
                                      nullptr};
  return flags;
}
