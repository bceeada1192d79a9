// Time code counting and the information overlay.
#include "timecode_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace zandu::mpgvdec {

// Counts time codes picture by picture and stamps them, with other picture facts, into the top
// left of a decoded frame. The counter hands out the current picture's code first and then moves
// on to the next one's. The overlay lays its items out once per combination of settings and
// picture size, saves the samples under them, draws, and can later put the samples back. Drawing
// is clipped to the saved area, which is what makes restore exact. The picture drawn on must stay
// in memory until restore or the next draw, because both may write to it.
void advance_time_code(mpeg_time_code_counter& c, const mpeg_time_code_input& in, mpeg_time_code& out) {
  if (c.rate <= 0) {
    out = c.tc;
    return;
  }
  if (in.temporal_reference == 0) {
    c.tc = in.gop;
    // The count may carry half a frame from repeated fields, so it is replaced only when its whole
    // part disagrees with the group's time code: 12.5 survives a header that says 12.
    if (in.gop.pictures != int32_t(c.count)) c.count = in.gop.pictures;
  }
  out = c.tc;
  if (!in.repeat_first_field) {
    c.count += 1.0;
  } else if (in.progressive_sequence) {
    // In a progressive sequence a repeat shows the whole frame two or three times; otherwise it
    // adds one field, which is half a frame.
    c.count += in.top_field_first ? 3.0 : 2.0;
  } else {
    c.count += 1.5;
  }
  const int32_t rate = c.rate;
  // Half frames round up. At rate 30, a count of 28 plus 1.5 is 29.5, which reads as picture 0 of
  // the next second and leaves -0.5; the next plain picture makes 0.5 and reads as 1.
  c.tc.pictures = int32_t(std::trunc(c.count + 0.5)) % rate;
  const int32_t n = int32_t(std::trunc((c.count + 0.5) / rate));
  if (n > 0) {
    c.tc.seconds += n;
    c.count -= rate;
    if (c.tc.seconds % 60 == 0) {
      c.tc.seconds = 0;
      ++c.tc.minutes;
      if (c.tc.minutes % 60 == 0) {
        c.tc.minutes = 0;
        ++c.tc.hours;
        if (c.tc.hours % 24 == 0) c.tc.hours = 0;
      }
    }
  }
  // Drop-frame counting skips numbers 0 and 1 at the start of each minute except every tenth:
  // 00:00:59:29 is followed by 00:01:00:02, but 00:09:59:29 by 00:10:00:00. It has to run after
  // the carries above.
  if (c.tc.drop == 1 && c.tc.seconds == 0 && c.tc.minutes % 10 != 0 && c.tc.pictures == 0) {
    c.tc.pictures = 2;
    c.count = 2.0;
  }
}

namespace {

// A 5 x 7 font: one string of 7 rows per character, '#' a white sample.
struct glyph {
  char ch;
  // Each row needs five characters, as draw_glyph indexes columns 0 to 4.
  const char* rows[7];
};
// Has to cover each character the item texts use; one without a glyph comes out as a plain black
// cell.
const glyph kFont[] = {
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."}},
    {':', {".....", "..#..", "..#..", ".....", "..#..", "..#..", "....."}},
    {'-', {".....", ".....", ".....", ".###.", ".....", ".....", "....."}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'r', {".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."}},
    {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}},
    {'m', {".....", ".....", "##.#.", "#.#.#", "#.#.#", "#.#.#", "#.#.#"}},
    {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
};
constexpr uint8_t kWhite = 235;
constexpr uint8_t kBlack = 0;
// Seven glyph rows with three blank rows above and two below.
constexpr int32_t kCellHeight = 12;

const glyph* find_glyph(int ch) {
  for (const glyph& g : kFont)
    if (g.ch == ch) return &g;
  return nullptr;
}

// Item widths at scale 0.
int32_t item_width(uint8_t bit) {
  // Each width is the sum of the cell widths that draw passes for that item, such as 10 + 6 * 8 =
  // 58 for the type, so the two must change together.
  switch (bit) {
    case kOverlayTimeCode: return 88;
    case kOverlayType: return 58;
    case kOverlayMarker: return 38;
    default: return 36;
  }
}

}  // namespace

bool mpeg_frame_overlay::layout(const mpeg_overlay_settings& s, const mpeg_overlay_target& t) {
  // Recorded before anything else so that draw can tell whether the layout still fits its settings
  // and target.
  laid_out_for_ = s;
  laid_w_ = t.horizontal_size;
  laid_h_ = t.vertical_size;
  laid_pitch_ = t.pitch[0];
  placed_.clear();
  lines_ = 0;
  for (int p = 0; p < 3; ++p) area_w_[p] = area_h_[p] = 0;
  if (!(s.items & 15)) return true;

  int32_t scale = s.scale & 7;
  if (s.auto_scale) {
    scale = 0;
    const int32_t limit = t.vertical_size * 5 / 100;
    // Picks the largest scale whose 10 << i fits in 5% of the height: 480 lines give a limit of 24
    // and scale 1, 1080 give 54 and scale 2. Below 200 lines it stays 0.
    for (int32_t i = 0; i <= 7; ++i)
      if ((10 << i) <= limit) scale = i;
  }
  scale_ = scale;
  const int32_t unit = 1 << scale;
  int32_t x = 10, y = 10, right = 10;
  lines_ = 1;
  for (uint8_t bit = 1; bit <= 8; bit <<= 1) {
    if (!(s.items & bit)) continue;
    const int32_t w = item_width(bit) * unit;
    // The first item is never moved. With a pitch of 160 at scale 0 the time code ends at 98, the
    // type item would run from 106 to 164, and so it starts a new line at (10, 26).
    if (bit != kOverlayTimeCode && !placed_.empty() && x + w > t.pitch[0]) {
      x = 10;
      y += 16 * unit;
      ++lines_;
    }
    placed_.push_back({bit, x, y});
    right = std::max(right, x + w);
    x += w + 8 * unit;
  }
  const int32_t bottom = y + kCellHeight * unit;
  // The area starts at (10, 10) and stays inside the picture and its planes.
  area_w_[0] = std::max(0, std::min({right - 10, t.horizontal_size - 10, t.pitch[0] - 10}));
  area_h_[0] = std::max(0, std::min({bottom - 10, t.vertical_size - 10, t.rows[0] - 10}));
  // Chroma is halved across except in 4:4:4 (3), and halved down only in 4:2:0 (1).
  const int32_t sx = t.chroma_format == 3 ? 0 : 1;
  const int32_t sy = t.chroma_format == 1 ? 1 : 0;
  for (int p = 1; p < 3; ++p) {
    area_x_[p] = 10 >> sx;
    area_y_[p] = 10 >> sy;
    // The far edge rounds up so that a chroma sample half covered by the luma area is saved too:
    // in 4:2:0 a luma width of 57 ends at 67, giving (67 + 1) / 2 - 5 = 29 samples.
    const int32_t w = ((10 + area_w_[0] + sx) >> sx) - area_x_[p];
    const int32_t h = ((10 + area_h_[0] + sy) >> sy) - area_y_[p];
    area_w_[p] = std::max(0, std::min(w, t.pitch[p] - area_x_[p]));
    area_h_[p] = std::max(0, std::min(h, t.rows[p] - area_y_[p]));
  }
  area_x_[0] = area_y_[0] = 10;
  size_t total = 0;
  for (int p = 0; p < 3; ++p) total += size_t(area_w_[p]) * size_t(area_h_[p]);
  try {
    if (saved_.size() < total) saved_.resize(total);
  } catch (const std::bad_alloc&) {
    // No real width matches -1, so the next draw tries the layout again.
    laid_w_ = -1;
    return false;
  }
  return true;
}

void mpeg_frame_overlay::draw_glyph(const mpeg_overlay_target& t, int ch, int32_t cell_width, int32_t x0,
                                    int32_t y0) {
  const int32_t unit = 1 << scale_;
  const glyph* g = find_glyph(ch);
  const int32_t gx = (cell_width - 5) / 2;  // the glyph's column within its cell
  const int32_t ax = 10 + area_w_[0], ay = 10 + area_h_[0];  // the area's right and bottom
  const int32_t sx = t.chroma_format == 3 ? 0 : 1;
  const int32_t sy = t.chroma_format == 1 ? 1 : 0;
  for (int32_t cy = 0; cy < kCellHeight; ++cy) {
    for (int32_t cx = 0; cx < cell_width; ++cx) {
      const int32_t row = cy - 3, col = cx - gx;
      const bool on = g && row >= 0 && row < 7 && col >= 0 && col < 5 && g->rows[row][col] == '#';
      const uint8_t v = on ? kWhite : kBlack;
      for (int32_t dy = 0; dy < unit; ++dy) {
        const int32_t y = y0 + cy * unit + dy;
        // Samples outside the area were not saved, so drawing them would leave marks that restore
        // cannot remove.
        if (y < 10 || y >= ay) continue;
        for (int32_t dx = 0; dx < unit; ++dx) {
          const int32_t x = x0 + cx * unit + dx;
          if (x < 10 || x >= ax) continue;
          t.plane[0][size_t(y) * size_t(t.pitch[0]) + size_t(x)] = v;
          const int32_t chx = x >> sx, chy = y >> sy;
          for (int p = 1; p < 3; ++p) {
            if (chx - area_x_[p] < area_w_[p] && chy - area_y_[p] < area_h_[p] && chx >= area_x_[p] &&
                chy >= area_y_[p])
              t.plane[p][size_t(chy) * size_t(t.pitch[p]) + size_t(chx)] = 128;
          }
        }
      }
    }
  }
}

// `widths` needs one entry for each character of `text`.
void mpeg_frame_overlay::draw_text(const mpeg_overlay_target& t, const char* text, const int32_t* widths, int32_t x,
                                   int32_t y) {
  const int32_t unit = 1 << scale_;
  for (int i = 0; text[i]; ++i) {
    draw_glyph(t, text[i], widths[i], x, y);
    x += widths[i] * unit;
  }
}

bool mpeg_frame_overlay::draw(const mpeg_overlay_settings& s, const mpeg_overlay_target& t, int32_t picture_type,
                              const mpeg_time_code& tc) {
  // The area starts at (10, 10), so a smaller picture has no room for it. Clearing the flag also
  // drops the samples saved from the previous picture.
  if (t.pitch[0] < 11 || t.rows[0] <= 10 || t.horizontal_size <= 10 || t.vertical_size <= 10) {
    drawn_ = false;
    return false;
  }
  // Must come before the layout and the save below, which overwrite the area sizes and samples
  // that restore depends on.
  if (drawn_) restore();
  if (s.items != laid_out_for_.items || s.scale != laid_out_for_.scale || s.auto_scale != laid_out_for_.auto_scale ||
      laid_w_ != t.horizontal_size || laid_h_ != t.vertical_size || laid_pitch_ != t.pitch[0]) {
    if (!layout(s, t)) return false;
  }
  // Save the area of each plane.
  uint8_t* save = saved_.data();
  for (int p = 0; p < 3; ++p) {
    where_[p] = t.plane[p] + size_t(area_y_[p]) * size_t(t.pitch[p]) + size_t(area_x_[p]);
    where_pitch_[p] = t.pitch[p];
    for (int32_t y = 0; y < area_h_[p]; ++y) {
      // Rows of the three planes are packed one after another; restore reads them back in the same
      // order.
      std::memcpy(save, where_[p] + size_t(y) * size_t(t.pitch[p]), size_t(area_w_[p]));
      save += area_w_[p];
    }
  }
  auto digits2 = [](char* out, int32_t v) {
    // Clamping keeps the field at two digits: 7 prints as 07 and 120 as 99.
    v = std::clamp(v, 0, 99);
    out[0] = char('0' + v / 10);
    out[1] = char('0' + v % 10);
  };
  for (const placed_item& it : placed_) {
    switch (it.bit) {
      case kOverlayTimeCode: {
        char text[12] = "00:00:00:00";
        digits2(text, tc.hours);
        digits2(text + 3, tc.minutes);
        digits2(text + 6, tc.seconds);
        digits2(text + 9, tc.pictures);
        const int32_t w[11] = {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
        draw_text(t, text, w, it.x, it.y);
        break;
      }
      case kOverlayType: {
        const char letter = picture_type == 1 ? 'I' : picture_type == 2 ? 'P' : 'B';
        const char text[8] = {letter, '-', 'F', 'r', 'a', 'm', 'e', 0};
        const int32_t w[7] = {10, 8, 8, 8, 8, 8, 8};
        draw_text(t, text, w, it.x, it.y);
        break;
      }
      case kOverlayMarker: {
        const char text[5] = {'M', 'B', ':', char('0' + (tc.marker & 1)), 0};
        const int32_t w[4] = {11, 11, 8, 8};
        draw_text(t, text, w, it.x, it.y);
        break;
      }
      default: {
        const char text[5] = {'D', 'F', ':', char('0' + (tc.drop & 1)), 0};
        const int32_t w[4] = {10, 10, 8, 8};
        draw_text(t, text, w, it.x, it.y);
        break;
      }
    }
  }
  drawn_ = true;
  return true;
}

void mpeg_frame_overlay::restore() {
  // The flag makes a second call harmless, as old samples would otherwise overwrite whatever the
  // picture holds by then.
  if (!drawn_) return;
  const uint8_t* save = saved_.data();
  for (int p = 0; p < 3; ++p) {
    for (int32_t y = 0; y < area_h_[p]; ++y) {
      std::memcpy(where_[p] + size_t(y) * size_t(where_pitch_[p]), save, size_t(area_w_[p]));
      save += area_w_[p];
    }
  }
  drawn_ = false;
}

}  // namespace zandu::mpgvdec
