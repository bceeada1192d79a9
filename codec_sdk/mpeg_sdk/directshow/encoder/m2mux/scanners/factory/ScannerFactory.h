// The scanner of a stream type ("Stream Type" of the input pin): the one place that knows
// which format class cuts which stream.
#pragma once

#include <cstdint>
#include <memory>

#include "ScannerBase.h"

namespace m2mux {

// Whether streams of the type are cut by a scanner (the others forward their samples).
bool HasScanner(int32_t streamType);
// A new scanner for the type; null for types without one, or when the allocation fails.
std::unique_ptr<CScannerBase> CreateScanner(int32_t streamType, IScannerOwner& owner);

}  // namespace m2mux
