// Container boxes: default children per profile, reading with unknown children, the profile
// shared within a tree and apart between trees, and the top-level reader.
#include <gtest/gtest.h>

#include <vector>

#include "mp4_containers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds box trees in memory, writes them, reads them back, and compares child order, fields and
// bytes. Writing has a fixed order: CalculateSize settles the sizes through the tree, the buffer
// is allocated from GetSize, and only then does Write run. Reading mostly goes through
// MP4ReadTopLevel, which turns a stream into a list of owned boxes or an error code. The last test
// works on the movie box as a whole, where track durations in their own time scales are brought
// together in the movie's.
Bytes WriteBox(CMP4BaseAtom& box) {
  EXPECT_EQ(box.CalculateSize(), 0);
  CMP4BaseStream s;
  EXPECT_EQ(s.InitWriteBuffer(box.GetSize()), 0);
  EXPECT_EQ(box.Write(&s), 0);
  return Bytes(s.GetBuffer(), s.GetBuffer() + s.GetWrittenSize());
}

// Types are listed in stored order, so the comparisons below pin the sequence of the children as
// well as their presence.
std::vector<uint32_t> ChildTypes(const CMP4ContainerAtom& c) {
  std::vector<uint32_t> t;
  for (auto& ch : c.Children()) t.push_back(ch->GetType());
  return t;
}

TEST(Containers, DefaultChildrenFollowTheProfile) {
  CMP4TrackAtom plain;
  ASSERT_EQ(plain.Initialize(), 0);
  EXPECT_EQ(ChildTypes(plain), (std::vector<uint32_t>{MP4FourCC("tkhd"), MP4FourCC("mdia")}));
  // Initialize builds the whole default subtree, down to the sample table, not only the direct
  // children. Chunk offsets start as the 32-bit stco.
  ASSERT_NE(plain.SampleTable(), nullptr);
  EXPECT_EQ(ChildTypes(*plain.SampleTable()),
            (std::vector<uint32_t>{MP4FourCC("stsd"), MP4FourCC("stts"), MP4FourCC("stsc"), MP4FourCC("stsz"), MP4FourCC("stco")}));

  auto p = std::make_shared<MP4BoxProfile>();
  // The profile must be filled in before Initialize, because that is when the default children are
  // chosen; the branded track gains an edit box between header and media.
  p->enabled = p->branded3gpp = 1;
  CMP4TrackAtom branded(p);
  ASSERT_EQ(branded.Initialize(), 0);
  EXPECT_EQ(ChildTypes(branded), (std::vector<uint32_t>{MP4FourCC("tkhd"), MP4FourCC("edts"), MP4FourCC("mdia")}));
  // Track header flags are bits: 1 is enabled alone, 7 adds in movie and in preview.
  EXPECT_EQ(branded.Header()->GetFlags(), 1u);
  EXPECT_EQ(plain.Header()->GetFlags(), 7u);
  auto* edts = branded.Child<CMP4EditAtom>(MP4FourCC("edts"));
  ASSERT_NE(edts, nullptr);
  EXPECT_NE(edts->FindChild(MP4FourCC("elst")), nullptr);
}

TEST(Containers, ProfileBelongsToItsTree) {
  CMP4MovieAtom a, b;
  ASSERT_EQ(a.Initialize(), 0);
  ASSERT_EQ(b.Initialize(), 0);
  MP4BoxProfile psp;
  psp.enabled = psp.psp = 1;
  a.Header()->SetProfile(psp);  // through any box of the tree
  EXPECT_EQ(a.Profile().psp, 1u);
  EXPECT_EQ(b.Profile().psp, 0u);
  // The new track arrives with its own default children, since its handler box is found without a
  // call to Initialize.
  ASSERT_EQ(a.CreateChild(MP4FourCC("trak")), 0);
  auto* hdlr = a.Tracks()[0]->Media()->Child<CMP4HandlerReferenceAtom>(MP4FourCC("hdlr"));
  ASSERT_NE(hdlr, nullptr);
  // SetHandlerType takes a codec type and stores the handler it belongs to: twos becomes soun.
  hdlr->SetHandlerType(MP4FourCC("twos"));
  EXPECT_EQ(hdlr->HandlerType(), MP4FourCC("soun"));
}

TEST(Containers, MovieTreeWritesAndReadsBack) {
  CMP4MovieAtom moov;
  ASSERT_EQ(moov.Initialize(), 0);
  ASSERT_EQ(moov.CreateChild(MP4FourCC("trak")), 0);
  CMP4TrackAtom* trak = moov.Tracks()[0];
  trak->Header()->trackId = 1;
  auto* minf = trak->Media()->Child<CMP4MediaInformationAtom>(MP4FourCC("minf"));
  // The media header box depends on the kind of track, so it is requested separately; soun yields
  // smhd.
  ASSERT_EQ(minf->EnsureMediaHeader(MP4FourCC("soun")), 0);
  trak->Media()->Child<CMP4HandlerReferenceAtom>(MP4FourCC("hdlr"))->SetHandlerType(MP4FourCC("aac "));
  EXPECT_EQ(minf->MediaHeader()->GetType(), MP4FourCC("smhd"));
  auto* stbl = trak->SampleTable();
  stbl->Child<CMP4TimeToSampleAtom>(MP4FourCC("stts"))->AppendRun(10, 1024);
  stbl->Child<CMP4SampleSizeAtom>(MP4FourCC("stsz"))->AppendSize(7);
  stbl->Child<CMP4SampleToChunkAtom>(MP4FourCC("stsc"))->AppendRun(1, 10, 1);
  stbl->ChunkOffsets()->AddOffset(48);
  Bytes b = WriteBox(moov);

  // An unknown child inside the movie box is skipped and the rest kept.
  Bytes withUnknown(b.begin(), b.begin() + 8);
  const Bytes junk = {0, 0, 0, 12, 'z', 'z', 'z', 'z', 1, 2, 3, 4};
  withUnknown.insert(withUnknown.end(), junk.begin(), junk.end());
  withUnknown.insert(withUnknown.end(), b.begin() + 8, b.end());
  const uint32_t n = uint32_t(withUnknown.size());
  // The movie box size is raised to match, in big-endian order; with the old size the last 12
  // bytes would fall outside the box.
  withUnknown[0] = uint8_t(n >> 24), withUnknown[1] = uint8_t(n >> 16), withUnknown[2] = uint8_t(n >> 8), withUnknown[3] = uint8_t(n);

  CMP4BaseStream s;
  s.AttachMemory(withUnknown.data(), withUnknown.size());
  std::vector<std::unique_ptr<CMP4BaseAtom>> top;
  ASSERT_EQ(MP4ReadTopLevel(&s, &top), 0);
  ASSERT_EQ(top.size(), 1u);
  auto* read = dynamic_cast<CMP4MovieAtom*>(top[0].get());
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->Tracks().size(), 1u);
  EXPECT_EQ(read->Tracks()[0]->Header()->trackId, 1u);
  auto* rstbl = read->Tracks()[0]->SampleTable();
  ASSERT_NE(rstbl, nullptr);
  EXPECT_EQ(rstbl->Child<CMP4TimeToSampleAtom>(MP4FourCC("stts"))->Table()[0].value, 1024u);
  EXPECT_EQ(rstbl->ChunkOffsets()->Offset(0), 48u);
  // Written back, the unknown child is gone and the bytes are the original's.
  EXPECT_EQ(WriteBox(*read), b);
}

TEST(Containers, ReadErrorsAreReported) {
  struct Case {
    const char* name;
    Bytes bytes;
    int result;
  };
  // The two codes separate a structure that contradicts itself from data that ends too soon. A
  // 40-byte child in a 16-byte movie box is malformed; a 20-byte movie box with 12 bytes present
  // is a read mismatch. A size of 0, which the MP4 format defines as reaching to the end of the
  // file, is refused here. In the hdlr row the sizes 32, 24, 16 and 8 nest exactly, which leaves
  // the handler box no byte for its fields.
  const std::vector<Case> cases = {
      {"child past its container", {0, 0, 0, 16, 'm', 'o', 'o', 'v', 0, 0, 0, 40, 'm', 'v', 'h', 'd'}, kMP4Malformed},
      {"container cut inside a child header", {0, 0, 0, 20, 'm', 'o', 'o', 'v', 0, 0, 0, 8}, kMP4ReadMismatch},
      {"truncated mdat", {0, 0, 0, 100, 'm', 'd', 'a', 't', 1, 2}, kMP4ReadMismatch},
      {"zero-size box", {0, 0, 0, 0, 'f', 'r', 'e', 'e'}, kMP4Malformed},
      // Sizes the data cannot back allocate nothing.
      {"ftyp larger than the data", {0xFF, 0xFF, 0xFF, 0x04, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 0, 0}, kMP4ReadMismatch},
      {"hdlr name larger than the data", {0, 0, 0, 32, 'm', 'o', 'o', 'v', 0, 0, 0, 24, 't', 'r', 'a', 'k', 0, 0, 0, 16, 'm', 'd', 'i', 'a',
                                          0, 0, 0, 8, 'h', 'd', 'l', 'r'}, kMP4ReadMismatch},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMP4BaseStream s;
    s.AttachMemory(c.bytes.data(), c.bytes.size());
    std::vector<std::unique_ptr<CMP4BaseAtom>> top;
    EXPECT_EQ(MP4ReadTopLevel(&s, &top), c.result);
  }
}

TEST(Containers, TrackReferencesAndDependencies) {
  CMP4TrackReferenceAtom tref;
  ASSERT_EQ(tref.CreateChild(MP4FourCC("mpod")), 0);
  EXPECT_NE(tref.FindChild(MP4FourCC("mpod")), nullptr);
  EXPECT_EQ(tref.FindChild(MP4FourCC("sync")), nullptr);

  CMP4SampleDependencyAtom sdtp;
  sdtp.CalculateSize();
  // An empty dependency table has size 0, not 12, so it takes no room in its parent.
  EXPECT_EQ(sdtp.GetSize(), 0u);
  for (int i = 0; i < 300; ++i) sdtp.AddDependency(0x20);
  Bytes b = WriteBox(sdtp);
  // 8 bytes of header, 4 of version and flags, and one byte per sample: 312. With no stored count,
  // the reader can only get the 300 back from the box size.
  EXPECT_EQ(b.size(), 312u);
  // It reads as written: no count before the bytes.
  CMP4BaseStream s;
  s.AttachMemory(b.data(), b.size());
  // The read takes two steps on one stream: a plain box reads the header, then the specific box is
  // built from it and continues where the header ended.
  CMP4BaseAtom h;
  ASSERT_EQ(h.Read(&s), 0);
  CMP4SampleDependencyAtom back(h, 0);
  ASSERT_EQ(back.Read(&s), 0);
  EXPECT_EQ(back.Bytes().size(), 300u);

  Bytes freeBox(1000, 0);
  // 0x03E8 is 1000, the full length of the buffer. The final position shows that the payload was
  // passed over completely.
  freeBox[2] = 0x03, freeBox[3] = 0xE8, freeBox[4] = 'f', freeBox[5] = 'r', freeBox[6] = 'e', freeBox[7] = 'e';
  CMP4BaseStream fs;
  fs.AttachMemory(freeBox.data(), freeBox.size());
  std::vector<std::unique_ptr<CMP4BaseAtom>> top;
  ASSERT_EQ(MP4ReadTopLevel(&fs, &top), 0);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(fs.GetPosition(), 1000u);
}

}  // namespace

namespace {

TEST(MovieInterface, TracksAndDurations) {
  CMP4MovieAtom moov;
  ASSERT_EQ(moov.Initialize(), 0);
  moov.Header()->timeScale = 90000;
  // With no tracks the update must leave a duration of zero.
  moov.UpdateDurations();
  EXPECT_EQ(moov.Header()->duration32, 0u);

  // The second argument decides whether a missing track is created. Asking again for an existing
  // id returns the same object, so creation cannot produce duplicates.
  EXPECT_EQ(moov.GetTrack(5, false), nullptr);
  CMP4TrackAtom* video = moov.GetTrack(5, true);
  ASSERT_NE(video, nullptr);
  // Creating track 5 leaves the next id at 7, clear of the id just used; later only a value above
  // 6 is required.
  EXPECT_EQ(moov.Header()->nextTrackId, 7u);
  EXPECT_EQ(moov.GetTrack(5, true), video);
  video->Media()->Child<CMP4HandlerReferenceAtom>(MP4FourCC("hdlr"))->SetHandlerType(MP4FourCC("h264"));
  EXPECT_EQ(moov.FindTrackByHandler(MP4FourCC("vide")), video);
  video->Media()->Child<CMP4MediaHeaderAtom>(MP4FourCC("mdhd"))->timeScale = 30000;
  video->SampleTable()->Child<CMP4TimeToSampleAtom>(MP4FourCC("stts"))->AppendRun(300, 1001);

  // 48 kHz PCM, one table entry per PCM frame run: 10 minutes in varying deltas.
  CMP4TrackAtom* audio = moov.GetTrack(6, true);
  audio->Media()->Child<CMP4MediaHeaderAtom>(MP4FourCC("mdhd"))->timeScale = 48000;
  auto* stts = audio->SampleTable()->Child<CMP4TimeToSampleAtom>(MP4FourCC("stts"));
  stts->AppendRun(1, 1);  // a short first delta must not set the length of the whole track
  // The two runs add up to 28800000 ticks, 600 seconds at 48000.
  stts->AppendRun(1, 48000 * 600 - 1);

  ASSERT_EQ(moov.UpdateDurations(), 0);
  EXPECT_EQ(video->Media()->Child<CMP4MediaHeaderAtom>(MP4FourCC("mdhd"))->duration32, 300300u);
  // 300 * 1001 = 300300 ticks at 30000 per second is 10.01 seconds, which is 900900 in the movie's
  // 90000. The movie itself takes the longest track, the audio with 54000000.
  EXPECT_EQ(video->GetDuration(), 900900u);
  EXPECT_EQ(audio->GetDuration(), 90000ull * 600);
  EXPECT_EQ(moov.Header()->duration32, 90000u * 600);
  EXPECT_GT(moov.Header()->nextTrackId, 6u);

  // Past 32 bits the headers move to version 1.
  stts->AppendRun(1, 48000u * 3600 * 24);
  ASSERT_EQ(moov.UpdateDurations(), 0);
  EXPECT_EQ(audio->Header()->GetVersion(), 1);
  EXPECT_EQ(audio->GetDuration(), 90000ull * (600 + 3600 * 24));
  EXPECT_EQ(moov.Header()->GetVersion(), 1);
  EXPECT_EQ(moov.Header()->duration64, 90000ull * (600 + 3600 * 24));
}

}  // namespace
