// Device rules of the checker: the portable player (video_type 10) and the media player
// (video_type 13), each a list of rows (test, message, repair) run in order, then the
// pulldown rule.
#include <span>

#include "settings/arith.h"
#include "settings/checker.h"
#include "settings/level_limits.h"
#include "settings/timing.h"

namespace avcenc {
namespace {

// What a rule needs beyond the record. It is rebuilt for each row, and test and repair of one row
// see the same values.
struct device_view {
  // False when level_limit has no answer for the level and profile; rate_limit must not be used
  // then, and both rate rules pass.
  bool has_rate_limit;
  int64_t rate_limit;  // the level's profile-scaled bit-rate limit
};

// One row of a device table. The functions are plain pointers, which lambdas without captures
// convert to, so a row can keep no state and works only on the record and the view.
struct device_rule {
  const char* text;  // printed with the limit in kbit/s when `kbits` is set
  // Only tests: it takes the record as const and runs with or without the repair option.
  bool (*broken)(const avc_v_settings&, const device_view&);
  // Called only after broken returned true and only when repairing. It should leave the record in
  // a state that broken accepts.
  void (*repair)(avc_v_settings&, const device_view&);
  // Must agree with the text: true exactly for the rows whose format holds a %d, since the limit
  // is passed only then.
  bool kbits;
};

using S = avc_v_settings;
using V = device_view;

// The rate from the timing fields and the stored frame rate are both tested, and either one above
// the limit breaks the rule. Truncating to hundredths gives a small tolerance: 30.004 becomes 3000
// and passes, 50 becomes 5000 and does not.
bool above_30fps(const S& s) {
  return trunc32(timing_frame_rate(s) * 100) > 3000 || trunc32(avc_v_get_frame_rate(&s) * 100) > 3000;
}
// Sets the frame rate and the time base together, because above_30fps looks at both: 900,000 ticks
// of a 27 MHz clock last 1/30 s.
void set_30fps(S& s, const V&) {
  avc_v_set_frame_rate(&s, 30.0);
  s.time_scale = kTimeScale27MHz;
  s.num_units_in_tick = 900'000;
}
bool not_cbr_or_vbr(const S& s, const V&) { return s.bit_rate_mode != AVC_V_CBR && s.bit_rate_mode != AVC_V_VBR; }
void set_vbr(S& s, const V&) { s.bit_rate_mode = AVC_V_VBR; }
// Without a known limit the rate counts as allowed. This test also guards avg_rate_limit, which
// uses the limit without asking whether there is one.
bool avg_rate_above(const S& s, const V& v) { return v.has_rate_limit && s.bit_rate > v.rate_limit; }
void avg_rate_limit(S& s, const V& v) { s.bit_rate = sat32(v.rate_limit); }
bool max_rate_above(const S& s, const V& v) { return v.has_rate_limit && s.max_bit_rate > v.rate_limit; }
void max_rate_limit(S& s, const V& v) { s.max_bit_rate = sat32(v.rate_limit); }
void clear_b_references(S& s) { s.b_slice_reference = s.b_slice_pyramid = 0; }

// The order of rows matters: profile and level come before the two rate rows, whose limit is
// looked up from them. When repairing, a record at level 40 is first lowered to 32 and its rates
// are then held to the limit of level 32; without repair they are held to that of level 40. The
// delay counts one more than the B-frames, so 10 stands for 9 of them.
const device_rule kPspRules[] = {
    {"C100:H.264 Validation Error: Sony PSP only allows baseline or main profile.",
     [](const S& s, const V&) { return s.profile_id != 0 && s.profile_id != 1; },
     [](S& s, const V&) { s.profile_id = 1; }, false},
    {"C101:H.264 Validation Error: Sony PSP only allows level up to 3.2.",
     [](const S& s, const V&) { return s.level_id > 32; }, [](S& s, const V&) { s.level_id = 32; }, false},
    {"C102:H.264 Validation Error: Sony PSP only allows B-frames up to 9.",
     [](const S& s, const V&) { return s.reordering_delay > 10; }, [](S& s, const V&) { s.reordering_delay = 10; },
     false},
    {"C103:H.264 Validation Error: Sony PSP only allows progressive mode.",
     [](const S& s, const V&) { return s.interlace_mode != 0; }, [](S& s, const V&) { s.interlace_mode = 0; }, false},
    {"C104:H.264 Validation Error: Sony PSP only allows horizontal resolution up to 480 pixel.",
     [](const S& s, const V&) { return s.def_horizontal_size > 480; },
     [](S& s, const V&) { s.def_horizontal_size = 480; }, false},
    {"C105:H.264 Validation Error: Sony PSP only allows vertical resolution up to 272 pixel.",
     [](const S& s, const V&) { return s.def_vertical_size > 272; }, [](S& s, const V&) { s.def_vertical_size = 272; },
     false},
    {"C106:H.264 Validation Error: Sony PSP only allows framerate up to 30.",
     [](const S& s, const V&) { return above_30fps(s); }, set_30fps, false},
    {"C107:H.264 Validation Error: Sony PSP only allows reference frames up to 4.",
     [](const S& s, const V&) { return s.num_reference_frames > 4; },
     [](S& s, const V&) { s.num_reference_frames = 4; }, false},
    {"C108:H.264 Validation Error: Sony PSP only allows CBR or VBR.", not_cbr_or_vbr, set_vbr, false},
    {"C109:H.264 Validation Error: Sony PSP only allows avg. bit_rate up to %d kBits.", avg_rate_above,
     avg_rate_limit, true},
    {"C110:H.264 Validation Error: Sony PSP only allows max. bit_rate up to %d kBits.", max_rate_above,
     max_rate_limit, true},
    {"C111:H.264 Validation Error: Sony PSP does not allow B-frames as reference.",
     [](const S& s, const V&) { return s.b_slice_reference != 0; }, [](S& s, const V&) { s.b_slice_reference = 0; },
     false},
    {"C112:H.264 Validation Error: Sony PSP does not allow pyramidical B-frame encoding.",
     [](const S& s, const V&) { return s.b_slice_pyramid != 0; }, [](S& s, const V&) { s.b_slice_pyramid = 0; },
     false},
};

// Profile and level again precede the rate rows that depend on them. Unlike the other table, the
// frame size must match exactly, so a smaller picture is an error too.
const device_rule kIpodRules[] = {
    {"C200:H.264 Validation Error: Apple iPOD only allows baseline profile.",
     [](const S& s, const V&) { return s.profile_id != 0; }, [](S& s, const V&) { s.profile_id = 0; }, false},
    {"C201:H.264 Validation Error: Apple iPOD only allows level up to 1.3.",
     [](const S& s, const V&) { return s.level_id > 13; }, [](S& s, const V&) { s.level_id = 13; }, false},
    {"C202:H.264 Validation Error: Apple iPOD does not allow B-frames.",
     [](const S& s, const V&) { return s.reordering_delay > 1 || s.use_b_slices != 0; },
     [](S& s, const V&) {
       // A delay of 1 means no B-frames. Delay and flag are tested together and so are always
       // repaired together.
       s.reordering_delay = 1;
       s.use_b_slices = 0;
       // This table has no rows of its own for B references and the pyramid, so they are cleared
       // along with the B-frames they belong to.
       clear_b_references(s);
     },
     false},
    {"C203:H.264 Validation Error: Apple iPOD only allows progressive mode.",
     [](const S& s, const V&) { return s.interlace_mode != 0; }, [](S& s, const V&) { s.interlace_mode = 0; }, false},
    {"C204:H.264 Validation Error: Apple iPOD only allows framesize of 320x240 pixel.",
     [](const S& s, const V&) { return s.def_horizontal_size != 320 || s.def_vertical_size != 240; },
     [](S& s, const V&) {
       s.def_horizontal_size = 320;
       s.def_vertical_size = 240;
     },
     false},
    {"C205:H.264 Validation Error: Apple iPOD only allows framerate up to 30.",
     [](const S& s, const V&) { return above_30fps(s); }, set_30fps, false},
    {"C206:H.264 Validation Error: Apple iPOD only allows CAVLC.",
     [](const S& s, const V&) { return s.entropy_coding_mode != 0; },
     [](S& s, const V&) { s.entropy_coding_mode = 0; }, false},
    {"C207:H.264 Validation Error: Apple iPOD only allows CBR or VBR.", not_cbr_or_vbr, set_vbr, false},
    {"C208:H.264 Validation Error: Apple iPOD only allows avg. bit_rate up to %d kBits.", avg_rate_above,
     avg_rate_limit, true},
    {"C209:H.264 Validation Error: Apple iPOD only allows max. bit_rate up to %d kBits.", max_rate_above,
     max_rate_limit, true},
};

struct device {
  int32_t video_type;
  // A view only: the tables it points to are constants that live as long as the program.
  std::span<const device_rule> rules;
  const char* pulldown_text;
};

const device kDevices[] = {
    {AVC_V_TYPE_PSP, kPspRules, "C113:H.264 Validation Error: Sony PSP does not allow pulldown mode."},
    {AVC_V_TYPE_IPOD, kIpodRules, "C210:H.264 Validation Error: Apple iPOD does not allow pulldown mode."},
};

}  // namespace

void check_devices(check_run& c) {
  avc_v_settings& s = c.s;
  // The two video types differ, so at most one entry applies; a record of another type passes
  // through unchanged.
  for (const device& d : kDevices) {
    if (s.video_type != d.video_type) continue;
    for (const device_rule& r : d.rules) {
      // The rate limit follows level_id as the rows before may have repaired it.
      device_view v{};
      v.has_rate_limit = level_limit(s.level_id, level_quantity::bit_rate, s.profile_id, &v.rate_limit);
      if (!r.broken(s, v)) continue;
      // The limit is shown in whole thousands, so 768,000 prints as 768. sat32 also gives the
      // argument the int type that %d expects.
      if (r.kbits) c.error(r.text, sat32(v.rate_limit / 1000));
      else c.error(r.text);
      // Changes the record at once, so the following rows test the repaired values.
      if (c.repair()) r.repair(s, v);
    }
    // Automatic pulldown is switched off on these devices; any explicit one is an error.
    if (s.video_pulldown_flag == 6) {
      // Written even without the repair option and not counted as an error, so a run can return
      // AVC_V_CHECK_OK with this field changed.
      s.video_pulldown_flag = 0;
    } else if (s.video_pulldown_flag != 0) {
      // When repairing, check_pulldown may already have cleared modes 1, 2, 4 and 5 for their
      // frame rate; mode 3 is not examined there and is first refused here.
      c.error(d.pulldown_text);
      if (c.repair()) s.video_pulldown_flag = 0;
    }
  }
}

}  // namespace avcenc
