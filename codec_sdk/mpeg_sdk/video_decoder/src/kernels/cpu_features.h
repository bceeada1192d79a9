// Processor feature word of the MPEG video decoder: the toolkit's shared routine
// (win32/cpu_features.h) with the decoder's win.ini section "ZADUDOD".
//
// The word chooses the arithmetic tier of the inverse DCT and motion-compensation tables
// (vdec_kernels.h); which instructions implement a tier is chosen separately from what this
// processor really runs (processor_features()).
#pragma once

#include <cstdint>

#include "win32/cpu_features.h"

namespace zandu::mpgvdec {

using namespace ::zandu::cpu;  // the bits, cpuid_fn, parse_feature_switch, detect_features_from, processor_features

// The decoder's own switch section.
inline constexpr const char* kFeatureSection = "ZADUDOD";

// Reads "CPUFeatures" of section "ZADUDOD" from win.ini and parses it.
inline int32_t read_feature_switch() { return ::zandu::cpu::read_feature_switch(kFeatureSection); }

// The decoder's feature word: the switch's word when it gives one, else detection.
// Read afresh on every call (the stream and the core each call it once).
inline uint32_t detect_features() { return cpu_features_detect(kFeatureSection); }

}  // namespace zandu::mpgvdec
