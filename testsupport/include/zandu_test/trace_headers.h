// The syntax elements ffmpeg's trace_headers bitstream filter prints, grouped by the headers
// they belong to. For a stream file, `trace_headers(file)` runs the filter (stream copy) and
// parses what it prints; `parse_trace_headers` parses text already captured.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zandu_test {

struct TraceSection {
  std::string name;  // e.g. "Sequence Parameter Set", "Slice Header", "Buffering Period"
  std::vector<std::pair<std::string, int64_t>> values;  // element name (subscripts kept) and value

  // The value of the first element of that name, or `absent`.
  int64_t get(const std::string& element, int64_t absent = INT64_MIN) const;
  bool has(const std::string& element) const { return get(element) != INT64_MIN; }
};

struct TraceOptions {
  // Trace of the packets only (the copy of the headers in the extradata left out).
  bool packets_only = true;
};

// Every section in stream order; for H.264 each NAL unit starts a section ("Sequence Parameter
// Set", "Picture Parameter Set", "Supplemental Enhancement Information", "Slice Header", ...)
// and each SEI payload its own ("Buffering Period", "Picture Timing", ...).
std::vector<TraceSection> parse_trace_headers(const std::string& text, const TraceOptions& options = {});

// Runs ffmpeg -bsf:v trace_headers on a file; empty when ffmpeg fails.
std::vector<TraceSection> trace_headers(const std::string& file, const TraceOptions& options = {});

}  // namespace zandu_test
