// Rule tables of the compliance layer. Each application format is a list of rows, one per
// rule, in the order they are reported: a row names its code and message, when the record
// breaks it, and what the message prints. The family files (compliance_disc.cpp,
// compliance_broadcast.cpp, compliance_camera.cpp) hold the tables; compliance.cpp maps each
// format type to its table and runs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "settings/checker_context.h"

// What a rule looks at: the record and the values most rules test, read once.
struct format_view {
  const mpeg_v_settings& s;
  int32_t type;
  int32_t w, h;  // horizontal_size, vertical_size
  int32_t n, m;  // i_frame_distance, p_frame_distance
  int32_t code;  // frame_rate_code
  double fps;    // rate of the code, 0 for an invalid code
  bool ntsc;     // 525-line system
  bool pal;      // 625-line system; also true when the system is invalid
  bool system_invalid;
  double rate;   // bit_rate with constant bit rate, else max_bit_rate
  int32_t t;     // picture type 0..2 for the per-type rows
};

inline bool one_of(int32_t v, std::initializer_list<int32_t> set) {
  for (int32_t x : set)
    if (v == x) return true;
  return false;
}

// Arguments of one message: nothing, one frame rate (printed by "%.2f"), or up to five
// integers and texts in placeholder order.
struct message_arg {
  bool is_text;
  int32_t i;
  const char* text;
};

struct message_args {
  bool has_fps = false;
  double fps = 0.0;
  uint8_t count = 0;
  message_arg a[5] = {};
};

namespace message_args_detail {
inline void add(message_args& m, int32_t v) { m.a[m.count++] = {false, v, nullptr}; }
inline void add(message_args& m, const char* v) { m.a[m.count++] = {true, 0, v}; }
}  // namespace message_args_detail

// Integer and text arguments.
template <typename... T>
message_args args(T... values) {
  static_assert(sizeof...(T) <= 5, "at most five message arguments");
  message_args m;
  (message_args_detail::add(m, values), ...);
  return m;
}

// A frame-rate argument.
inline message_args fps_arg(double fps) {
  message_args m;
  m.has_fps = true;
  m.fps = fps;
  return m;
}

struct compliance_rule {
  int32_t code;
  const char* format;
  bool (*violated)(const format_view&);
  message_args (*arguments)(const format_view&);
};

// The rules of one format: the rows in order, then rows run once for each picture type
// (I, P, B) with format_view::t set, then an optional step of its own. Any part may be empty.
struct format_rule_set {
  std::span<const compliance_rule> rules;
  std::span<const compliance_rule> per_picture_type = {};
  bool (*after)(check_context&) = nullptr;  // returns true to stop
};

// A row: RULE(code, "message", broken-when expression, arguments expression). Both
// expressions see the format_view as v.
#define RULE(code, format, when, arguments)                                              \
  compliance_rule {                                                                      \
    code, format, [](const format_view& v) -> bool { (void)v; return (when); },                   \
        [](const format_view& v) -> message_args { (void)v; return arguments; }          \
  }

// Rule sets of the families.
extern const format_rule_set kVideoCdRules;     // type 1
extern const format_rule_set kSuperVcdRules;    // type 3
extern const format_rule_set kDvdRules;         // types 4 and 14
extern const format_rule_set kMpeg1DvdRules;    // types 13 and 15
extern const format_rule_set kHdDvdRules;       // type 25
extern const format_rule_set kBdHdmvRules;      // types 26 and 27
extern const format_rule_set kDvbRules;         // type 8
extern const format_rule_set kDvhsRules;        // type 10
extern const format_rule_set kAtscRules;        // types 11 and 12
extern const format_rule_set kCableLabsRules;   // type 24
extern const format_rule_set kMicroMvRules;     // type 9
extern const format_rule_set kHdvHd1Rules;      // type 18
extern const format_rule_set kHdvHd2Rules;      // type 19
extern const format_rule_set kD10Rules;         // types 20 to 23 and 28 to 31
extern const format_rule_set kXdcamRules;       // types 32 to 37
