// The index builders: ffmpeg-made MPEG-2 and H.264 in program and transport streams and as
// elementary streams, built through a whole-input parse and compared with ffprobe's frames;
// the MPEG audio entries before and after alignment; hand-made VC-1, H.263 and MPEG-4 Part 2
// groups; the alignment rules on hand-made entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "IDXIndexator.h"
#include "index_support.h"
#include "nav_test_headers.h"

using namespace DMX;

namespace {

char TypeLetter(int32_t t) { return t == IDX_FRAME_I || t == IDX_FRAME_IDR ? 'I' : t == IDX_FRAME_P ? 'P' : t == IDX_FRAME_B ? 'B' : '?'; }

}  // namespace

TEST(IndexBuild, VideoEntriesMatchFfprobesFrames) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  for (const idxtest::MediaCase& c : idxtest::VideoCases()) {
    SCOPED_TRACE(c.name);
    idxtest::Built b(c);
    ASSERT_TRUE(b.ok);
    const std::vector<navtest::Frame> frames = navtest::ProbeFrames(b.made->path);
    const std::vector<UnitEntry>& entries = b.video->GetIndexStream()->Entries();
    // One entry per decoded frame (ffprobe gives the last frame of some files no time, so the
    // timed frames are the first in display order).
    const size_t decoded = zandu_test::probe_frames(b.made->path, "v:0").size();
    ASSERT_EQ(entries.size(), decoded);
    // Display-order numbers 0 .. n-1, each once; the frame type and times by display number.
    std::map<uint32_t, const UnitEntry*> byNumber;
    for (const UnitEntry& e : entries) byNumber[e.m_ulNumber] = &e;
    ASSERT_EQ(byNumber.size(), decoded);
    ASSERT_EQ(byNumber.rbegin()->first, decoded - 1);
    size_t withPts = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
      SCOPED_TRACE(k);
      const UnitEntry& e = *byNumber[uint32_t(k)];
      EXPECT_EQ(TypeLetter(e.m_nFrameType), frames[k].type);
      EXPECT_EQ(e.m_rtTime, int64_t(k) * 400000);  // 25 frames a second
      // The PTS of the packet that begins with the picture, where it carries one.
      if (c.elementary) {
        EXPECT_EQ(e.m_rtPTS, kUndefined);
      } else if (e.m_rtPTS != kUndefined) {
        EXPECT_EQ(e.m_rtPTS, frames[k].pts);
        ++withPts;
      }
      // A 192-byte transport packet is positioned at its sync byte, 4 bytes after the time code
      // where ffprobe places it.
      if (frames[k].pos >= 0) {
        EXPECT_LE(e.m_ullPosition, uint64_t(frames[k].pos) + (c.kind == navtest::Kind::TS192 ? 4 : 0));
      }
    }
    if (!c.elementary) {
      EXPECT_GT(withPts, frames.size() / 4);
    }
    // Key distances lead to an I picture (H.264: the IDR opening the group) at or before the
    // entry's position in decoding order.
    for (size_t i = 0; i < entries.size(); ++i) {
      const int32_t d = entries[i].m_nKeyDistance;
      ASSERT_GE(int64_t(i) - d, 0) << i;
      const int32_t keyType = entries[i - size_t(d)].m_nFrameType;
      EXPECT_TRUE(keyType == IDX_FRAME_I || keyType == IDX_FRAME_IDR) << i;
      if (c.h264) {
        EXPECT_EQ(keyType, IDX_FRAME_IDR) << i;
      }
    }
  }
}

TEST(IndexBuild, AudioEntriesCountFramesAndAlignToVideo) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  for (const idxtest::MediaCase& c : idxtest::VideoCases()) {
    if (c.elementary) continue;
    SCOPED_TRACE(c.name);
    idxtest::Built b(c);
    ASSERT_TRUE(b.ok);
    SRStream* audio = nullptr;
    for (SRStream* s : b.streams)
      if (!s->IsVideo()) audio = s;
    // The registry entries come from the streams the container found in its detection; the
    // MP2 stream of ffmpeg's m2ts mode is not among them.
    if (c.kind == navtest::Kind::TS192 && !audio) continue;
    ASSERT_NE(audio, nullptr);
    const auto probed = zandu_test::probe_frames(b.made->path, "a:0");
    const std::vector<UnitEntry>& entries = audio->GetIndexStream()->Entries();
    ASSERT_EQ(entries.size(), probed.size());
    const int64_t videoStart = navtest::ProbeFrames(b.made->path).front().pts;
    for (size_t n = 0; n < entries.size(); ++n) {
      SCOPED_TRACE(n);
      const int64_t pts = std::stoll(probed[n].at("pts")) * 1000 / 9;
      EXPECT_EQ(entries[n].m_ulNumber, n);
      if (entries[n].m_rtPTS == kUndefined) continue;
      EXPECT_EQ(entries[n].m_rtPTS, pts);
      // Aligned: the entry's PTS on the video stream's time line.
      EXPECT_NEAR(double(entries[n].m_rtTime), double(pts - videoStart), 1.0);
    }

  }
}

TEST(IndexBuild, AudioTimesStepByFrameDuration) {
  IDXStreamAudio a(SPL::StreamID{});
  SPL_AES::AESHdr h;
  h.frameDuration = 240000;  // 1152 samples at 48 kHz
  a.Reset();
  for (int i = 0; i < 4; ++i) a.OnAESHdr(100 * i, 100 * i, &h, i == 0 ? 900000 : kUndefined);
  ASSERT_EQ(a.GetCount(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(a.Entries()[size_t(i)].m_rtTime, 240000 * i);
    EXPECT_EQ(a.Entries()[size_t(i)].m_ulNumber, uint32_t(i));
    EXPECT_EQ(a.Entries()[size_t(i)].m_ullPosition, uint64_t(100 * i));
  }
  EXPECT_EQ(a.Entries()[0].m_rtPTS, 900000);
}

TEST(IndexBuild, AlignmentRules) {
  // Two audio streams and no video: every PTS is compared with 0, so only entries within two
  // seconds of it move their stream's offset.
  SRRoot root(nullptr);
  SPL::StreamID a, b;
  a.Set(0, 0xC0, 0, 0, 0);
  b.Set(0, 0xC1, 0, 0, 0);
  auto* sa = new SRStreamAudio(a, 0);
  auto* sb = new SRStreamAudio(b, 0);
  root.AddStream(sa);
  root.AddStream(sb);
  sa->GetIndexStream()->SetEntries({UnitEntry(0, 15000000, 0, 10), UnitEntry(240000, kUndefined, 1, 30)});
  sb->GetIndexStream()->SetEntries({UnitEntry(0, 30000000, 0, 20), UnitEntry(240000, kUndefined, 1, 40)});
  std::vector<SRStream*> streams;
  root.GetAllStreams(streams);
  IDXIndexator::AlignStreamTimes(streams);
  EXPECT_EQ(sa->GetIndexStream()->Entries()[0].m_rtTime, 15000000);
  EXPECT_EQ(sa->GetIndexStream()->Entries()[1].m_rtTime, 15240000);
  EXPECT_EQ(sb->GetIndexStream()->Entries()[0].m_rtTime, 0);
  EXPECT_EQ(sb->GetIndexStream()->Entries()[1].m_rtTime, 240000);
  // A second pass keeps each stream's offset until a PTS match recomputes it.
  sa->GetIndexStream()->SetEntries({UnitEntry(0, kUndefined, 0, 10)});
  IDXIndexator::AlignStreamTimes(streams);
  EXPECT_EQ(sa->GetIndexStream()->Entries()[0].m_rtTime, 15000000);
}

TEST(IndexBuild, VC1EntriesStepAndReachBackToTheIPicture) {
  IDXStreamVC1 v(SPL::StreamID{}, 400000);
  v.Reset();
  const uint32_t types[] = {1, 2, 3, 2, 1, 2, 3, 9, 2};
  for (size_t i = 0; i < std::size(types); ++i) {
    SPL_VC1::VC1HdrPictureLayer p;
    p.pictureType = types[i];
    v.OnVC1HdrPictureLayer(int64_t(i) * 1000, int64_t(i) * 1000, &p, kUndefined);
  }
  v.Flush();
  // Entries stop at the picture of an unknown type. Numbers and times in display order: a B
  // picture shows before the reference that precedes it in decoding order (so does the one of
  // the unknown type, which takes number 6).
  ASSERT_EQ(v.GetCount(), 7);
  const int32_t expectType[] = {1, 2, 3, 2, 1, 2, 3};
  const uint32_t expectNumber[] = {0, 2, 1, 3, 4, 7, 5};
  const int32_t expectDistance[] = {0, 1, 2, 3, 0, 1, 6};  // B: back to the key before the last
  for (int i = 0; i < 7; ++i) {
    const UnitEntry& e = v.Entries()[size_t(i)];
    EXPECT_EQ(e.m_rtTime, 400000LL * expectNumber[i]);
    EXPECT_EQ(e.m_ulNumber, expectNumber[i]);
    EXPECT_EQ(e.m_nFrameType, expectType[i]);
    EXPECT_EQ(e.m_nKeyDistance, expectDistance[i]) << i;
  }
}

TEST(IndexBuild, H263GroupsOpenAtIntraPictures) {
  SPL_H263::H263StreamDescriptor desc;
  IDXStreamH263 v(SPL::StreamID{}, desc);
  v.Reset();
  const uint32_t types[] = {1, 2, 2, 1, 2};
  for (size_t i = 0; i < std::size(types); ++i) {
    SPL_H263::H263HdrPicture p;
    p.pictureType = types[i];
    p.temporalReference = uint8_t(i);
    const auto valid = navtest::Valid(p);
    v.OnH263HdrPicture(int64_t(i) * 500, int64_t(i) * 500, &valid, kUndefined);
  }
  v.Flush();
  ASSERT_EQ(v.GetCount(), 5);
  for (int i = 0; i < 5; ++i) {
    const UnitEntry& e = v.Entries()[size_t(i)];
    EXPECT_EQ(e.m_rtTime, 333666LL * i);
    EXPECT_EQ(e.m_ulNumber, uint32_t(i));
    EXPECT_EQ(e.m_ullPosition, uint64_t(i * 500));
    EXPECT_EQ(e.m_nFrameType, types[i] == 1 ? IDX_FRAME_I : IDX_FRAME_P);
    EXPECT_EQ(e.m_nKeyDistance, i < 3 ? i : i - 3);
    EXPECT_EQ(e.m_rtPTS, kUndefined);
  }
}

TEST(IndexBuild, MPEG4TimesFollowIncrementsAcrossTheWrap) {
  SPL_MPEG4::MPEG4StreamDescriptor desc;
  desc.vol.vop_time_increment_resolution = 25;
  IDXStreamMPEG4 v(SPL::StreamID{}, desc);
  v.Reset();
  // Increments 22, 23, 24, 0, 1: a wrap into the next second.
  const uint32_t inc[] = {22, 23, 24, 0, 1};
  for (size_t i = 0; i < std::size(inc); ++i) {
    SPL_MPEG4::MPEG4HdrVidObjPlane p;
    p.SetCodingType(i == 0 ? 0 : 1);
    p.vop_time_increment = inc[i];
    const auto valid = navtest::Valid(p);
    v.OnMPEG4HdrVidObjPlane(int64_t(i), int64_t(i), &valid, kUndefined);
  }
  v.Flush();
  ASSERT_EQ(v.GetCount(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(v.Entries()[size_t(i)].m_rtTime, (22 + i) * 400000LL) << i;
    EXPECT_EQ(v.Entries()[size_t(i)].m_nKeyDistance, i);
  }
}

TEST(IndexBuild, MpegProgressiveRepeatAndSecondFields) {
  SPL_VES::VESStreamDetector desc;
  desc.seqHdr.frameDuration = 400000;
  IDXStreamVES v(SPL::StreamID{}, desc);
  v.Reset();
  SPL_VES::VESSeqExt ext;
  ext.progressive_sequence = 1;
  v.OnVESSeqExt(0, 0, &ext);
  SPL_VES::VESGop gop;
  v.OnVESGop(0, 0, &gop);
  auto pic = [&](int64_t pos, uint32_t type, uint16_t ref, bool rff, bool tff) {
    const auto h = navtest::MpegPic(type, ref);
    v.OnVESPictureHdr(pos, pos, &h, kUndefined);
    SPL_VES::VESPictureCodingExt ce;
    ce.progressive_frame = 1;
    ce.repeat_first_field = rff;
    ce.top_field_first = tff;
    v.OnVESPictureCodingExt(pos, pos, &ce);
  };
  pic(10, 1, 0, false, false);
  pic(20, 2, 1, true, true);  // three frame durations
  const auto second = navtest::MpegPic(2, 1);  // same temporal reference: a second field, ignored
  v.OnVESPictureHdr(30, 30, &second, kUndefined);
  pic(40, 2, 2, false, false);
  v.Flush();
  ASSERT_EQ(v.GetCount(), 3);
  EXPECT_EQ(v.Entries()[0].m_ullPosition, 0u);  // the GOP header's packet
  EXPECT_EQ(v.Entries()[1].m_rtTime, 400000);
  EXPECT_EQ(v.Entries()[2].m_rtTime, 400000 + 1200000);
}

// The group about an entry: from its key entry up to the entry whose key lies after it; the
// last group runs to the stream's last entry, an audio entry is its own group.
TEST(IndexBuild, BridgeGroupsReachTheLastEntry) {
  IDXStreamBase video(SPL::StreamID{});
  std::vector<UnitEntry> entries;
  const uint32_t numbers[] = {0, 3, 1, 2, 4, 7, 5, 6};  // I P B B | I P B B in coded order
  const int32_t types[] = {IDX_FRAME_I, IDX_FRAME_P, IDX_FRAME_B, IDX_FRAME_B};
  for (int k = 0; k < 8; ++k)
    entries.emplace_back(int64_t(numbers[k]) * 400000, kUndefined, numbers[k], uint64_t(k) * 1000, types[k % 4]);
  AssignKeyDistances(entries, false);
  video.SetEntries(entries);
  const NavIDXIndexStream bridge(IDXStreamBase::AsIndexStream(&video));
  // A B entry reaches back to the key before the last one (the I-frame rule).
  const struct {
    int32_t index, count;
    int64_t first;
  } rows[] = {{4, 4, 4000}, {5, 4, 4000}, {7, 8, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.index);
    GOPBase g;
    ASSERT_EQ(bridge.FillGop(r.index, &g), S_OK);
    ASSERT_EQ(g.GetCount(), r.count);
    EXPECT_EQ(g.GetPicture(0)->m_llPosition, r.first);
    EXPECT_EQ(g.GetPicture(r.count - 1)->m_llPosition, 7000);  // the stream's last entry is delivered too
  }
  GOPBase first;
  ASSERT_EQ(bridge.FillGop(1, &first), S_OK);
  EXPECT_EQ(first.GetCount(), 4);
  IDXStreamBase audio(SPL::StreamID{});
  audio.SetEntries({UnitEntry(0, kUndefined, 0, 0), UnitEntry(240000, kUndefined, 1, 100), UnitEntry(480000, kUndefined, 2, 200)});
  const NavIDXIndexStream sound(IDXStreamBase::AsIndexStream(&audio));
  for (int32_t index : {0, 2}) {
    GOPBase g;
    ASSERT_EQ(sound.FillGop(index, &g), S_OK);
    ASSERT_EQ(g.GetCount(), 1);
    EXPECT_EQ(g.GetPicture(0)->m_llPosition, index * 100);
  }
}

// A builder's picture record copies as a whole: order key, header, times, position and display
// index; its trace runs for headers with and without a hook of their own.
TEST(IndexBuild, PictureRecordsCopyWhole) {
  SPL_VES::VESPictureHdr h;
  h.pictureType = 3;
  h.temporal_reference = 7;
  PictureTemplate<SPL_VES::VESPictureHdr> p(7, h);
  p.m_rtPTS = 1234;
  p.m_rtPictureTime = 5678;
  p.m_rtTimeDuration = 200000;
  p.m_llPosition = 9000;
  p.m_nDisplayIndex = 3;
  std::unique_ptr<PictureBase> c(p.Clone());
  auto* copy = dynamic_cast<PictureTemplate<SPL_VES::VESPictureHdr>*>(c.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetOrder(), 7);
  EXPECT_EQ(copy->pictureType, 3u);
  EXPECT_EQ(copy->temporal_reference, 7);
  EXPECT_EQ(copy->m_rtPTS, 1234);
  EXPECT_EQ(copy->m_rtPictureTime, 5678);
  EXPECT_EQ(copy->m_rtTimeDuration, 200000);
  EXPECT_EQ(copy->m_llPosition, 9000);
  EXPECT_EQ(copy->m_nDisplayIndex, 3);
  copy->DBG_LOG();
  PictureTemplate<SPL_VC1::VC1HdrPictureLayer> v(1, SPL_VC1::VC1HdrPictureLayer());
  v.DBG_LOG();
}
