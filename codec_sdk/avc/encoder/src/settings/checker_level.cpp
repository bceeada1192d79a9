// Level validity and the level limits of the checker: deriving the lowest admitting level,
// or checking rates, buffer, frame size and rate and the reference frames against level_id.
#include <algorithm>

#include "settings/arith.h"
#include "settings/checker.h"
#include "settings/level_limits.h"

namespace avcenc {
namespace {

// Checks the settings against the H.264 level limits in one of two directions, with check_level
// picking the path. derive_level looks for the first level that admits each demand and raises
// level_id to it, while check_explicit_level keeps level_id and pulls the settings down to its
// limits. Both reach the rates, buffer and search range through kLimitedValues and report through
// the shared check_run; apart from the rounding of the buffer size, settings change only under
// repair. level_id holds ten times the level number, so 31 is printed as 3.1.
double level_arg(int32_t level_id) { return level_id / 10.0; }

bool is_level(int32_t level_id) {
  for (int32_t id : level_ids())
    if (id == level_id) return true;
  return false;
}

// The buffer size in bytes, whatever the units.
int32_t buffer_bytes(const avc_v_settings& s) {
  return s.vbv_buffer_units != 0 ? s.bit_rate_buffer_size / 8 : s.bit_rate_buffer_size;
}

// Bytes of one reference frame: (w >> 4) x (h >> 4) x 384.
int64_t frame_bytes(const avc_v_settings& s) {
  // The shifts drop partial macroblocks, whereas frame_size_mbs rounds up. 352x288 gives 22 x 18 x
  // 384 = 152064 bytes. The fallback of 384 keeps the divisor in check_references above zero when
  // a side is below 16.
  const int64_t bytes = int64_t{s.def_horizontal_size >> 4} * (s.def_vertical_size >> 4) * 384;
  return bytes > 0 ? bytes : 384;
}

// A setting whose ceiling depends on the level. read and write both work in the unit of the limit,
// so the two callers can compare and clamp without knowing whether the setting is held in bits or
// bytes.
struct limited_value {
  const char* name;
  level_quantity quantity;
  int32_t (*read)(const avc_v_settings&);
  void (*write)(avc_v_settings&, int64_t);
};

const limited_value kLimitedValues[] = {
    {"search_range", level_quantity::search_range, [](const avc_v_settings& s) { return s.search_range; },
     [](avc_v_settings& s, int64_t v) { s.search_range = sat32(v); }},
    {"bit_rate", level_quantity::bit_rate, [](const avc_v_settings& s) { return s.bit_rate; },
     [](avc_v_settings& s, int64_t v) { s.bit_rate = sat32(v); }},
    {"max_bit_rate", level_quantity::bit_rate, [](const avc_v_settings& s) { return s.max_bit_rate; },
     [](avc_v_settings& s, int64_t v) { s.max_bit_rate = sat32(v); }},
    {"bit_rate_buffer_size", level_quantity::buffer_size, buffer_bytes,
     [](avc_v_settings& s, int64_t bytes) {
       // The 64-bit product leaves any overflow to sat32. A size of 1001 bits is read as 125 bytes
       // and written back as 1000 bits.
       s.bit_rate_buffer_size = sat32(s.vbv_buffer_units != 0 ? bytes * 8 : bytes);
     }},
};

// Raises level_id to the level a message named, with repair.
void raise_level(check_run& c, int32_t needed) {
  if (c.repair()) c.s.level_id = needed;
}

// Each stage acts only if level_id is below the level it found, so the level can rise but not
// fall. With repair, a later stage compares against the level already raised; without it, against
// the caller's own level.
void derive_level(check_run& c) {
  avc_v_settings& s = c.s;
  const int64_t fs = frame_size_mbs(s);
  const double fps = avc_v_get_frame_rate(&s);

  // Stands when no row admits both the frame size and the rate.
  int32_t needed = 51;
  for (const frame_rate_row& r : frame_rate_rows())
    if (r.frame_size >= fs && r.frame_rate >= fps) {
      needed = r.level_id;
      break;
    }
  if (s.level_id < needed) {
    c.error("C024:H.264 Validation Error: Level %.1f does not allow given %s and %s. Level must be %.1f at least.",
            level_arg(s.level_id), "frame_size", "frame_rate", level_arg(needed));
    raise_level(c, needed);
  }

  for (const limited_value& v : kLimitedValues) {
    const int32_t value = v.read(s);
    needed = 51;
    for (int32_t id : level_ids()) {
      int64_t lim = 0;
      level_limit(id, v.quantity, s.profile_id, &lim);
      if (lim >= value) {
        needed = id;
        break;
      }
    }
    if (s.level_id < needed) {
      c.error("C022:H.264 Validation Error: Level %.1f does not allow given %s. Level must be %.1f.",
              level_arg(s.level_id), v.name, level_arg(needed));
      raise_level(c, needed);
    }
  }

  // The pyramid flag counts as one more frame, matching the subtraction in check_references. Four
  // reference frames at 352x288 with the pyramid on need 5 x 152064 = 760320 bytes.
  const int64_t dpb = (int64_t{s.num_reference_frames} + s.b_slice_pyramid) * frame_bytes(s);
  for (int32_t id : level_ids()) {
    int64_t lim = 0;
    level_limit(id, level_quantity::max_dpb, s.profile_id, &lim);
    if (lim >= dpb) {
      if (s.level_id < id) {
        c.error("C040:H.264 Validation Error: Level must be %1.1f to allow this configuration (gop structure, "
                "num_ref_frames).",
                level_arg(id));
        raise_level(c, id);
      }
      break;
    }
  }
}

// Frame size and frame rate against the level's rows of the frame-rate table.
void check_frame_size_rate(check_run& c) {
  avc_v_settings& s = c.s;
  const auto rows = frame_rate_rows(s.level_id);
  if (rows.empty()) return;
  const double level = level_arg(s.level_id);
  const double fps = avc_v_get_frame_rate(&s);
  const int64_t size = frame_size_mbs(s);
  int64_t new_size = size;
  const int32_t rounded_fps = trunc32(fps + 0.5);
  int64_t prev_size = 0;
  double prev_rate = 0;
  bool all_exceeded = true, done = false;
  for (size_t i = 0; i < rows.size(); ++i) {
    const frame_rate_row& r = rows[i];
    // The size picks the row and the rate has to give. With rows of (396 macroblocks, 60 fps) and
    // (1620, 30), a frame of 1620 at 50 fps falls in the second size band and is cut to 30 fps.
    if (prev_size < size && size <= r.frame_size && fps > r.frame_rate) {
      c.error("C023:H.264 Validation Error: Level %.1f does not allow %s to be greater than %.2f for current "
              "resolution.",
              level, "frame_rate", r.frame_rate);
      if (c.repair()) avc_v_set_frame_rate(&s, r.frame_rate);
      done = true;
      break;
    }
    // The rate picks the row and the size has to give. With the same rows, 3600 macroblocks at 30
    // fps are cut to 1620. The rounded rate lets 29.97 count as 30.
    if (i > 0 && size > r.frame_size && r.frame_rate <= rounded_fps && rounded_fps < prev_rate) {
      c.error("C025:H.264 Validation Error: Level %.1f does not allow %s to be greater than %d for current "
              "framerate.",
              level, "frame_size", r.frame_size);
      new_size = r.frame_size;
      done = true;
      break;
    }
    if (!(size > r.frame_size || fps > r.frame_rate)) all_exceeded = false;
    prev_size = r.frame_size;
    prev_rate = r.frame_rate;
  }
  // Reached when neither band matched and no row holds the pair, as with 3600 macroblocks at 25
  // fps in the same example: the rate is below the last row's 30, so that row's size decides.
  if (!done && all_exceeded) {
    const frame_rate_row& last = rows.back();
    if (size > last.frame_size) {
      c.error("C018:H.264 Validation Error: Level %.1f does not allow %s to be greater than %d.", level, "frame_size",
              last.frame_size);
      new_size = last.frame_size;
    } else if (fps > last.frame_rate) {
      c.error("C019:H.264 Validation Error: Level %.1f does not allow %s to be greater than %.2f.", level,
              "frame_rate", last.frame_rate);
      if (c.repair()) avc_v_set_frame_rate(&s, last.frame_rate);
    }
  }
  // The width is kept and the height takes the whole cut. A macroblock covers 256 luma samples, so
  // 1620 macroblocks at width 720 give 1620 x 256 / 720 = 576 lines.
  if (c.repair() && new_size != size) s.def_vertical_size = sat32(new_size * 256 / s.def_horizontal_size);
}

void check_references(check_run& c, int64_t max_dpb) {
  avc_v_settings& s = c.s;
  const int64_t rd = s.reordering_delay;
  // A reordering delay of 3 gives (3 - 1) / 2 + 2 = 3 frames, a delay of 11 gives 7.
  const int64_t pyramid_needed = (rd - 1) / 2 + 2;
  int64_t needed;
  if (s.b_slice_pyramid) needed = pyramid_needed;
  else if (s.b_slice_reference) needed = rd;
  else needed = rd > 1 ? 2 : 1;

  // Never more than 16 frames, less the one the pyramid takes. A max_dpb of 912384 bytes at
  // 352x288 holds 6 frames, which leaves 5 with the pyramid on.
  const int32_t allowed = sat32(std::min<int64_t>(max_dpb / frame_bytes(s), 16) - s.b_slice_pyramid);
  if (s.num_reference_frames > allowed) {
    c.error("C036:H.264 Validation Error: num_ref_frames must be in range 0..%d.", allowed);
    if (c.repair()) s.num_reference_frames = allowed;
  }
  // The count may just have been lowered above, so one repair can lead to another here. The last
  // branch gives up B slices altogether, the first two only their use as references.
  if (s.num_reference_frames < needed) {
    if (s.b_slice_reference && rd > s.num_reference_frames) {
      c.error("C037:H.264 Validation Error: reference B frames are not allowed for current configuration.");
      if (c.repair()) s.b_slice_reference = s.b_slice_pyramid = 0;
    } else if (s.b_slice_pyramid && pyramid_needed > s.num_reference_frames) {
      c.error("C038:H.264 Validation Error: pyramidical coding is not allowed for current configuration.");
      if (c.repair()) s.b_slice_reference = s.b_slice_pyramid = 0;
    } else {
      c.error("C039:H.264 Validation Error: B frames/slices are not allowed for current configuration.");
      if (c.repair()) {
        s.reordering_delay = 1;
        s.use_b_slices = 0;
        s.b_slice_reference = s.b_slice_pyramid = 0;
      }
    }
  }
}

void check_explicit_level(check_run& c) {
  avc_v_settings& s = c.s;
  int64_t max_dpb = 0;
  // Without limits for the level there is nothing to compare with, so a failed lookup skips the
  // frame size and reference rules too.
  if (!level_limit(s.level_id, level_quantity::max_dpb, s.profile_id, &max_dpb)) return;
  const double level = level_arg(s.level_id);
  for (const limited_value& v : kLimitedValues) {
    int64_t lim = 0;
    level_limit(s.level_id, v.quantity, s.profile_id, &lim);
    int64_t value = v.read(s);
    if (value > lim) {
      c.error("C018:H.264 Validation Error: Level %.1f does not allow %s to be greater than %d.", level, v.name,
              sat32(lim));
      if (c.repair()) value = lim;
    }
    // The buffer travels through whole bytes, so a size in bits is rounded down even unrepaired.
    if (v.quantity == level_quantity::buffer_size || value != v.read(s)) v.write(s, value);
  }
  // Must run before check_references: a repair here can change the height, and the reference count
  // is worked out from the frame's bytes.
  check_frame_size_rate(c);
  check_references(c, max_dpb);
}

}  // namespace

// Partial macroblocks count as whole ones. Interlaced heights are rounded to 32 lines, a pair of
// macroblock rows: 1280x720 is 80 x 45 = 3600 when progressive but 80 x 2 x 23 = 3680 when
// interlaced.
int64_t frame_size_mbs(const avc_v_settings& s) {
  const int64_t w = (int64_t{s.def_horizontal_size} + 15) / 16;
  if (s.interlace_mode == 1 || s.interlace_mode == 2) return w * 2 * ((int64_t{s.def_vertical_size} + 31) / 32);
  return w * ((int64_t{s.def_vertical_size} + 15) / 16);
}

void check_level(check_run& c) {
  avc_v_settings& s = c.s;
  if (s.level_id == AVC_V_LEVEL_AUTO) {
    // The flag stays set in the run's options after this call.
    c.options |= AVC_V_CHECK_DERIVE_LEVEL;
  } else if (!is_level(s.level_id)) {
    c.error("C016:H.264 Validation Error: Level %.1f is undefined.", level_arg(s.level_id));
    if (c.repair()) s.level_id = 31;
  }
  if (c.options & AVC_V_CHECK_DERIVE_LEVEL) derive_level(c);
  else check_explicit_level(c);
}

}  // namespace avcenc
