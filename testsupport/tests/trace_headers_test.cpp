// The trace_headers reader on captured text: sections, subscripted names, packets only.
#include <gtest/gtest.h>

#include "zandu_test/trace_headers.h"

namespace {

// The Extradata block and the packet each hold a Sequence Parameter Set, with profile_idc 100 in
// the first and 66 in the second, so the value read shows which one was kept. The Packet line's
// tag sits behind progress text, not at the line start.
const char* kTrace =
    "[trace_headers @ 0x1] Extradata\n"
    "[trace_headers @ 0x1] Sequence Parameter Set\n"
    "[trace_headers @ 0x1] 8           profile_idc                        01100100 = 100\n"
    "frame=    1 fps=0.0 [trace_headers @ 0x1] Packet: 2686 bytes, key frame, no pts.\n"
    "[trace_headers @ 0x1] nal_unit_type: 7(SPS), nal_ref_idc: 3\n"
    "[trace_headers @ 0x1] Sequence Parameter Set\n"
    "[trace_headers @ 0x1] 8           profile_idc                        01000010 = 66\n"
    "[trace_headers @ 0x1] 28          chroma_qp_index_offset                00101 = -2\n"
    "[trace_headers @ 0x1] 157         bit_rate_value_minus1[0]   0000000001111 = 7811\n"
    "other output\n"
    "[trace_headers @ 0x1] Buffering Period\n"
    "[trace_headers @ 0x1] 24          seq_parameter_set_id                     1 = 0\n";

TEST(TraceHeaders, SectionsOfThePacketsWithTheirElements) {
  const auto s = zandu_test::parse_trace_headers(kTrace);
  // Two, because the default options leave out the extradata set, and neither the nal_unit_type
  // line nor untagged output counts as a section.
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].name, "Sequence Parameter Set");
  EXPECT_EQ(s[0].get("profile_idc"), 66);
  // Bits 00101 are 5 in plain binary but -2 as signed Exp-Golomb, the number printed after the
  // equals sign.
  EXPECT_EQ(s[0].get("chroma_qp_index_offset"), -2);
  EXPECT_EQ(s[0].get("bit_rate_value_minus1[0]"), 7811);
  EXPECT_FALSE(s[0].has("level_idc"));
  EXPECT_EQ(s[1].name, "Buffering Period");
  EXPECT_EQ(s[1].get("seq_parameter_set_id"), 0);
}

TEST(TraceHeaders, ExtradataOnRequest) {
  zandu_test::TraceOptions all;
  all.packets_only = false;
  const auto s = zandu_test::parse_trace_headers(kTrace, all);
  // Sections keep capture order, so the extradata set now comes first.
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].get("profile_idc"), 100);
}

}  // namespace
