/*
 * Runs ffmpeg's trace_headers filter over a file and turns its log into sections, each a heading
 * with the names and values printed under it. trace_headers() takes the log from standard error
 * and passes it to parse_trace_headers(), which works on plain text and needs no process. Sections
 * keep the order of the log.
 */
#include "zandu_test/trace_headers.h"

#include <sstream>

#include "zandu_test/peers.h"

namespace zandu_test {

// A name can occur several times in a section; the first value wins.
int64_t TraceSection::get(const std::string& element, int64_t absent) const {
  for (const auto& [name, value] : values)
    if (name == element) return value;
  return absent;
}

std::vector<TraceSection> parse_trace_headers(const std::string& text, const TraceOptions& options) {
  std::vector<TraceSection> sections;
  std::istringstream in(text);
  std::string line;
  // With packets_only set, headings and values are skipped until the first "Packet:" line.
  bool in_packets = !options.packets_only;
  while (std::getline(in, line)) {
    const size_t tag = line.find("[trace_headers @");
    if (tag == std::string::npos) continue;
    const size_t close = line.find("] ", tag);
    if (close == std::string::npos) continue;
    const std::string body = line.substr(close + 2);
    if (body.rfind("Packet:", 0) == 0) {
      in_packets = true;
      continue;
    }
    if (!in_packets || body.rfind("Extradata", 0) == 0 || body.rfind("nal_unit_type:", 0) == 0) continue;
    const size_t eq = body.rfind(" = ");
    if (eq == std::string::npos) {
      sections.push_back({body, {}});
      continue;
    }
    std::istringstream fields(body.substr(0, eq));
    // "24 some_id 00100 = 3" gives the name some_id and the value 3; the bit string is not read.
    std::string position, name;
    fields >> position >> name;
    if (sections.empty()) continue;
    try {
      sections.back().values.emplace_back(name, std::stoll(body.substr(eq + 3)));
    } catch (const std::exception&) {
      // A value that is not a number (none in the syntax tables) is left out.
    }
  }
  return sections;
}

std::vector<TraceSection> trace_headers(const std::string& file, const TraceOptions& options) {
  const RunResult r = run({"ffmpeg", "-hide_banner", "-nostdin", "-v", "trace", "-i", file, "-c", "copy", "-bsf:v",
                           "trace_headers", "-f", "null", "-"},
                          300);
  if (!r.ok()) return {};
  return parse_trace_headers(r.err, options);
}

}  // namespace zandu_test
