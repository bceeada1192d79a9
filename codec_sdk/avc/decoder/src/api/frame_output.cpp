// Picture information of the held picture, and fetching it into the caller's frame through the
// output converter (cropped, cut to the caller's size), with the on-screen display of picture type and structure.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "stream_state.h"

namespace zandu::avcdec {
namespace {

// Words 13, 14, 20 and 22 of pic_info by pic_struct 0..8: structure, top first, repeat
// first field, progressive frame.
constexpr int8_t kPicStructWords[9][4] = {{0, 0, 0, 1}, {1, 1, 0, 0}, {2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0},
                                          {0, 1, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 1}, {0, 1, 1, 1}};

// Glyphs: one byte a pixel (255 set). Letters are drawn from a 5 x 6 pattern (type glyphs,
// 10 x 12) or a 4 x 6 pattern (structure words, 47 x 12), every cell two pixels square.
constexpr int kTypeW = 10, kWordW = 47, kGlyphH = 12;
struct glyph {
  int width;
  uint8_t bits[kGlyphH][kWordW];
};

constexpr const char* kLetters5[3][6] = {
    {"1111.", "1...1", "1111.", "1....", "1....", "1...."},  // P
    {"1111.", "1...1", "1111.", "1...1", "1...1", "1111."},  // B
    {"11111", "..1..", "..1..", "..1..", "..1..", "11111"},  // I
};
const char* letter4(char c, int row) {
  static const char* const kRows[][7] = {
      {"F", "1111", "1...", "111.", "1...", "1...", "1..."}, {"R", "111.", "1..1", "111.", "11..", "1.1.", "1..1"},
      {"A", ".11.", "1..1", "1..1", "1111", "1..1", "1..1"}, {"M", "1..1", "1111", "1111", "1..1", "1..1", "1..1"},
      {"E", "1111", "1...", "111.", "1...", "1...", "1111"}, {"I", "1111", ".11.", ".11.", ".11.", ".11.", "1111"},
      {"L", "1...", "1...", "1...", "1...", "1...", "1111"}, {"D", "111.", "1..1", "1..1", "1..1", "1..1", "111."},
      {"B", "111.", "1..1", "111.", "1..1", "1..1", "111."}};
  for (const auto& r : kRows)
    if (r[0][0] == c) return r[1 + row];
  return "....";
}

void paint(glyph& g, const char* pattern, int x0, int row) {
  for (int c = 0; pattern[c]; ++c)
    if (pattern[c] == '1')
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) g.bits[2 * row + dy][x0 + 2 * c + dx] = 255;
}

struct glyph_set {
  glyph type[3]{};
  glyph word[3]{};
  glyph_set() {
    for (int t = 0; t < 3; ++t) {
      type[t].width = kTypeW;
      for (int r = 0; r < 6; ++r) paint(type[t], kLetters5[t][r], 0, r);
    }
    static const char* const kWords[3] = {"FRAME", "FIELD", "MBAFF"};
    static const int kAt[5] = {0, 10, 20, 30, 39};  // five 8-pixel letters in 47 pixels
    for (int w = 0; w < 3; ++w) {
      word[w].width = kWordW;
      for (int l = 0; l < 5; ++l)
        for (int r = 0; r < 6; ++r) paint(word[w], letter4(kWords[w][l], r), kAt[l], r);
    }
  }
};
const glyph_set& glyphs() {
  static const glyph_set set;
  return set;
}

struct plane_view {
  uint8_t* y;
  uint8_t* cb;
  uint8_t* cr;
  int32_t stride_y, stride_c;
  int sub_x, sub_y;  // chroma subsampling shifts
};

// Draws the two glyphs into the picture after saving what they cover; `undo` puts it back.
class osd_overlay {
 public:
  osd_overlay(const plane_view& v, int32_t width, int32_t height, int type, int structure) : v_(v) {
    const int sx = width >= 1024 ? 2 : 1, sy = height >= 1024 ? 2 : 1;
    const glyph* gs[2] = {&glyphs().type[type], &glyphs().word[structure]};
    int32_t x = 8;
    for (const glyph* g : gs) {
      const avcdec_osd_rect r{x, 8, g->width * sx, kGlyphH * sy};
      x += r.width + 4 * sx;
      if (r.x + r.width > width || r.y + r.height > height) continue;
      save(r);
      for (int yy = 0; yy < r.height; ++yy)
        for (int xx = 0; xx < r.width; ++xx)
          v_.y[int64_t(r.y + yy) * v_.stride_y + r.x + xx] = g->bits[yy / sy][xx / sx];
      for_chroma(r, [](uint8_t* p) { *p = 128; });
    }
  }
  ~osd_overlay() {
    // Restore in reverse order of saving.
    size_t at = saved_.size();
    for (size_t i = rects_.size(); i-- > 0;) {
      const avcdec_osd_rect& r = rects_[i];
      const size_t luma = size_t(r.width) * size_t(r.height);
      size_t chroma = 0;
      for_chroma(r, [&](uint8_t*) { ++chroma; });
      at -= luma + chroma;
      size_t k = at;
      for (int yy = 0; yy < r.height; ++yy)
        for (int xx = 0; xx < r.width; ++xx) v_.y[int64_t(r.y + yy) * v_.stride_y + r.x + xx] = saved_[k++];
      for_chroma(r, [&](uint8_t* p) { *p = saved_[k++]; });
    }
  }

 private:
  template <class F>
  void for_chroma(const avcdec_osd_rect& r, F f) {
    if (!v_.cb) return;
    const int32_t x0 = r.x >> v_.sub_x, x1 = (r.x + r.width + (1 << v_.sub_x) - 1) >> v_.sub_x;
    const int32_t y0 = r.y >> v_.sub_y, y1 = (r.y + r.height + (1 << v_.sub_y) - 1) >> v_.sub_y;
    for (uint8_t* plane : {v_.cb, v_.cr})
      for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) f(plane + int64_t(y) * v_.stride_c + x);
  }
  void save(const avcdec_osd_rect& r) {
    rects_.push_back(r);
    for (int yy = 0; yy < r.height; ++yy)
      for (int xx = 0; xx < r.width; ++xx) saved_.push_back(v_.y[int64_t(r.y + yy) * v_.stride_y + r.x + xx]);
    for_chroma(r, [&](uint8_t* p) { saved_.push_back(*p); });
  }
  plane_view v_;
  std::vector<avcdec_osd_rect> rects_;
  std::vector<uint8_t> saved_;
};

}  // namespace

void avcdec_fill_pic_info(avcdec_stream_state& st, bool full) {
  const avcdec_picture& p = *st.held_picture;
  avcdec_pic_info& q = st.pic_info;
  const int64_t order = (st.stream_flags & AVCDEC_FLAG_COUNT_FIELDS) ? p.output_value : p.output_value / 2;
  q.output_number = int32_t(order);
  const int type = p.slice_type == kSliceB ? 3 : (p.slice_type == kSliceP || p.slice_type == kSliceSP) ? 2 : 1;
  q.coding_type = q.coding_type2 = type;
  std::fill(std::begin(q.reserved3), std::end(q.reserved3), 0);
  if (!full) return;
  std::fill(std::begin(q.reserved8), std::end(q.reserved8), 0);
  q.reserved12 = 8;
  if (p.pic_struct >= 0 && p.pic_struct <= 8) {
    const int8_t* w = kPicStructWords[p.pic_struct];
    q.picture_structure = w[0];
    q.top_field_first = w[1];
    q.repeat_first_field = w[2];
    q.progressive_frame = w[3];
  }
  std::fill(std::begin(q.reserved15), std::end(q.reserved15), 0);
  q.reserved21 = 0;
  q.reserved23[0] = q.reserved23[1] = 0;
  q.interlaced_sequence = p.sps.frame_mbs_only_flag ? 0 : 1;
  std::fill(std::begin(q.reserved26), std::end(q.reserved26), 0);
}

int32_t avcdec_fetch_picture(avcdec_stream_state& st, uint32_t offs, avcdec_frame_descriptor* frame) {
  avcdec_picture& p = *st.held_picture;
  const avcdec_sps& sps = p.sps;
  if (sps.chroma_format_idc > 1) return -1;  // only 4:2:0 and 4:0:0 pictures are decoded
  int32_t left, top, width, height;
  avcdec_cropped_size(sps, &left, &top, &width, &height);
  width = std::min(width, frame->width);
  height = std::min(height, frame->height);
  // Flags of the conversion: the request's bits 8 to 11, else the stream's.
  const uint32_t f = (offs ? offs : st.stream_flags) & 0xF00;
  uint32_t flags = (f & 0x100) ? ((f & 0x200) ? 0x401u : 1u) : (f & 0x200) ? 2u : (f & 0x400) ? 0x200u : (f & 0x800) ? 0x800u : 0u;
  avcdec_fill_pic_info(st, true);
  if (st.pic_info.progressive_frame == 0) flags |= 0x100;
  if (width <= 0 || height <= 0) return -1;
  plane_view v{p.planes.y + int64_t(top) * p.planes.stride_y + left,
               p.planes.cb + int64_t(top >> 1) * p.planes.stride_c + (left >> 1),
               p.planes.cr + int64_t(top >> 1) * p.planes.stride_c + (left >> 1),
               p.planes.stride_y,
               p.planes.stride_c,
               1,
               1};
  const avcdec_cvt_frame src{width, height, avcdec_fourcc("YV12"), {v.y, v.cb, v.cr}, {v.stride_y, v.stride_c, v.stride_c}};
  const avcdec_cvt_frame dst{frame->width,
                             frame->height,
                             frame->fourcc,
                             {frame->plane[0], frame->plane[1], frame->plane[2]},
                             {frame->pitch[0], frame->pitch[1], frame->pitch[2]}};
  int converted;
  {
    std::unique_ptr<osd_overlay> osd;
    if (st.osd_enabled) {
      st.engine->sync_workers();
      const int type = p.slice_type == kSliceB ? 1 : p.slice_type == kSliceI || p.slice_type == kSliceSI ? 2 : 0;
      const int structure = p.field_coded ? 1 : p.mbaff ? 2 : 0;
      osd = std::make_unique<osd_overlay>(v, width, height, type, structure);
    }
    converted = st.converter.convert(dst, src, flags);
  }
  if (st.osd_enabled) st.engine->sync_workers();
  return converted == 1 ? 0 : -1;
}

}  // namespace zandu::avcdec
