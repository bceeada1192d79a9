// Damaged and hostile sub-picture units: the decoder refuses them through its state word or its
// results and never reads or writes outside the unit, its bitmap, the caller's buffer or the
// picture.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>

#include "spu_writer.h"

using namespace spu_test;

namespace {

// Offsets and sizes in a unit are big-endian: bytes 0x01 0x2C read as 300. The caller keeps at + 1
// inside the vector, since neither helper checks the index.
uint32_t be16(const Bytes& b, size_t at) { return (static_cast<uint32_t>(b[at]) << 8) | b[at + 1]; }
void put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
// Needed after a change of length, because bytes 0 and 1 declare how long the unit is and the
// decoder goes by them to find its end. The field holds 16 bits, so a unit must stay below 65536
// bytes.
void set_size(Bytes& b) { put16(b, 0, static_cast<uint32_t>(b.size())); }

// A good two-sequence unit (start, then stop at delay 100) of a 16 x 8 area.
Bytes good_unit() {
  SimpleUnit u;
  // The fixed seed gives the same pixels on every run, so the offsets that the damage cases patch
  // do not move.
  u.bitmap = random_bitmap(16, 8, 99);
  return u.bytes();
}
// Bytes 2 and 3 of the header hold the offset of the first control sequence.
size_t first_sequence(const Bytes& b) { return be16(b, 2); }
// A sequence starts with a two-byte delay followed by the two-byte offset of the next one, hence
// the + 2. In a good unit the last sequence holds its own offset there.
size_t second_sequence(const Bytes& b) { return be16(b, first_sequence(b) + 2); }

// A one-sequence unit with the given commands after a valid pixel area of w x h at (0, 0).
Bytes unit_with(const Bitmap& b, const std::function<Bytes(const UnitBuilder&)>& commands) {
  // The pixels go in before the commands are built, because the callback reads top_offset() and
  // bottom_offset() from the builder. The single sequence points to itself, which ends the chain.
  UnitBuilder u;
  u.set_pixels(b);
  u.add_sequence(0, commands(u));
  return u.bytes();
}

// A unit the decoder must refuse while it is being fed. The name becomes the test's suffix, so it
// must be unique and made of letters, digits and underscores.
struct FeedCase {
  const char* name;
  std::function<Bytes()> make;
};

class SubpicRefusedAtFeed : public ::testing::TestWithParam<FeedCase> {};

// Puts the bad unit between two good ones on the same stream, to show that a refusal neither
// disturbs what was decoded before nor blocks what follows.
TEST_P(SubpicRefusedAtFeed, UnitIsDroppedAndTheStreamGoesOn) {
  Stream s(open_MPEGin_Subpic_stream(nullptr, 1));
  const Bytes before = good_unit();
  ASSERT_EQ(feed_unit(s.get(), before, 0), SUBPIC_STATE_UNIT_COMPLETE);

  // The first unit stops at delay 100, which delay_ticks() turns into 29 PAL frames, or 31320000
  // ticks of 27 MHz. At 270000000 ticks it is long gone, so a bitmap found at this time could come
  // from nothing but the bad unit.
  constexpr int64_t kLater = 10 * 27000000LL;  // well after the first unit has ended
  Bytes bad = GetParam().make();
  // The state must equal the refused flag exactly; a complete flag set beside it would fail too.
  EXPECT_EQ(feed_unit(s.get(), bad, kLater), SUBPIC_STATE_UNIT_REFUSED);
  int64_t last = 0;
  command(s.get(), SUBPIC_CMD_LAST_PTS, &last, 8);
  EXPECT_EQ(last, 0) << "a refused unit does not join the ring";
  set_time(s.get(), SUBPIC_CMD_SET_TIME, kLater);
  subpicture_bitmap_request req{};
  std::vector<uint8_t> buf(720 * 576);
  req.width = 720, req.height = 576, req.buffer = buf.data();
  EXPECT_EQ(command(s.get(), SUBPIC_CMD_GET_BITMAP, &req, sizeof(req)), SUBPIC_RESULT_NONE);

  // The next good unit decodes as usual.
  SimpleUnit after;
  after.bitmap = random_bitmap(24, 6, 5);
  ASSERT_EQ(feed_unit(s.get(), after.bytes(), 2 * kLater), SUBPIC_STATE_UNIT_COMPLETE);
  set_time(s.get(), SUBPIC_CMD_SET_TIME, 2 * kLater);
  // The request's size fields carry the capacity in and the bitmap's size out, so they are filled
  // again before each request that may use them.
  req.width = 720, req.height = 576;
  ASSERT_EQ(command(s.get(), SUBPIC_CMD_GET_BITMAP, &req, sizeof(req)), SUBPIC_RESULT_DONE);
  // The bitmap is packed at its own width and not at the 720 of the capacity, so its 24 * 6 = 144
  // bytes lie together at the start of the buffer.
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 24 * 6), after.expected());
}

// The cases cover the header first, then the chain of sequences, then the commands inside a
// sequence. A next offset may equal the sequence's own, which ends the chain, but one that goes
// back would make a walk over the chain run forever.
INSTANTIATE_TEST_SUITE_P(
    Hostile, SubpicRefusedAtFeed,
    ::testing::Values(
        FeedCase{"size_below_header", [] { return Bytes{0x00, 0x02, 0x00, 0x04}; }},
        FeedCase{"size_zero", [] { return Bytes{0x00, 0x00, 0x00, 0x00}; }},
        FeedCase{"header_only", [] { return Bytes{0x00, 0x04, 0x00, 0x04}; }},
        FeedCase{"first_offset_past_end",
                 [] {
                   Bytes b = good_unit();
                   // An offset equal to the size is the nearest bad value: it names the first byte
                   // after the unit.
                   put16(b, 2, static_cast<uint32_t>(b.size()));
                   return b;
                 }},
        FeedCase{"first_offset_far_past_end",
                 [] {
                   Bytes b = good_unit();
                   put16(b, 2, 0xFFFF);
                   return b;
                 }},
        FeedCase{"first_offset_inside_header",
                 [] {
                   Bytes b = good_unit();
                   put16(b, 2, 2);
                   return b;
                 }},
        FeedCase{"first_sequence_cut_by_end",
                 [] {
                   Bytes b = good_unit();
                   // Three bytes remain from here, one less than the delay and next offset that a
                   // sequence begins with.
                   put16(b, 2, static_cast<uint32_t>(b.size() - 3));
                   return b;
                 }},
        FeedCase{"next_offset_past_end",
                 [] {
                   Bytes b = good_unit();
                   put16(b, first_sequence(b) + 2, static_cast<uint32_t>(b.size() + 10));
                   return b;
                 }},
        FeedCase{"loop_back_to_first",
                 [] {
                   Bytes b = good_unit();
                   // The last sequence normally names itself; naming the first instead makes a
                   // cycle of two.
                   put16(b, second_sequence(b) + 2, static_cast<uint32_t>(first_sequence(b)));
                   return b;
                 }},
        FeedCase{"loop_back_into_pixels",
                 [] {
                   Bytes b = good_unit();
                   // Offset 4 is the first pixel byte, so this link goes backwards and would have
                   // pixels read as a control sequence.
                   put16(b, second_sequence(b) + 2, 4);
                   return b;
                 }},
        FeedCase{"no_end_code",
                 [] {
                   Bytes b = good_unit();
                   b.back() = 0x01;  // the last sequence's 0xFF becomes another start
                   return b;
                 }},
        FeedCase{"area_cut_by_end",
                 [] {
                   Bytes b = good_unit();
                   b.pop_back();            // drop the last 0xFF ...
                   b.push_back(0x05);       // ... for an area command without its six bytes
                   b.push_back(0x00);
                   // The unit is now one byte longer. With the old size left in place it would end
                   // before the last byte, and that byte would count as the start of another unit.
                   set_size(b);
                   return b;
                 }},
        FeedCase{"change_block_past_end",
                 [] {
                   return unit_with(Bitmap(4, 2, 1), [](const UnitBuilder& u) {
                     // The block claims 0x1000 = 4096 bytes, while the whole unit is 19 bytes
                     // long.
                     return join({cmd_offsets(u.top_offset(), u.bottom_offset()), {0x07, 0x10, 0x00}});
                   });
                 }},
        FeedCase{"change_block_length_below_two",
                 [] {
                   return unit_with(Bitmap(4, 2, 1), [](const UnitBuilder& u) {
                     // The length counts its own two bytes, so 2 is the smallest that makes sense;
                     // a step of 1 would land inside the length field.
                     return join({cmd_offsets(u.top_offset(), u.bottom_offset()), {0x07, 0x00, 0x01}});
                   });
                 }}),
    [](const ::testing::TestParamInfo<FeedCase>& i) { return std::string(i.param.name); });

TEST(SubpicHostile, SelfPointingFirstSequenceIsTheLast) {
  Stream s(open_MPEGin_Subpic_stream(nullptr, 1));
  Bytes b = good_unit();
  // A sequence that names itself is the normal end of a chain, so the unit is sound even though a
  // second sequence still lies behind it. This is the counterpart of the loop_back_to_first case,
  // where the link goes to an earlier sequence.
  put16(b, first_sequence(b) + 2, static_cast<uint32_t>(first_sequence(b)));  // the stop is never reached
  EXPECT_EQ(feed_unit(s.get(), b, 0), SUBPIC_STATE_UNIT_COMPLETE);
}

TEST(SubpicHostile, TruncatedUnitNeverCompletes) {
  Stream s(open_MPEGin_Subpic_stream(nullptr, 1));
  const Bytes b = good_unit();
  Bytes cut(b.begin(), b.end() - 5);
  set_time(s.get(), SUBPIC_CMD_SET_PTS, 0);
  // The decoder takes every byte offered, but the header promises five more, so the unit stays
  // pending and the state shows neither complete nor refused.
  EXPECT_EQ(s->copy_bytes(s.get(), cut.data(), static_cast<uint32_t>(cut.size())), cut.size());
  EXPECT_EQ(command(s.get(), SUBPIC_CMD_GET_STATE), 0);
  set_time(s.get(), SUBPIC_CMD_SET_TIME, 0);
  mpeg_output_frame f{};
  // The descriptor is empty, yet the answer is NONE and not REFUSED, because there is no unit to
  // draw at this time.
  EXPECT_EQ(command(s.get(), SUBPIC_CMD_BLEND, &f, sizeof(f)), SUBPIC_RESULT_NONE);
  // Reset drops the partial unit; a whole one decodes afterwards.
  command(s.get(), SUBPIC_CMD_RESET);
  EXPECT_EQ(feed_unit(s.get(), b, 0), SUBPIC_STATE_UNIT_COMPLETE);
}

// Units whose chain is sound but whose picture cannot be drawn: the bitmap command refuses
// them and leaves the caller's buffer and record alone.
struct DrawCase {
  const char* name;
  std::function<Bytes()> make;
  bool pal;
  int capacity_w, capacity_h;
  bool unit_damaged;  // refused by the blend as well; else only the caller's buffer is too small
};

// Unlike the feed cases, these units must be reported complete first; their areas, pixel offsets
// and pixel data are judged when a bitmap or blend is asked for.
class SubpicRefusedAtDraw : public ::testing::TestWithParam<DrawCase> {};

TEST_P(SubpicRefusedAtDraw, BitmapIsNotWritten) {
  const DrawCase& c = GetParam();
  Stream s(open_MPEGin_Subpic_stream(nullptr, c.pal ? 1 : 0));
  ASSERT_EQ(feed_unit(s.get(), c.make(), 0), SUBPIC_STATE_UNIT_COMPLETE);
  set_time(s.get(), SUBPIC_CMD_SET_TIME, 0);
  const size_t capacity = static_cast<size_t>(c.capacity_w) * c.capacity_h;
  // The 64 extra bytes catch writes just past the capacity. They also keep the pointer valid when
  // the capacity is 0 x 0, so that case tests the size and not a null buffer.
  std::vector<uint8_t> buf(capacity + 64, 0xEE);
  subpicture_bitmap_request req{};
  // 77 is a marker that no decoded bitmap here would give as its pitch, so a record changed
  // despite the refusal shows up.
  req.width = c.capacity_w, req.height = c.capacity_h, req.buffer = buf.data(), req.pitch = 77;
  EXPECT_EQ(command(s.get(), SUBPIC_CMD_GET_BITMAP, &req, sizeof(req)), SUBPIC_RESULT_REFUSED);
  EXPECT_EQ(req.width, c.capacity_w);
  EXPECT_EQ(req.pitch, 77);
  EXPECT_EQ(buf, std::vector<uint8_t>(capacity + 64, 0xEE));

  // The blend refuses the damaged units and leaves the picture alone.
  if (!c.unit_damaged) return;
  std::vector<uint8_t> picture(720 * 576 * 4, 0x55);
  mpeg_output_frame f{};
  f.width = 720, f.height = 576, f.fourcc = 0x41595556;  // "VUYA"
  f.plane[0] = picture.data(), f.pitch[0] = 720 * 4;
  EXPECT_EQ(command(s.get(), SUBPIC_CMD_BLEND, &f, sizeof(f)), SUBPIC_RESULT_REFUSED);
  EXPECT_EQ(picture, std::vector<uint8_t>(720 * 576 * 4, 0x55));
}

// The area's corners are inclusive, so 0 to 99 means 100 pixels. The bitmap is given separately,
// which lets an area claim more pixels than the unit holds.
Bytes area_unit(int x0, int x1, int y0, int y1, const Bitmap& pixels) {
  return unit_with(pixels, [=](const UnitBuilder& u) {
    const uint8_t k[4] = {15, 15, 15, 15};
    return join({cmd_contrast(k), cmd_area(x0, x1, y0, y1), cmd_offsets(u.top_offset(), u.bottom_offset()), cmd_start()});
  });
}

// The caller's buffer is large enough in the damaged cases: the 1024-pixel area gets a 1024-wide
// buffer, and the 501-row area a 576-row one. In the last three the unit is good and the buffer
// falls short, by a single column or row in the first two of them.
INSTANTIATE_TEST_SUITE_P(
    Hostile, SubpicRefusedAtDraw,
    ::testing::Values(
        DrawCase{"pixel_offset_past_end",
                 [] {
                   return unit_with(Bitmap(4, 2, 1), [](const UnitBuilder&) {
                     // The top field's offset 4 is valid, so the bad bottom offset alone must be
                     // enough for a refusal.
                     return join({cmd_area(0, 3, 0, 1), cmd_offsets(4, 0xFFF0), cmd_start()});
                   });
                 },
                 true, 720, 576, true},
        DrawCase{"pixel_offset_inside_header",
                 [] {
                   return unit_with(Bitmap(4, 2, 1), [](const UnitBuilder& u) {
                     return join({cmd_area(0, 3, 0, 1), cmd_offsets(1, u.bottom_offset()), cmd_start()});
                   });
                 },
                 true, 720, 576, true},
        DrawCase{"pixel_data_too_short", [] { return area_unit(0, 99, 0, 99, Bitmap(100, 2, 1)); }, true, 720, 576, true},
        DrawCase{"area_wider_than_bitmap", [] { return area_unit(0, 1023, 0, 1, Bitmap(4, 2, 1)); }, true, 1024, 576, true},
        DrawCase{"area_taller_than_ntsc", [] { return area_unit(0, 3, 0, 500, Bitmap(4, 2, 1)); }, false, 720, 576, true},
        DrawCase{"area_reversed", [] { return area_unit(10, 3, 0, 1, Bitmap(4, 2, 1)); }, true, 720, 576, true},
        DrawCase{"wider_than_caller_buffer", [] { return area_unit(0, 99, 0, 9, Bitmap(100, 10, 2)); }, true, 99, 10, false},
        DrawCase{"taller_than_caller_buffer", [] { return area_unit(0, 99, 0, 9, Bitmap(100, 10, 2)); }, true, 100, 9, false},
        DrawCase{"caller_buffer_empty", [] { return area_unit(0, 3, 0, 1, Bitmap(4, 2, 2)); }, true, 0, 0, false}),
    [](const ::testing::TestParamInfo<DrawCase>& i) { return std::string(i.param.name); });

TEST(SubpicHostile, NullCallerBufferIsRefused) {
  Stream s(open_MPEGin_Subpic_stream(nullptr, 1));
  ASSERT_EQ(feed_unit(s.get(), area_unit(0, 3, 0, 1, Bitmap(4, 2, 2)), 0), SUBPIC_STATE_UNIT_COMPLETE);
  set_time(s.get(), SUBPIC_CMD_SET_TIME, 0);
  subpicture_bitmap_request req{};
  // The capacity is ample and the buffer pointer stays null from the zero initialisation, so the
  // size cannot be the reason for the refusal.
  req.width = 720, req.height = 576;
  EXPECT_EQ(command(s.get(), SUBPIC_CMD_GET_BITMAP, &req, sizeof(req)), SUBPIC_RESULT_REFUSED);
}

// The picture descriptor is checked before anything is drawn.
TEST(SubpicHostile, BlendChecksThePicture) {
  Stream s(open_MPEGin_Subpic_stream(nullptr, 1));
  // The area ends at column 15 and row 7, the last ones of the 16 x 8 picture below. Taking one
  // column or one row off the picture is therefore enough to make it too small.
  ASSERT_EQ(feed_unit(s.get(), area_unit(8, 15, 4, 7, Bitmap(8, 4, 1)), 0), SUBPIC_STATE_UNIT_COMPLETE);
  set_time(s.get(), SUBPIC_CMD_SET_TIME, 0);
  std::vector<uint8_t> y(16 * 8, 1), u(8 * 4, 2), v(8 * 4, 3);
  auto planar = [&] {
    // Builds a fresh valid descriptor for each damage, so that one fault at a time is tested.
    mpeg_output_frame f{};
    f.width = 16, f.height = 8, f.fourcc = 0x30323449;  // "I420"
    f.plane[0] = y.data(), f.plane[1] = u.data(), f.plane[2] = v.data();
    f.pitch[0] = 16, f.pitch[1] = 8, f.pitch[2] = 8;
    return f;
  };
  struct Damage {
    const char* name;
    std::function<void(mpeg_output_frame&)> apply;
  };
  const Damage damages[] = {
      {"narrower picture", [](mpeg_output_frame& f) { f.width = 15; }},
      {"shorter picture", [](mpeg_output_frame& f) { f.height = 7; }},
      {"zero size", [](mpeg_output_frame& f) { f.width = 0; }},
      {"negative size", [](mpeg_output_frame& f) { f.height = -8; }},
      {"luma pitch too small", [](mpeg_output_frame& f) { f.pitch[0] = 15; }},
      {"chroma pitch too small", [](mpeg_output_frame& f) { f.pitch[2] = 7; }},
      {"missing chroma plane", [](mpeg_output_frame& f) { f.plane[1] = nullptr; }},
  };
  for (const Damage& d : damages) {
    mpeg_output_frame f = planar();
    d.apply(f);
    EXPECT_EQ(command(s.get(), SUBPIC_CMD_BLEND, &f, sizeof(f)), SUBPIC_RESULT_REFUSED) << d.name;
  }
  EXPECT_EQ(y, std::vector<uint8_t>(16 * 8, 1));
  EXPECT_EQ(u, std::vector<uint8_t>(8 * 4, 2));
  // The undamaged descriptor is accepted for the same unit and time, so the refusals above came
  // from the damages.
  mpeg_output_frame f = planar();
  EXPECT_EQ(command(s.get(), SUBPIC_CMD_BLEND, &f, sizeof(f)), SUBPIC_RESULT_DONE);
  // Index 127 is the area's bottom right pixel, which held 1 before. The unit has no colour
  // command, so its pixel code 1 still selects palette entry 0, drawn at full contrast.
  EXPECT_EQ(y[7 * 16 + 15], 16);  // palette entry 0 has Y 16
}

TEST(SubpicHostile, TimesAtTheEdgesOfTheClock) {
  Stream s(open_MPEGin_Subpic_stream(nullptr, 1));
  // The stop at delay 100 falls 31320000 ticks after the stamp, beyond what an int64_t can hold. A
  // plain sum would overflow, and the unit could seem to have ended before it began.
  ASSERT_EQ(feed_unit(s.get(), good_unit(), INT64_MAX - 5), SUBPIC_STATE_UNIT_COMPLETE);
  set_time(s.get(), SUBPIC_CMD_SET_TIME, INT64_MAX);
  std::vector<uint8_t> buf(720 * 576);
  subpicture_bitmap_request req{};
  req.width = 720, req.height = 576, req.buffer = buf.data();
  EXPECT_EQ(command(s.get(), SUBPIC_CMD_GET_BITMAP, &req, sizeof(req)), SUBPIC_RESULT_DONE);
  // Now the distance from the stamp to the clock does not fit in 64 bits either. The time lies
  // before the stamp, so nothing is shown.
  set_time(s.get(), SUBPIC_CMD_SET_TIME, INT64_MIN);
  EXPECT_EQ(command(s.get(), SUBPIC_CMD_GET_BITMAP, &req, sizeof(req)), SUBPIC_RESULT_NONE);
  int64_t last = 0;
  command(s.get(), SUBPIC_CMD_LAST_PTS, &last, 8);
  EXPECT_EQ(last, INT64_MAX - 5);
}

}  // namespace
