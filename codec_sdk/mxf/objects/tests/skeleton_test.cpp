// Whole files assembled from the objects alone, read back by an independent KLV walker and by
// the peers: an OP1a file of MPEG-2 video with two AES3 tracks and timecode, and a P2 OP-Atom
// DV file.
#include <gtest/gtest.h>

#include <cstring>

#include "mxf/edit_unit.h"
#include "mxf/partitions.h"
#include "mxf_test_util.h"
#include "zandu_test/klv_walk.h"
#include "zandu_test/peers.h"

using namespace QRT_MXF;
using mxf_test::profile;

namespace {

// Splits an MPEG-2 elementary stream into coded frames: each starts at the sequence or GOP
// header that precedes its picture header, or at the picture header itself.
std::vector<std::vector<uint8_t>> split_frames(const std::vector<uint8_t>& es) {
  std::vector<size_t> starts;
  // Offset of the first sequence or GOP header seen since the last picture header; SIZE_MAX means
  // there is none. Bytes ahead of the first recorded start belong to no frame.
  size_t pending = SIZE_MAX;
  // The bound is written as i + 3 < size, not i < size - 3, so a stream shorter than four bytes
  // skips the loop instead of wrapping around.
  for (size_t i = 0; i + 3 < es.size(); ++i) {
    if (es[i] || es[i + 1] || es[i + 2] != 1) continue;
    const uint8_t code = es[i + 3];
    // Only the first header counts, so a sequence header followed by a GOP header stays with one
    // frame: B3 at 0, B8 at 22 and a picture at 30 give a start of 0.
    if ((code == 0xB3 || code == 0xB8) && pending == SIZE_MAX) pending = i;
    if (code == 0x00) {
      starts.push_back(pending == SIZE_MAX ? i : pending);
      pending = SIZE_MAX;
    }
  }
  std::vector<std::vector<uint8_t>> frames;
  for (size_t k = 0; k < starts.size(); ++k) {
    // The last frame runs to the end of the stream, so trailing bytes such as an end code stay
    // with it.
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : es.size();
    frames.emplace_back(es.begin() + starts[k], es.begin() + end);
  }
  return frames;
}

// Sizes each top-level object, lays them out one after another and writes them.
std::vector<uint8_t> write_all(const std::vector<CKLVObject*>& objects) {
  uint64_t total = 0;
  for (auto* o : objects) {
    // Sizes are worked out again here, so children added after lay_out are counted in the total.
    o->updateSize(1);
    total += o->getTotalSize();
  }
  Stream s;
  EXPECT_EQ(s.InitWriteBuffer(total), 0);
  for (auto* o : objects) EXPECT_EQ(o->write(s), 0) << o->getName();
  // The buffer was sized from the computed sizes. A difference here means that sizing and writing
  // disagree, and then the partition offsets derived from those sizes are wrong too.
  EXPECT_EQ(s.GetWrittenSize(), total);
  return std::vector<uint8_t>(s.GetBuffer(), s.GetBuffer() + s.GetWrittenSize());
}

uint32_t track_number_of(const uint8_t* key) {
  // The last four key bytes read big-endian: 15 01 05 00 gives 0x15010500. The first is widened
  // before its shift because a value of 0x80 or more shifted by 24 does not fit a signed int.
  return static_cast<uint32_t>(key[12]) << 24 | key[13] << 16 | key[14] << 8 | key[15];
}

void expect_walk_clean(const std::vector<uint8_t>& file, uint32_t kag) {
  zandu_test::KlvWalk w = zandu_test::walk_mxf(file, kag);
  for (const auto& e : w.errors) ADD_FAILURE() << e;
  EXPECT_EQ(w.partitions, 3u);
  // Guards against an empty pass: a walk that followed hardly any references would also report no
  // errors.
  EXPECT_GT(w.references, 10u);
}

struct Laid {
  uint64_t body_at = 0, footer_at = 0;
};

// Places header, body and footer one after another and links them by their offsets.
Laid lay_out(CHeaderPartition& header, CBodyPartition& body, CFooterPartition& footer) {
  header.updateSize(1);
  body.updateSize(1);
  // Both offsets come from the sizes just computed: a header of 1000 bytes and a body of 5000 give
  // 1000 and 6000. The footer's own size plays no part, so it may still grow afterwards, but
  // header and body may not.
  Laid at{header.getTotalSize(), header.getTotalSize() + body.getTotalSize()};
  header.setPosition(0);
  body.setPosition(at.body_at);
  footer.setPosition(at.footer_at);
  body.setPreviousPartition(0);
  footer.setPreviousPartition(at.body_at);
  // The casts give the braced list a single element type. The header needs the footer's offset as
  // well, which is why linking waits until the sizes are known.
  for (CBasePartition* p : {static_cast<CBasePartition*>(&header), static_cast<CBasePartition*>(&body),
                            static_cast<CBasePartition*>(&footer)})
    p->setFooterPartition(at.footer_at);
  return at;
}

// Writes the three partitions, walks the result and saves it; the path, or empty on failure.
std::string write_checked(CHeaderPartition& header, CBodyPartition& body, CFooterPartition& footer, uint32_t kag,
                          const std::string& path) {
  auto file = write_all({&header, &body, &footer});
  // The walk reports its failures without stopping the test, so the file is still saved and the
  // peers get to read it.
  expect_walk_clean(file, kag);
  return zandu_test::write_file(path, file) ? path : std::string();
}

class Skeleton : public mxf_test::FixedWorld {};

TEST_F(Skeleton, Op1aMpeg2WithTwoAes3TracksAndTimecode) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  const std::string es_path = dir.file("in.m2v");
  // A GOP length of 1 without B frames makes every picture intra-coded and keeps coded order equal
  // to display order, so the index entries below can share one flag value and need no reordering.
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=1440x1080:rate=30000/1001", "-frames:v", "6",
                                  "-c:v", "mpeg2video", "-g", "1", "-bf", "0", "-q:v", "12", "-pix_fmt", "yuv420p",
                                  "-flags", "+ilme+ildct", "-f", "mpeg2video", es_path})
                  .ok());
  auto frames = split_frames(zandu_test::read_file(es_path));
  ASSERT_EQ(frames.size(), 6u);
  const uint64_t n = frames.size();

  const KLVSettings settings = profile(0);
  const UMID material_umid = make_umid_from_uuid(nullptr, 0), file_umid = make_umid_from_uuid(nullptr, 0);
  CHeaderPartition header(nullptr, settings, material_umid, file_umid);
  CHeaderMetadata* md = header.headerMetadata();
  const uint8_t* picture_key = labelForName("PictureElement");
  uint8_t sound_key[2][16];
  for (int i = 0; i < 2; ++i) {
    std::memcpy(sound_key[i], labelForName("Sound2ChannelsElement"), 16);
    // The two keys differ only in their last byte, which is also the low byte of the track number,
    // so each sound track gets its own number.
    sound_key[i][15] = static_cast<uint8_t>(i);
  }

  // Tracks: timecode 1, picture 2, sound 3 and 4, in both packages.
  struct Stream_ {
    const char* label;
    uint32_t id;
    uint32_t number;
  } streams[] = {{"TimeCode12MData", 1, 0},
                 {"MPEGESFrameWrap", 2, track_number_of(picture_key)},
                 {"SonyAESFrameWrap", 3, track_number_of(sound_key[0])},
                 {"SonyAESFrameWrap", 4, track_number_of(sound_key[1])}};
  // Four streams times two packages; picture (i = 1) in the file package is element 3. Sizing the
  // vector once means no description moves while its address is in use.
  std::vector<TrackDescription> descriptions(8);
  for (int i = 0; i < 4; ++i) {
    for (int pkg = 0; pkg < 2; ++pkg) {
      TrackDescription& d = descriptions[2 * i + pkg];
      d.track_id = streams[i].id;
      // Only the file package's tracks carry the number taken from an essence key; the material
      // package's tracks have 0.
      d.track_number = pkg ? streams[i].number : 0;
      d.edit_rate_num = 30000;
      d.edit_rate_den = 1001;
      d.essence_label.set(labelForName(streams[i].label));
      d.source_package_uid = file_umid;
      // One hour at 30 counts per second is 108000, less two dropped numbers in 54 of the 60
      // minutes: 108000 - 108 = 107892.
      d.start_timecode = 107892;  // 01:00:00;00 in drop-frame counting
      // Timecode has no essence to describe, so only picture and sound in the file package get a
      // descriptor, three in all.
      if (pkg && i > 0) {
        DescriptorRequest r{d.track_id, &d.essence_label, 30000, 1001};
        ASSERT_EQ(md->filePackage()->attachDescriptor(&r, 1, 1), 0);
      }
      ASSERT_EQ((pkg ? md->filePackage() : md->materialPackage())->addTrack(&d), 0);
    }
  }
  for (const char* ec : {"MultipleEC", "MPEGESFrameWrap", "SonyAESFrameWrap"}) header.addEssenceContainer(namedLabel(ec));
  header.setEditRate(30000, 1001);
  header.setDuration(n);
  CMultipleDescriptor* multi = md->filePackage()->multipleDescriptor();
  ASSERT_NE(multi, nullptr);
  multi->setFrameLayout(1);
  multi->mpegVideo()->setPictureSize(1440, 1080);
  multi->mpegVideo()->setChromaFormat(1);
  multi->setBitRate(25000000, 1);
  // The loop runs over the sound track ids. The cast is unchecked and relies on both tracks having
  // been given the AES label above.
  for (int t = 3; t <= 4; ++t) static_cast<CAES3AudioDescriptor*>(multi->subDescriptor(t))->setAudioFormat(1, 16);

  // Body: one edit unit per frame; 1602 and 1601 samples alternate (five frames hold 8008).
  CBodyPartition body(nullptr);
  body.setSettings(settings);
  for (const char* ec : {"MultipleEC", "MPEGESFrameWrap", "SonyAESFrameWrap"}) body.addEssenceContainer(namedLabel(ec));
  CFooterPartition footer(nullptr);
  footer.setSettings(settings);
  for (const char* ec : {"MultipleEC", "MPEGESFrameWrap", "SonyAESFrameWrap"}) footer.addEssenceContainer(namedLabel(ec));
  footer.setEditRate(30000, 1001);
  // One set of counters serves all the units, so it lives outside the loop.
  SystemItemCounters counters;
  uint64_t stream_offset = 0;
  // 48000 * 1001 / 30000 is 1601.6 samples a frame, which comes out whole only after five frames.
  static const int kSamples[5] = {1602, 1601, 1602, 1601, 1602};
  for (uint64_t f = 0; f < n; ++f) {
    auto unit = std::make_unique<CEditUnit>(&body, counters);
    unit->set_edit_rate(30000, 1001);
    if (f == 0) unit->systemItem()->setMark(0);
    unit->add_element(labelForName("PictureData"), frames[f].data(), frames[f].size(), 2);
    for (int ch = 0; ch < 2; ++ch) {
      std::vector<uint8_t> pcm(2 * kSamples[f % 5]);
      for (size_t i = 0; i < pcm.size() / 2; ++i) {
        // A square wave that flips every 24 samples, 1 kHz at 48 kHz. It starts low, and the
        // second track is twice as loud, so the first sample tells which track was decoded: -3000
        // or -6000.
        const auto v = static_cast<int16_t>(3000 * ((i / 24) % 2 ? 1 : -1) * (ch + 1));
        // Samples are stored low byte first.
        pcm[2 * i] = static_cast<uint8_t>(v);
        pcm[2 * i + 1] = static_cast<uint8_t>(v >> 8);
      }
      unit->add_element(labelForName("SoundData"), pcm.data(), pcm.size(), 2);
    }
    IndexEntry e;
    e.flags = 0x80;
    // Offsets count from the first unit, not from the start of the file, and are the running sum
    // of the sizes of the units before this one.
    e.stream_offset = stream_offset;
    e.slice_offset = static_cast<uint32_t>(unit->layout_offset(0));
    footer.addIndexEntry(e);
    // The footer holds a single value for each of these, taken from the first unit, so they must
    // hold for every unit; what varies goes into the index entries.
    if (f == 0) {
      footer.setPictureOffset(static_cast<uint32_t>(unit->system_item_size()));
      footer.setSoundElementSize(static_cast<uint32_t>(unit->sound_element_size(2)));
      footer.setSoundElementCount(2);
    }
    // The size must be settled before it is added to the offset, and both must happen before the
    // move, which leaves unit null.
    unit->updateSize(1);
    stream_offset += unit->getTotalSize();
    body.addChild(std::move(unit));
  }
  footer.setIndexStartPosition(0);
  footer.setIndexDuration(n);

  // Layout: header at 0, body after it, footer last with the random index pack.
  const Laid at = lay_out(header, body, footer);
  auto rip = std::make_unique<CRandomIndexPack>(labelForName("RandomIndexPack"), &footer);
  rip->addEntry(0, 0);
  rip->addEntry(2, at.body_at);
  rip->addEntry(0, at.footer_at);
  footer.addChild(std::move(rip));

  const std::string path = write_checked(header, body, footer, 512, dir.file("op1a.mxf"));
  ASSERT_FALSE(path.empty());

  auto streams_found = zandu_test::probe_streams(path);
  // One picture and two sound streams; the timecode track shows up as a format tag instead.
  ASSERT_EQ(streams_found.size(), 3u);
  EXPECT_EQ(streams_found[0]["codec_name"], "mpeg2video");
  EXPECT_EQ(streams_found[0]["width"], "1440");
  for (int a = 1; a <= 2; ++a) {
    EXPECT_EQ(streams_found[a]["codec_name"], "pcm_s16le");
    EXPECT_EQ(streams_found[a]["sample_rate"], "48000");
    EXPECT_EQ(streams_found[a]["channels"], "1");
  }
  int channels = 0, rate = 0;
  auto pcm = zandu_test::decode_pcm16(path, &channels, &rate);
  ASSERT_TRUE(pcm.has_value());
  // The sixth frame starts the cadence again with 1602, for 9610 samples in total.
  EXPECT_EQ(pcm->size(), 1602u + 1601 + 1602 + 1601 + 1602 + 1602);  // every sample of the first track
  EXPECT_EQ((*pcm)[0], -3000);
  EXPECT_EQ(zandu_test::probe_frames(path, "v:0").size(), n);
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err)) << err;
  auto format = zandu_test::probe_format(path);
  EXPECT_EQ(format["format_name"], "mxf");
  EXPECT_EQ(format["TAG:timecode"], "01:00:00;00");
  if (zandu_test::peer_available("mediainfo")) {
    const std::string info = zandu_test::mediainfo(path);
    EXPECT_NE(info.find("OP-1a"), std::string::npos) << info;
  }
}

TEST_F(Skeleton, P2OpAtomDv) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  const std::string dv_path = dir.file("in.dv");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-frames:v", "3", "-c:v",
                                  "dvvideo", "-pix_fmt", "yuv420p", "-aspect", "4:3", "-f", "dv", dv_path})
                  .ok());
  auto dv = zandu_test::read_file(dv_path);
  // Pins the fixed frame size that the index table below depends on.
  ASSERT_EQ(dv.size(), 3u * 144000);
  const uint64_t n = 3;

  const KLVSettings settings = profile(3, 1);
  const UMID material_umid = make_umid(5, 13, 2), file_umid = make_umid(5, 3, 2);
  CHeaderPartition header(nullptr, settings, material_umid, file_umid);
  CHeaderMetadata* md = header.headerMetadata();
  const uint8_t* dv_key = labelForName("DVElement");

  // A throwaway descriptor that yields the container label for this DV kind, needed by the tracks
  // before the real descriptor exists. The real one gets the same setDVKind arguments later, so
  // the labels agree.
  CDCIPictureDescriptor probe_label(nullptr);
  ASSERT_EQ(probe_label.setDVKind(1, 0x25), 0);
  std::vector<TrackDescription> d(2);
  for (int pkg = 0; pkg < 2; ++pkg) {
    d[pkg].track_id = 2;
    d[pkg].track_number = pkg ? track_number_of(dv_key) : 0;
    d[pkg].edit_rate_num = 25;
    d[pkg].edit_rate_den = 1;
    d[pkg].essence_label = probe_label.essenceContainer();
    d[pkg].source_package_uid = file_umid;
    ASSERT_EQ((pkg ? md->filePackage() : md->materialPackage())->addTrack(&d[pkg]), 0);
  }
  DescriptorRequest r{2, &d[1].essence_label, 25, 1};
  ASSERT_EQ(md->filePackage()->attachDescriptor(&r, 0, 0), 0);
  // With a single essence track the descriptor is looked up directly under the file package, not
  // below a multiple descriptor as in the OP1a test.
  auto* cdci = static_cast<CDCIPictureDescriptor*>(md->findPath("FilePackageSet.CDCIPictureDescriptor"));
  ASSERT_NE(cdci, nullptr);
  cdci->frame_layout = 1;
  cdci->stored_width = 720;
  // Height of one field, half of 576; setVideoLines accordingly takes two line numbers.
  cdci->stored_height = 288;
  cdci->aspect_num = 4, cdci->aspect_den = 3;
  cdci->h_subsampling = 2, cdci->v_subsampling = 2;
  cdci->setVideoLines(23, 335);
  ASSERT_EQ(cdci->setDVKind(1, 0x25), 0);
  cdci->container_duration = n;
  header.addEssenceContainer(cdci->essenceContainer());
  header.setEditRate(25, 1);
  header.setDuration(n);

  CBodyPartition body(nullptr);
  body.setSettings(settings);
  body.addEssenceContainer(cdci->essenceContainer());
  // All three frames, 432000 bytes, go into one element placed straight in the body, with no edit
  // units or system items.
  auto* element = body.make<CDataItem>(dv_key, &body, dv.data(), dv.size());
  element->setLengthSize(8);  // clip-wrapped essence

  CFooterPartition footer(nullptr);
  footer.setSettings(settings);
  footer.addEssenceContainer(cdci->essenceContainer());
  footer.setEditRate(25, 1);
  footer.setIndexDuration(n);
  // Every frame has the same size, so no index entries are added: frame k starts k * 144000 bytes
  // into the essence, frame 2 at 288000.
  footer.indexTable()->setEditUnitByteCount(144000);

  lay_out(header, body, footer);
  const std::string path = write_checked(header, body, footer, 1, dir.file("p2.mxf"));
  ASSERT_FALSE(path.empty());

  auto found = zandu_test::probe_streams(path);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["codec_name"], "dvvideo");
  EXPECT_EQ(zandu_test::probe_frames(path, "v:0").size(), n);
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err)) << err;
  // This peer is optional: without it the check is left out and the rest of the test still counts.
  if (zandu_test::peer_available("mediainfo")) {
    const std::string info = zandu_test::mediainfo(path);
    EXPECT_NE(info.find("OP-Atom"), std::string::npos) << info;
  }
}

}  // namespace
