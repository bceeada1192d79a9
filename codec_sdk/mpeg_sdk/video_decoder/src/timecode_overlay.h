// Time code of delivered pictures and the information overlay drawn into them.
//
// Each delivered picture carries a time code worked out from the last group-of-pictures
// header and the pictures delivered since. When the stream asks for it, an overlay with the
// time code, the picture type, the marker bit and the drop-frame flag is drawn into the
// top-left corner of the delivered picture in a small built-in font; the pixels under it are
// saved first and put back before the frame is read as a reference again.
#pragma once

#include <cstdint>
#include <vector>

namespace zandu::mpgvdec {

struct mpeg_time_code {
  int32_t hours = 0;
  int32_t minutes = 0;
  int32_t seconds = 0;
  int32_t pictures = 0;
  int32_t drop = 0;
  int32_t marker = 0;
};

// The core's running counters.
struct mpeg_time_code_counter {
  mpeg_time_code tc;
  double count = 0.0;  // pictures within the second, fields counted as halves
  int32_t rate = 0;    // integer pictures per second; 0 leaves the time code alone
};

// What advance_time_code needs of the picture and its group of pictures.
struct mpeg_time_code_input {
  int32_t temporal_reference;
  int32_t repeat_first_field;
  int32_t top_field_first;
  int32_t progressive_sequence;
  mpeg_time_code gop;  // the last GOP header's values
};

// Loads the counters at temporal_reference 0, hands the time code of this picture to `out`
// and counts the picture's display duration.
void advance_time_code(mpeg_time_code_counter& c, const mpeg_time_code_input& in, mpeg_time_code& out);

// Overlay item bits.
constexpr uint8_t kOverlayTimeCode = 1;
constexpr uint8_t kOverlayType = 2;
constexpr uint8_t kOverlayMarker = 4;
constexpr uint8_t kOverlayDrop = 8;

struct mpeg_overlay_settings {
  uint8_t items = 0;
  uint8_t scale = 0;
  uint8_t auto_scale = 1;
};

// The planes an overlay is drawn into.
struct mpeg_overlay_target {
  uint8_t* plane[3];
  int32_t pitch[3];
  int32_t rows[3];
  int32_t chroma_format;     // 1 4:2:0, 2 4:2:2, 3 4:4:4
  int32_t horizontal_size;   // the picture's size
  int32_t vertical_size;
};

// The overlay state of one frame.
class mpeg_frame_overlay {
 public:
  // Saves the pixels under the overlay and draws the items; lays the overlay out again when
  // the settings differ from those it was laid out for. False (nothing drawn) when the
  // picture is too small or memory runs out.
  bool draw(const mpeg_overlay_settings& s, const mpeg_overlay_target& t, int32_t picture_type,
            const mpeg_time_code& tc);
  // Puts the saved pixels back.
  void restore();
  bool drawn() const { return drawn_; }
  void clear_drawn() { drawn_ = false; }

  // Layout results, for tests.
  int32_t scale() const { return scale_; }
  int32_t lines() const { return lines_; }
  int32_t area_width(int p) const { return area_w_[p]; }
  int32_t area_height(int p) const { return area_h_[p]; }

  struct placed_item {
    uint8_t bit;
    int32_t x, y;  // luma position of the item's top-left sample
  };
  const std::vector<placed_item>& placed() const { return placed_; }

  // Computes the layout for the settings and picture.
  bool layout(const mpeg_overlay_settings& s, const mpeg_overlay_target& t);

 private:
  void draw_glyph(const mpeg_overlay_target& t, int ch, int32_t cell_width, int32_t x, int32_t y);
  void draw_text(const mpeg_overlay_target& t, const char* text, const int32_t* widths, int32_t x, int32_t y);

  mpeg_overlay_settings laid_out_for_{0xFF, 0xFF, 0xFF};
  int32_t laid_w_ = -1, laid_h_ = -1, laid_pitch_ = -1;
  int32_t scale_ = 0;
  int32_t lines_ = 0;
  int32_t area_w_[3] = {}, area_h_[3] = {};
  int32_t area_x_[3] = {}, area_y_[3] = {};
  std::vector<placed_item> placed_;
  std::vector<uint8_t> saved_;
  uint8_t* where_[3] = {};      // the area's first sample in each plane
  int32_t where_pitch_[3] = {};
  bool drawn_ = false;
};

}  // namespace zandu::mpgvdec
