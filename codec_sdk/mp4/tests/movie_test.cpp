// The movie interface: media set-up and its time-scale rules, the tables a track's samples
// build, descriptors of MPEG-4 systems tracks, the initial object descriptor and the
// metadata container.
#include <gtest/gtest.h>

#include <algorithm>

#include "mp4_test_util.h"

namespace {

using namespace mp4_test;
// The array of five, four letters and the terminator, makes a code of another length fail to
// compile.
constexpr uint32_t T(const char (&t)[5]) { return MP4FourCC(t); }

// The multiplexer's 20-byte H.263 record.
Bytes H263Record(uint32_t level) {
  // Byte 7 carries the level, byte 15 the width 0xB0 = 176 and byte 19 the height 0x90 = 144.
  return {'M', 'a', 'i', 'n', 0, 0, 0, uint8_t(level), 0, 0, 0, 0, 0, 0, 0x00, 0xB0, 0, 0, 0x00, 0x90};
}

struct Movie {
  explicit Movie(MP4BoxProfile p = {}) : moov(std::make_shared<MP4BoxProfile>(p)) { EXPECT_EQ(moov.Initialize(), 0); }
  CMP4MovieAtom moov;
};

TEST(MovieInterface, GetTrackCreatesAndRegisters) {
  Movie m;
  // The object descriptor box is made first so that it is there when track 5 is created and its id
  // entered.
  ASSERT_EQ(m.moov.CreateBox(T("iods")), 0);
  EXPECT_EQ(m.moov.GetTrack(5, false), nullptr);
  CMP4TrackAtom* t = m.moov.GetTrack(5, true);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetTrackID(), 5u);
  EXPECT_EQ(m.moov.GetTrack(5, true), t);
  EXPECT_EQ(m.moov.Tracks().size(), 1u);
  EXPECT_EQ(m.moov.ObjectDescriptor()->trackIds, std::vector<uint32_t>{5});
  EXPECT_EQ(m.moov.Header()->nextTrackId, 7u);
  // Operations that do not create give -29 for an unknown track.
  EXPECT_EQ(m.moov.SetTrackTimeScale(9, 1000), kMP4NoMemory);
  EXPECT_EQ(m.moov.SetTrackDimensions(9, 1, 1), kMP4NoMemory);
  EXPECT_EQ(m.moov.GetTrack(9, false), nullptr);
}

TEST(MovieInterface, MediaTimeScales) {
  // mode carries the level for H.263 and is 0 in the other rows; mdhd is the expected time scale,
  // and a secondRate of 0 leaves the second time scale unchecked.
  struct Row {
    const char* name;
    MP4BoxProfile profile;
    uint32_t media, codec;
    Bytes config;
    uint32_t mode;
    uint32_t mdhd;
    uint32_t secondRate;
  };
  MP4BoxProfile psp;
  psp.enabled = psp.psp = 1;
  const Bytes vol15 = Vol(15, false, 0, 1);
  const Bytes aac48 = {0x11, 0x90}, aac22 = {0x13, 0x90};
  // The rates fit a rounding to the nearest hundred with halves going up: 29970 to 30000, 22050 to
  // 22100. The psp video at 15000 is doubled and keeps 15000 as its second time scale.
  const Row rows[] = {
      {"h263 level 30: 29970 rounds to 30000", {}, T("vide"), T("h263"), H263Record(30), 30, 30000, 0},
      {"h263 level 45: 14985 rounds to 15000", {}, T("vide"), T("h263"), H263Record(45), 45, 15000, 0},
      {"aac 48000 stays", {}, T("soun"), T("aac "), aac48, 0, 48000, 0},
      {"aac 22050 becomes 22100", {}, T("soun"), T("aac "), aac22, 0, 22100, 0},
      {"psp video at 15000 takes 30000", psp, T("vide"), T("mp4 "), vol15, 0, 30000, 15000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Movie m(row.profile);
    ASSERT_GE(m.moov.SetTrackMedia(1, row.media, row.codec, row.config.data(), uint32_t(row.config.size()), row.mode), 0);
    CMP4TrackAtom* t = m.moov.GetTrack(1, false);
    EXPECT_EQ(t->MediaHeader()->timeScale, row.mdhd);
    EXPECT_EQ(t->GetHandlerType(), row.media);
    EXPECT_EQ(t->MediaInformation()->MediaHeader()->GetType(), row.media == T("vide") ? T("vmhd") : T("smhd"));
    EXPECT_EQ(t->Header()->volume, row.media == T("soun") ? 1.0f : 0.0f);
    if (row.secondRate) {
      EXPECT_EQ(t->GetSecondTimeScale(), row.secondRate);
    }
  }
  Movie m;
  m.moov.SetTrackMedia(1, T("soun"), T("aac "), aac22.data(), 2, 0);
  // A time scale set directly is taken as it is, where SetTrackMedia had made 22100 of the same
  // rate.
  EXPECT_EQ(m.moov.SetTrackTimeScale(1, 22050), 0);
  EXPECT_EQ(m.moov.GetTrack(1, false)->MediaHeader()->timeScale, 22050u);
  EXPECT_EQ(m.moov.GetTrack(1, false)->GetTimeScale(), 22050u);
  // The h263 record's size reaches the track header.
  Movie v;
  const Bytes rec = H263Record(30);
  v.moov.SetTrackMedia(2, T("vide"), T("h263"), rec.data(), 20, 30);
  EXPECT_EQ(v.moov.GetTrack(2, false)->Header()->width, 176u);
  ASSERT_EQ(v.moov.SetTrackDimensions(2, 352, 288), 0);
  EXPECT_EQ(v.moov.GetTrack(2, false)->GetSampleEntry(1)->width, 352);
}

TEST(TableBuilding, DeltasSizesAndSyncSamples) {
  Movie m;
  const Bytes rec = H263Record(30);
  m.moov.SetTrackMedia(1, T("vide"), T("h263"), rec.data(), 20, 30);
  // 30000 ticks per second: 1001/30000 s lasts 1001 ticks, 1002/30000 s 1002.
  const double d1 = 1001.0 / 30000, d2 = 1002.0 / 30000;
  // The third argument is the file position, the fifth the size and the sixth the duration in
  // seconds. The seventh is the sample type: 1 makes a sync sample and 2 does not, so stss lists 1
  // and 3.
  ASSERT_EQ(m.moov.AddTrackSample(1, 1, 100, 100, 10, d1, 1, ~0u), 0);
  ASSERT_EQ(m.moov.AddTrackSample(1, 2, 110, 100, 10, d1, 2, ~0u), 0);
  ASSERT_EQ(m.moov.AddTrackSample(1, 3, 500, 500, 12, d2, 1, ~0u), 0);
  CMP4TrackAtom* t = m.moov.GetTrack(1, false);
  EXPECT_EQ(t->GetLastSampleDelta(), 1002u);
  CMP4SampleTableAtom* stbl = t->SampleTable();
  ASSERT_NE(stbl->Child<CMP4SyncSampleAtom>(T("stss")), nullptr);
  EXPECT_EQ(stbl->Child<CMP4SyncSampleAtom>(T("stss"))->Samples(), (std::vector<uint32_t>{1, 3}));
  // The tables are finished before the runs are read. Equal deltas share a run, so 1001, 1001,
  // 1002 become (2, 1001) and (1, 1002).
  ASSERT_EQ(m.moov.FinishTrackTables(1, false, false), 0);
  auto* stts = stbl->Child<CMP4TimeToSampleAtom>(T("stts"));
  ASSERT_EQ(stts->Runs().size(), 2u);
  EXPECT_EQ(stts->Runs()[0].count, 2u);
  EXPECT_EQ(stts->Runs()[0].value, 1001u);
  EXPECT_EQ(stts->Runs()[1].count, 1u);
  EXPECT_EQ(stts->Runs()[1].value, 1002u);
  // The constant form covers every sample with one entry.
  stts->ApplyConstantDuration(true);
  ASSERT_EQ(stts->Runs().size(), 1u);
  EXPECT_EQ(stts->Runs()[0].count, 3u);
  auto* stsz = stbl->Child<CMP4SampleSizeAtom>(T("stsz"));
  EXPECT_EQ(stsz->SampleSize(), 0u);
  stsz->ApplyConstantSize(true);
  // The constant form takes 10, the size of the first two samples, though the third has 12 bytes,
  // so it suits tracks whose sizes are known to agree.
  EXPECT_EQ(stsz->SampleSize(), 10u);
  // Two chunks: the samples at 100 and 110 follow each other, 500 does not.
  EXPECT_EQ(stbl->ChunkOffsets()->Offsets(), (std::vector<uint64_t>{100, 500}));
  EXPECT_EQ(m.moov.GetTrack(1, false)->GetSampleCount(), 3u);
  // Without a sample entry nothing is entered.
  Movie empty;
  ASSERT_NE(empty.moov.GetTrack(3, true), nullptr);
  EXPECT_EQ(empty.moov.AddTrackSample(3, 1, 8, 8, 1, 0.1, 1, ~0u), kMP4NoMemory);
}

TEST(TableBuilding, ChunkRuns) {
  struct Row {
    // The expected runs as first chunk and samples per chunk. A run opens only when the count
    // changes: 5, 5, 3, 3 gives (1, 5) and (3, 3).
    std::vector<uint32_t> chunkSamples;
    std::vector<std::pair<uint32_t, uint32_t>> entries;
  } rows[] = {{{5, 5, 3, 3}, {{1, 5}, {3, 3}}}, {{5, 5, 5, 3}, {{1, 5}, {4, 3}}}, {{7}, {{1, 7}}}};
  for (const Row& row : rows) {
    CMP4SampleToChunkAtom stsc;
    uint64_t offset = 1000;
    uint32_t n = 1;
    for (uint32_t samples : row.chunkSamples) {
      offset += 50;  // a gap: a new chunk
      // AddSample returns true when a sample opens a chunk, which is when it doesn't start where
      // the last one ended. The first sample lies at 1050, and the next, at 1060, continues its
      // chunk.
      for (uint32_t i = 0; i < samples; ++i, offset += 10) EXPECT_EQ(stsc.AddSample(n++, offset, 10), i == 0);
    }
    // How many samples the last chunk holds is known only when no more follow, so Finish comes
    // before the runs are read; for 5, 5, 5, 3 the last run is (4, 3).
    stsc.Finish();
    ASSERT_EQ(stsc.Runs().size(), row.entries.size());
    for (size_t i = 0; i < row.entries.size(); ++i) {
      EXPECT_EQ(stsc.Runs()[i].firstChunk, row.entries[i].first);
      EXPECT_EQ(stsc.Runs()[i].samplesPerChunk, row.entries[i].second);
      EXPECT_EQ(stsc.Runs()[i].descriptionIndex, 1u);
    }
  }
}

TEST(TableBuilding, CompositionOffsetsAndDependencies) {
  MP4BoxProfile branded;
  branded.enabled = branded.branded3gpp = 1;
  Movie m(branded);
  const Bytes rec = H263Record(30);
  m.moov.SetTrackMedia(1, T("vide"), T("h263"), rec.data(), 20, 30);
  // The offsets are in units of 100 ns: 3336666 * 30000 / 10000000 = 10009.998, rounded to 10010
  // ticks. The sample number is 1 in the three calls, yet the runs count 2 and 1, so the order of
  // the calls decides.
  for (int32_t o : {0, 0, 3336666}) ASSERT_EQ(m.moov.AddCompositionOffset(1, 1, o), 0);
  auto* ctts = m.moov.GetTrack(1, false)->SampleTable()->Child<CMP4CompositionTimeToSampleAtom>(T("ctts"));
  ASSERT_NE(ctts, nullptr);
  ASSERT_EQ(ctts->Runs().size(), 2u);
  EXPECT_EQ(ctts->Runs()[0].count, 2u);
  EXPECT_EQ(ctts->Runs()[0].value, 0u);
  EXPECT_EQ(ctts->Runs()[1].count, 1u);
  EXPECT_EQ(ctts->Runs()[1].value, 10010u);
  for (uint32_t type : {1u, 3u, 2u, 0u}) m.moov.AddTrackSample(1, 1, 8, 8, 1, 0.1, type, ~0u);
  auto* sdtp = m.moov.GetTrack(1, false)->SampleTable()->Child<CMP4SampleDependencyAtom>(T("sdtp"));
  ASSERT_NE(sdtp, nullptr);
  EXPECT_EQ(sdtp->Bytes(), (std::vector<uint8_t>{0x00, 0x08, 0x00}));
}

// The earliest decode time plus composition offset, whichever sample holds it; 0 without a
// composition table.
TEST(TableBuilding, FirstPresentationTime) {
  const Bytes rec = H263Record(30);
  const double frame = 1001.0 / 30000;
  struct Row {
    // Offsets count frames of 1001 ticks. In the row 1, 3, 0, 0 the decode times 0, 1001, 2002,
    // 3003 become 1001, 4004, 2002, 3003, so the earliest is 1001. In 2, 0, 2 the second sample is
    // the earliest.
    std::vector<int32_t> offsetFrames;  // empty: no composition table
    uint64_t first;
  } rows[] = {{{}, 0}, {{0, 0, 0}, 0}, {{1, 3, 0, 0}, 1001}, {{2, 0, 2}, 1001}, {{2, 5, 1, 1, 3}, 2002}};
  for (const Row& row : rows) {
    Movie m;
    m.moov.SetTrackMedia(1, T("vide"), T("h263"), rec.data(), 20, 30);
    const uint32_t n = uint32_t(std::max<size_t>(row.offsetFrames.size(), 3));
    for (uint32_t k = 1; k <= n; ++k) ASSERT_EQ(m.moov.AddTrackSample(1, k, 100 * k, 100, 10, frame, 1, ~0u), 0);
    ASSERT_EQ(m.moov.FinishTrackTables(1, true, false), 0);
    uint32_t k = 0;
    // One frame is 333666.67 units of 100 ns; 333667 * 30000 / 10000000 rounds back to 1001 ticks.
    for (int32_t f : row.offsetFrames) ASSERT_EQ(m.moov.AddCompositionOffset(1, ++k, int32_t(f * 333667)), 0);
    EXPECT_EQ(m.moov.GetTrack(1, false)->SampleTable()->FirstPresentationTime(), row.first);
  }
}

TEST(MovieInterface, BitratesDurationsAndDescriptors) {
  Movie m;
  const Bytes aac = {0x11, 0x90};
  m.moov.SetTrackMedia(2, T("soun"), T("aac "), aac.data(), 2, 0);
  CMP4SampleDescriptionAtom* stsd = m.moov.GetTrack(2, false)->Descriptions();
  EXPECT_EQ(m.moov.SetTrackBitrate(2, 8.0, 0, 5), 0);
  EXPECT_EQ(stsd->esds->avgBitrate, 0u);
  EXPECT_EQ(m.moov.SetTrackBitrate(2, 8.0, 1000000, 200000), 0);
  EXPECT_EQ(stsd->esds->avgBitrate, 1000000u);
  EXPECT_EQ(stsd->esds->maxBitrate, 200000u);
  EXPECT_EQ(m.moov.SetTrackBitrate(7, 8.0, 1, 1), 0);  // creates the track

  std::unique_ptr<SPL_MPEG4::MPEG4DescriptorES> es;
  EXPECT_EQ(m.moov.GetESDescriptor(T("vide"), &es), kMP4NoMemory);
  ASSERT_EQ(m.moov.GetESDescriptor(T("soun"), &es), 0);
  // The descriptor is built from the track: its id becomes ES_ID, 0x40 and 5 stand for MPEG-4
  // audio in an audio stream, and the time stamps run at the media time scale.
  EXPECT_EQ(es->ES_ID, 2);
  EXPECT_EQ(es->decoderConfig.objectTypeIndication, 0x40);
  EXPECT_EQ(es->decoderConfig.streamType, 5);
  EXPECT_EQ(es->slConfig.timeStampResolution, 48000u);
  EXPECT_EQ(es->slConfig.hasRandomAccessUnitsOnlyFlag, 1);
  EXPECT_EQ(es->slConfig.timeStampLength, 32);

  // A sync reference to the OCR stream is made once.
  SPL_MPEG4::MPEG4DescriptorES ocr;
  ocr.OCR_ES_Id = 9;
  CMP4TrackAtom* t = m.moov.GetTrack(2, false);
  ASSERT_EQ(t->SetSyncReference(ocr), 0);
  // The second call succeeds but changes nothing, so the reference still names 9.
  ocr.OCR_ES_Id = 10;
  ASSERT_EQ(t->SetSyncReference(ocr), 0);
  auto* tref = t->Child<CMP4TrackReferenceAtom>(T("tref"));
  ASSERT_NE(tref, nullptr);
  EXPECT_EQ(tref->Child<CMP4TrackReferenceTypeAtom>(T("sync"))->TrackIds(), std::vector<uint32_t>{9});

  // Object and scene description tracks get the null media header.
  ASSERT_EQ(m.moov.SetTrackSystemHandler(3, T("odsm")), 0);
  EXPECT_EQ(m.moov.GetTrack(3, false)->MediaInformation()->MediaHeader()->GetType(), T("nmhd"));
  EXPECT_EQ(m.moov.GetTrack(3, false)->GetHandlerType(), T("odsm"));
  EXPECT_EQ(m.moov.ReleaseSampleTables(), 0);

  Movie none;
  EXPECT_EQ(none.moov.UpdateDurations(), 0);
  EXPECT_EQ(none.moov.Header()->duration32, 0u);
}

TEST(Descriptors, InitialObjectDescriptorBytes) {
  CMP4ObjectDescriptorAtom fresh;
  const Bytes b = WriteBox(fresh);
  // Skips the 12 bytes of header and version. After tag 0x10 and length 7 comes 00 4F: descriptor
  // id 1 in ten bits, two clear flags and four reserved bits set. Five profile levels at FF
  // follow.
  EXPECT_EQ(Bytes(b.begin() + 12, b.end()), (Bytes{0x10, 0x07, 0x00, 0x4F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  CMP4ObjectDescriptorAtom iods;
  for (uint32_t id : {3u, 1u, 2u}) iods.AddTrackId(id);
  const Bytes w = WriteBox(iods);
  // A track adds 6 bytes, a tag, a length and a 4-byte id, so the length byte goes from 7 to 7 + 3
  // * 6 = 25. The ids were added as 3, 1, 2 and are written in ascending order.
  ASSERT_EQ(w.size(), 12u + 9 + 18);
  EXPECT_EQ(w[13], 25);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(w[21 + 6 * i], 0x0E);
    EXPECT_EQ(w[26 + 6 * i], i + 1);
  }
  int r = 0;
  auto back = ReadBox<CMP4ObjectDescriptorAtom>(w, &r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(back->profileLevels[2], 0xFF);
  // The list stops at 20 tracks, so its length stays in one byte.
  CMP4ObjectDescriptorAtom full;
  for (uint32_t id = 1; id <= 20; ++id) EXPECT_TRUE(full.AddTrackId(id));
  EXPECT_FALSE(full.AddTrackId(21));
  // 7 + 20 * 6 = 127 is the most a length byte holds with its top bit clear; track 21 would make
  // it 133.
  EXPECT_EQ(WriteBox(full)[13], 127);
}

TEST(Descriptors, ObjectDescriptorUpdates) {
  auto od = std::make_unique<mp4::descriptor::FileFormatOD>();
  od->objectDescriptorId = 1;
  auto ref = std::make_unique<mp4::descriptor::ESIDRef>();
  ref->referenceIndex = 1;
  // Ownership moves into the descriptor, so ref is empty after this line; a null pointer is
  // refused.
  ASSERT_TRUE(od->AddESIDRef(std::move(ref)));
  EXPECT_FALSE(od->AddESIDRef(nullptr));
  uint8_t buf[300] = {};
  SPL::BitstreamWriter w;
  w.Init(buf, sizeof buf);
  ASSERT_TRUE(od->Write(w));
  // 00 5F holds id 1 in ten bits, a clear URL flag and five set bits. The reference follows as tag
  // 0x0F, length 2 and index 1.
  const Bytes odBytes = {0x11, 0x06, 0x00, 0x5F, 0x0F, 0x02, 0x00, 0x01};
  EXPECT_EQ(Bytes(buf, buf + w.GetPosition()), odBytes);

  mp4::descriptor::ObjectDescriptorUpdate update;
  ASSERT_TRUE(update.AddDescriptor(std::move(od)));
  EXPECT_FALSE(update.AddDescriptor(nullptr));
  w.Init(buf, sizeof buf);
  ASSERT_TRUE(update.Write(w));
  EXPECT_EQ(Bytes(buf, buf + w.GetPosition()), Cat({{0x01, 0x08}, odBytes}));

  // A payload of 128 bytes and more takes the expandable length.
  mp4::descriptor::ObjectDescriptorUpdate big;
  auto many = std::make_unique<mp4::descriptor::FileFormatOD>();
  // 40 references of 4 bytes and the 2 bytes of id and flags make 162, written as 80 80 81 22 with
  // seven bits per byte: 1 * 128 + 34. The outer payload adds a tag and a 4-byte length: 167.
  for (int i = 0; i < 40; ++i) many->AddESIDRef(std::make_unique<mp4::descriptor::ESIDRef>());
  big.AddDescriptor(std::move(many));
  w.Init(buf, sizeof buf);
  ASSERT_TRUE(big.Write(w));
  EXPECT_EQ(Bytes(buf, buf + 10), (Bytes{0x01, 0x80, 0x80, 0x81, 0x27, 0x11, 0x80, 0x80, 0x81, 0x22}));  // 167, 162
  EXPECT_EQ(w.GetPosition(), 1u + 4 + 1 + 4 + 162);

  // Parsing: tag 1 with an object descriptor holding one ES descriptor.
  const Bytes parsed = {0x01, 0x0A, 0x01, 0x08, 0x00, 0x5F, 0x03, 0x03, 0x00, 0x05, 0x00, 0xAA};
  mp4::descriptor::ObjectDescriptorUpdate in;
  uint32_t consumed = 0;
  ASSERT_TRUE(in.Parse(parsed.data(), uint32_t(parsed.size()), &consumed));
  // The whole update is consumed, 2 + 10 bytes. The AA that ends the inner descriptor is too short
  // to be a descriptor itself, and parsing succeeds all the same.
  EXPECT_EQ(consumed, 12u);
  EXPECT_EQ(in.GetCount(), 1);
  ASSERT_NE(in.GetDescriptor(0), nullptr);
  EXPECT_EQ(in.GetDescriptor(1), nullptr);
  const Bytes three = {0x03, 0x08, 0, 0};
  EXPECT_FALSE(mp4::descriptor::ObjectDescriptorUpdate().Parse(three.data(), 4, &consumed));
  EXPECT_FALSE(mp4::descriptor::ObjectDescriptorUpdate().Parse(parsed.data(), 3, &consumed));
}

TEST(Descriptors, MetaWithXmlIsRecognised) {
  // The text contains mvhd, so a reader that looked for box names in the payload would find one
  // that isn't a box.
  const std::string xml = "<?xml version=\"1.0\"?><a><mvhd/></a>";
  Bytes xmlBox = Cat({{0, 0, 0, uint8_t(12 + xml.size()), 'x', 'm', 'l', ' ', 0, 0, 0, 0}, Bytes(xml.begin(), xml.end())});
  // 33 bytes: the 32 fixed ones and a single zero for an empty name. A 32-byte hdlr would be
  // refused as malformed.
  const Bytes h = {0, 0, 0, 33, 'h', 'd', 'l', 'r', 0, 0, 0, 0, 0, 0, 0, 0, 'm', 'd', 'i', 'r',
                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes metaBody = Cat({{0, 0, 0, 0}, h, xmlBox});
  // The text has 35 bytes, which makes the xml box 47 and meta 92. Their sizes are written in one
  // byte, so a text that takes either past 255 breaks the fixture.
  const Bytes meta = Cat({{0, 0, 0, uint8_t(8 + metaBody.size()), 'm', 'e', 't', 'a'}, metaBody});
  CMP4MovieHeaderAtom mvhd;
  const Bytes body = Cat({WriteBox(mvhd), meta});
  const Bytes moov = Cat({{0, 0, uint8_t((8 + body.size()) >> 8), uint8_t(8 + body.size()), 'm', 'o', 'o', 'v'}, body});
  int r = 0;
  auto read = ReadBox<CMP4MovieAtom>(moov, &r);
  ASSERT_EQ(r, 0);
  auto* m = read->Child<CMP4MetaAtom>(T("meta"));
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->Child<CMP4HandlerReferenceAtom>(T("hdlr")), nullptr);
  auto* x = m->Child<CMP4XMLAtom>(T("xml "));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(std::string(x->text.begin(), x->text.end()), xml);
  // Writing the tree that was read must give the same bytes, so the handler and the text have to
  // survive unchanged.
  EXPECT_EQ(WriteBox(*read), moov);
}

}  // namespace
