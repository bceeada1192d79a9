// Header values of peer-made streams against what the peer reports: ffprobe's stream fields
// and, for MPEG-2, every syntax element that ffmpeg's trace_headers filter prints.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>

#include "decode_harness.h"
#include "peer_streams.h"

namespace zandu::mpgvdec::test {
namespace {

using zandu_test::TempDir;

// Checks the header parsers against two readings of the same stream by the peer tools. One test
// runs the whole stream through the picture loop and compares the values left at the end with the
// probed stream fields. The other turns the peer's trace text into groups of named values, one
// group per top-level header, and splits the stream at the matching start codes, so that group i
// and unit i describe the same bytes. It then parses unit after unit into one header object and
// looks each traced name up in a table of getters or among the quantiser matrices.
struct TraceSection {
  std::string name;
  std::vector<std::pair<std::string, int64_t>> values;
};
using TraceGroup = std::vector<TraceSection>;  // a top-level header with its extensions

// These names must stand for the same start codes at which split_units() cuts. If one side split
// at an extension and the other did not, groups and units would no longer pair up by index.
bool is_top_level(const std::string& name) {
  return name == "Sequence Header" || name == "Group of Pictures Header" || name == "Picture Header" ||
         name == "Slice Header" || name == "Sequence End";
}

// Groups the trace of the stream's packets (the copy of the sequence header in the
// extradata is left out).
std::vector<TraceGroup> parse_trace(const std::string& text) {
  std::vector<TraceGroup> groups;
  std::istringstream in(text);
  std::string line;
  bool in_packets = false;
  while (std::getline(in, line)) {
    // The trace is mixed with other log output, so lines without the filter's tag are passed over.
    // What follows the closing bracket is the line's content.
    const size_t tag = line.find("[trace_headers @");
    if (tag == std::string::npos) continue;
    const size_t close = line.find("] ", tag);
    if (close == std::string::npos) continue;
    const std::string body = line.substr(close + 2);
    if (body.rfind("Packet:", 0) == 0) {
      in_packets = true;
      continue;
    }
    if (!in_packets) continue;
    // A line without an equals sign is a section title. Otherwise the text after the last one is
    // the value: "12 horizontal_size_value 001011010000 = 720" gives the name
    // horizontal_size_value and the value 720, while the position and the bits are dropped.
    const size_t eq = body.rfind(" = ");
    if (eq == std::string::npos) {
      // An extension's title adds a section to the group already open. The empty check opens a
      // group even if the first title is an extension, so that back() is valid.
      if (is_top_level(body) || groups.empty()) groups.emplace_back();
      groups.back().push_back({body, {}});
      continue;
    }
    std::istringstream fields(body.substr(0, eq));
    std::string position, name;
    fields >> position >> name;
    // A value seen before any section title has nothing to belong to and is dropped.
    if (!groups.empty() && !groups.back().empty())
      groups.back().back().values.emplace_back(name, std::stoll(body.substr(eq + 3)));
  }
  return groups;
}

using Getter = std::function<int64_t(const mpeg_header_values&, const mpeg_slice_header&)>;

// What each traced element must be, computed from the values our parsers stored.
const std::map<std::string, Getter>& getters() {
  using H = const mpeg_header_values&;
  using S = const mpeg_slice_header&;
  // Some stored values differ in form from the coded ones, and the getters turn them back. Sizes
  // are stored whole, so a width of 4100 gives 4 for the low 12 bits and 1 for the extension. The
  // f_code values are stored one lower than coded, hence the + 1. The bit rate is divided by its
  // unit of 400, and what remains above the base value is counted in steps of 2^18 = 262144.
  static const std::map<std::string, Getter> g = {
      {"Sequence Header/horizontal_size_value", [](H h, S) { return h.horizontal_size & 0xFFF; }},
      {"Sequence Header/vertical_size_value", [](H h, S) { return h.vertical_size & 0xFFF; }},
      {"Sequence Header/aspect_ratio_information", [](H h, S) { return h.aspect_ratio_information; }},
      {"Sequence Header/frame_rate_code", [](H h, S) { return h.frame_rate_code; }},
      {"Sequence Header/bit_rate_value", [](H h, S) { return h.bit_rate_value; }},
      {"Sequence Header/vbv_buffer_size_value", [](H h, S) { return h.vbv_buffer_size_value; }},
      {"Sequence Header/constrained_parameters_flag", [](H h, S) { return h.constrained_parameters_flag; }},
      {"Sequence Extension/profile_and_level_indication", [](H h, S) { return (h.profile << 4) | h.level; }},
      {"Sequence Extension/progressive_sequence", [](H h, S) { return h.progressive_sequence; }},
      {"Sequence Extension/chroma_format", [](H h, S) { return h.chroma_format; }},
      {"Sequence Extension/horizontal_size_extension", [](H h, S) { return h.horizontal_size >> 12; }},
      {"Sequence Extension/vertical_size_extension", [](H h, S) { return h.vertical_size >> 12; }},
      {"Sequence Extension/bit_rate_extension",
       [](H h, S) { return (h.bit_rate / 400 - h.bit_rate_value) / 262144; }},
      {"Sequence Extension/low_delay", [](H h, S) { return h.low_delay; }},
      {"Sequence Extension/frame_rate_extension_n", [](H h, S) { return h.frame_rate_extension_n; }},
      {"Sequence Extension/frame_rate_extension_d", [](H h, S) { return h.frame_rate_extension_d; }},
      {"Sequence Display Extension/video_format", [](H h, S) { return h.video_format; }},
      {"Sequence Display Extension/colour_primaries", [](H h, S) { return h.colour_primaries; }},
      {"Sequence Display Extension/transfer_characteristics", [](H h, S) { return h.transfer_characteristics; }},
      {"Sequence Display Extension/matrix_coefficients", [](H h, S) { return h.matrix_coefficients; }},
      {"Sequence Display Extension/display_horizontal_size", [](H h, S) { return h.display_horizontal_size; }},
      {"Sequence Display Extension/display_vertical_size", [](H h, S) { return h.display_vertical_size; }},
      {"Group of Pictures Header/time_code",
       [](H h, S) {
         // Rebuilds the 25-bit field from its parts. With the drop flag 0 and the marker 1,
         // 01:02:03:04 gives 524288 + 16384 + 4096 + 192 + 4 = 544964.
         return (h.drop_frame_flag << 24) | (h.time_code_hours << 19) | (h.time_code_minutes << 13) |
                (h.time_code_marker << 12) | (h.time_code_seconds << 6) | h.time_code_pictures;
       }},
      {"Group of Pictures Header/closed_gop", [](H h, S) { return h.closed_gop; }},
      {"Group of Pictures Header/broken_link", [](H h, S) { return h.broken_link; }},
      {"Picture Header/temporal_reference", [](H h, S) { return h.temporal_reference; }},
      {"Picture Header/picture_coding_type", [](H h, S) { return h.picture_coding_type; }},
      {"Picture Header/vbv_delay", [](H h, S) { return h.vbv_delay; }},
      {"Picture Header/full_pel_forward_vector", [](H h, S) { return h.full_pel_forward_vector; }},
      {"Picture Header/forward_f_code", [](H h, S) { return h.forward_f_code + 1; }},
      {"Picture Header/full_pel_backward_vector", [](H h, S) { return h.full_pel_backward_vector; }},
      {"Picture Header/backward_f_code", [](H h, S) { return h.backward_f_code + 1; }},
      {"Picture Coding Extension/f_code[0][0]", [](H h, S) { return h.f_code[0][0] + 1; }},
      {"Picture Coding Extension/f_code[0][1]", [](H h, S) { return h.f_code[0][1] + 1; }},
      {"Picture Coding Extension/f_code[1][0]", [](H h, S) { return h.f_code[1][0] + 1; }},
      {"Picture Coding Extension/f_code[1][1]", [](H h, S) { return h.f_code[1][1] + 1; }},
      {"Picture Coding Extension/intra_dc_precision", [](H h, S) { return h.intra_dc_precision; }},
      {"Picture Coding Extension/picture_structure", [](H h, S) { return h.picture_structure; }},
      {"Picture Coding Extension/top_field_first", [](H h, S) { return h.top_field_first; }},
      {"Picture Coding Extension/frame_pred_frame_dct", [](H h, S) { return h.frame_pred_frame_dct; }},
      {"Picture Coding Extension/concealment_motion_vectors", [](H h, S) { return h.concealment_motion_vectors; }},
      {"Picture Coding Extension/q_scale_type", [](H h, S) { return h.q_scale_type; }},
      {"Picture Coding Extension/intra_vlc_format", [](H h, S) { return h.intra_vlc_format; }},
      {"Picture Coding Extension/alternate_scan", [](H h, S) { return h.alternate_scan; }},
      {"Picture Coding Extension/repeat_first_field", [](H h, S) { return h.repeat_first_field; }},
      {"Picture Coding Extension/chroma_420_type", [](H h, S) { return h.chroma_420_type; }},
      {"Picture Coding Extension/progressive_frame", [](H h, S) { return h.progressive_frame; }},
      {"Picture Coding Extension/composite_display_flag", [](H h, S) { return h.composite_display_flag; }},
      {"Slice Header/quantiser_scale_code",
       // Checked through the scale our slice header derived from it.
       [](H h, S s) {
         // Searches backwards from scale to code, using the picture's q_scale_type. The lowest
         // matching code is returned, so this relies on the codes of one type giving different
         // scales.
         for (uint32_t code = 0; code < 32; ++code)
           if (mpeg_quantiser_scale(h.q_scale_type, code) == s.quantiser_scale) return int64_t(code);
         // No 5-bit code can equal -1, so an unknown scale shows up as a mismatch. Both returns
         // are int64_t because a lambda needs a single deduced return type.
         return int64_t(-1);
       }},
      {"Slice Header/intra_slice", [](H, S s) { return s.intra_slice; }},
  };
  return g;
}

// Matrix elements, in transmission (zigzag) order.
bool matrix_value(const mpeg_header_values& h, const std::string& key, int64_t* out) {
  static const std::pair<const char*, int> names[] = {
      {"intra_quantiser_matrix[", 0}, {"non_intra_quantiser_matrix[", 1},
      {"chroma_intra_quantiser_matrix[", 2}, {"chroma_non_intra_quantiser_matrix[", 3}};
  // The section name is cut off, so a matrix element is recognised whichever header or extension
  // carried it.
  const std::string name = key.substr(key.find('/') + 1);
  for (const auto& [prefix, which] : names) {
    // The prefix must match at the very start. A search anywhere in the name would find
    // "intra_quantiser_matrix[" inside the chroma and non-intra names too.
    if (name.rfind(prefix, 0) != 0) continue;
    // atoi stops at the closing bracket, so "17]" gives 17.
    const int i = std::atoi(name.c_str() + std::strlen(prefix));
    // The traced index counts in transmission order, so it goes through the scan table to reach
    // the element's place in the stored matrix. The mask keeps it within the 64 entries.
    const uint16_t* m = which == 0   ? h.intra_matrix
                        : which == 1 ? h.non_intra_matrix
                        : which == 2 ? h.chroma_intra_matrix
                                     : h.chroma_non_intra_matrix;
    *out = m[mpgv::zigzag_scan[i & 63]];
    return true;
  }
  // Not a matrix element; *out is left unset, so the caller must not read it.
  return false;
}

class PeerHeaders : public ::testing::TestWithParam<PeerStream> {};

TEST_P(PeerHeaders, StreamFieldsMatchProbe) {
  ZANDU_REQUIRE_PEER("ffprobe");
  TempDir dir;
  const PeerStream& s = GetParam();
  const std::vector<uint8_t> es = make_peer_stream(s, dir);
  ASSERT_FALSE(es.empty());
  PictureLoop loop(0x7);
  // The pictures are not needed here. The call is made for the values that the last parsed headers
  // leave in loop.headers.
  loop.decode(es.data(), es.size());
  const mpeg_header_values& h = loop.headers;
  const auto streams = zandu_test::probe_streams(dir.file(std::string(s.name) + (s.mpeg2 ? ".m2v" : ".m1v")));
  ASSERT_EQ(streams.size(), 1u);
  auto f = streams[0];
  EXPECT_EQ(std::to_string(h.horizontal_size), f["width"]);
  EXPECT_EQ(std::to_string(h.vertical_size), f["height"]);
  EXPECT_EQ(h.mpeg2 == 1, s.mpeg2);
  // Tells only 4:2:2 from 4:2:0; any other format would be expected as yuv420p.
  EXPECT_EQ(std::string(h.chroma_format == 2 ? "yuv422p" : "yuv420p"), f["pix_fmt"]);
  EXPECT_EQ(h.frame_rate, 25);
  EXPECT_EQ("25/1", f["r_frame_rate"]);
  if (s.mpeg2) {
    EXPECT_EQ(std::to_string(h.level), f["level"]);
    // The profile value includes the top bit of the indication byte, so 0x85 splits into profile 8
    // and level 5. Values not named here are expected as High.
    const char* profile = h.profile == 8 ? "4:2:2" : h.profile == 4 ? "Main" : h.profile == 5 ? "Simple" : "High";
    EXPECT_EQ(profile, f["profile"]);
    // These flags come from the last picture parsed, so the check suits streams that keep one
    // field order throughout. A progressive frame is decided first, whatever top_field_first says.
    const char* order = h.progressive_frame ? "progressive" : h.top_field_first ? "tt" : "bb";
    EXPECT_EQ(order, f["field_order"]);
  } else {
    EXPECT_EQ(std::to_string(h.bit_rate), f["bit_rate"]);
  }
}

TEST_P(PeerHeaders, EveryTracedElementMatches) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const PeerStream& s = GetParam();
  if (!s.mpeg2) GTEST_SKIP() << "the peer's header trace covers MPEG-2 only";
  TempDir dir;
  const std::vector<uint8_t> es = make_peer_stream(s, dir);
  ASSERT_FALSE(es.empty());
  const std::string file = dir.file(std::string(s.name) + ".m2v");
  // Stream copy hands the coded units to the filter without encoding them again, and the null
  // output discards them. The trace is log output, so it is read from err.
  const auto trace = zandu_test::ffmpeg({"-v", "trace", "-i", file, "-c", "copy", "-bsf:v", "trace_headers", "-f", "null", "-"});
  ASSERT_TRUE(trace.ok());
  const std::vector<TraceGroup> groups = parse_trace(trace.err);
  const std::vector<Unit> units = split_units(es.data(), es.size());
  // This has to be an ASSERT, because the loop below indexes groups by unit number and would run
  // past the end if there were fewer groups.
  ASSERT_EQ(groups.size(), units.size());

  // One object serves the whole stream because later units depend on earlier ones: checking a
  // slice's quantiser code needs the q_scale_type of the picture header before it.
  mpeg_header_values h;
  size_t compared = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    mpeg_bit_reader r;
    r.init(units[i].data, units[i].size);
    h.unit_start_code = r.next_start_code();
    r.skip_start_code();
    // Filled only for slice units; other units pass it to the getters with its initial values.
    mpeg_slice_header sh;
    // Each group has at least one section, since parse_trace() adds the title right after opening
    // the group. Checking the kind first reports a shifted pairing as such, not as a run of wrong
    // values.
    const std::string& kind = groups[i].front().name;
    if (h.unit_start_code == 0x1B3) {
      ASSERT_EQ(kind, "Sequence Header");
      ASSERT_TRUE(parse_sequence_header(h, r, nullptr));
    } else if (h.unit_start_code == 0x1B8) {
      ASSERT_EQ(kind, "Group of Pictures Header");
      ASSERT_TRUE(parse_gop_header(h, r, nullptr));
    } else if (h.unit_start_code == 0x100) {
      ASSERT_EQ(kind, "Picture Header");
      ASSERT_TRUE(parse_picture_header(h, r, nullptr));
    } else if (h.unit_start_code >= 0x101 && h.unit_start_code <= 0x1AF) {
      ASSERT_EQ(kind, "Slice Header");
      parse_slice_header(h, r, sh);
    }
    // The values are compared after the unit and its extensions are parsed, so a getter sees the
    // final combined value and has to take its own part out of it.
    for (const TraceSection& sec : groups[i]) {
      for (const auto& [name, value] : sec.values) {
        const std::string key = sec.name + "/" + name;
        int64_t ours;
        const auto it = getters().find(key);
        if (it != getters().end()) {
          ours = it->second(h, sh);
        } else if (!matrix_value(h, key, &ours)) {
          continue;  // start codes, markers, reserved bits
        }
        EXPECT_EQ(ours, value) << key << " in unit " << i;
        ++compared;
      }
    }
  }
  // Unknown names are skipped above, so a trace whose names matched nothing would otherwise pass
  // without a single comparison.
  EXPECT_GT(compared, 100u);
}

// The stream's name becomes the suffix of the test name, so the names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Streams, PeerHeaders, ::testing::ValuesIn(peer_streams()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zandu::mpgvdec::test
