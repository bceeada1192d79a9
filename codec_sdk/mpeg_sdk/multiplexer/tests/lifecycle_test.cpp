// Object life: New, the output attach calls, the argument checks of the add calls, Done and
// Free, and the record-file reader and record fifo sizes of the inputs.
#include <filesystem>

#include "input_streams.h"
#include "scan_test_support.h"
#include "stream_setup.h"

using namespace mux_test;

namespace {

TEST(MuxLifecycle, NewRefusesUnfilledAndBrokenRecords) {
  mpeg_m_settings s = preset(2);
  s.programStreamType = 7;
  // The counter is reset just before the call, so it shows only what New itself allocates.
  svc().allocations = 0;
  EXPECT_EQ(mpegOutMuxNew(lookup, &s), nullptr);
  EXPECT_EQ(svc().allocations, 0) << "type 7 is refused before any allocation";
  EXPECT_EQ(mpegOutMuxNew(lookup, nullptr), nullptr);
  s = preset(2);
  s.muxPulldownFlag = 9;
  svc().clear();
  // live is reset too, so a 0 after the refusal means New gave back whatever it had taken before
  // it failed.
  svc().live = 0;
  EXPECT_EQ(mpegOutMuxNew(lookup, &s), nullptr);
  EXPECT_TRUE(svc().has_error("M058:"));
  EXPECT_EQ(svc().live, 0);
  // Format rules are warnings: New accepts them.
  s = preset(0x1000);
  s.videoBufferSize = 40;
  mpeg_mux* m = mpegOutMuxNew(lookup, &s);
  ASSERT_NE(m, nullptr);
  mpegOutMuxFree(m);
}

TEST(MuxLifecycle, NewCopiesTheFieldsOfTheStreamKind) {
  mpeg_m_settings t = preset(5);
  t.packetsPerPack = 1;
  // Both fields are set to nonzero values so that the test can tell a field that is kept for
  // transport streams from one that is cleared.
  t.extraPadding = 3;
  t.writeEndCodes = 1;
  mpeg_mux* m = mpegOutMuxNew(lookup, &t);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->shared.transport, 1);
  EXPECT_EQ(m->shared.settings.extraPadding, 3);
  EXPECT_EQ(m->shared.settings.writeEndCodes, 0) << "transport streams clear the program stream fields";
  mpegOutMuxFree(m);
  mpeg_m_settings svcd = preset(0x1001);
  m = mpegOutMuxNew(lookup, &svcd);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->shared.transport, 0);
  EXPECT_EQ(m->shared.settings.muxSVCDScanOffsets, 1);
  mpegOutMuxFree(m);
  svcd.userMuxRate = 0;  // scan offsets only with a mux rate in 1..6972
  m = mpegOutMuxNew(lookup, &svcd);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->shared.settings.muxSVCDScanOffsets, 0);
  mpegOutMuxFree(m);
}

TEST(MuxLifecycle, OutputAttachAndDone) {
  zandu_test::TempDir dir;
  const mpeg_m_settings s = preset(2);
  mpeg_mux* m = mpegOutMuxNew(lookup, &s);
  ASSERT_NE(m, nullptr);
  svc().clear();
  // Each of these five calls must log exactly one message, because the checks below pick messages
  // by position: errors[2] belongs to InitFileBS, errors[3] to InitStream and errors[4] to the
  // path in a directory that does not exist.
  EXPECT_EQ(mpegOutMuxInitFile(m, nullptr, nullptr), 16);
  EXPECT_EQ(mpegOutMuxInitFile(m, nullptr, ""), 16);
  EXPECT_EQ(mpegOutMuxInitFileBS(m, nullptr, nullptr), 16);
  EXPECT_EQ(mpegOutMuxInitStream(m, nullptr, nullptr), 16);
  EXPECT_EQ(mpegOutMuxInitFile(m, nullptr, (dir.path() + "/missing/out.mpg").c_str()), 16);
  ASSERT_EQ(svc().errors.size(), 5u);
  EXPECT_EQ(svc().errors[2], "M004:An output filename must be specified");
  EXPECT_EQ(svc().errors[3], "M015:An output stream must be specified");
  EXPECT_EQ(svc().errors[4], "M014:Unable to open program file");
  mpegOutMuxFree(m);

  // InitFile opens its own file and Done closes it.
  m = mpegOutMuxNew(lookup, &s);
  const std::string out = dir.file("out.mpg");
  ASSERT_EQ(mpegOutMuxInitFile(m, nullptr, out.c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(mpegOutMuxDone(m, 0), 0);
  EXPECT_EQ(m->out, nullptr);
  EXPECT_EQ(m->shared.settings.sectorSize, 2048) << "Done keeps the settings";
  mpegOutMuxFree(m);

  // InitFileBS leaves the caller's stream open.
  m = mpegOutMuxNew(lookup, &s);
  bufstream* caller = open_bufstream_write_file(dir.file("caller.mpg").c_str(), 4096, nullptr);
  ASSERT_EQ(mpegOutMuxInitFileBS(m, nullptr, caller), 0);
  EXPECT_EQ(mpegOutMuxDone(m, 0), 0);
  EXPECT_NE(caller->state, nullptr);
  uint8_t byte = 0x47;
  // A write that still succeeds after Done shows the stream is usable, beyond its state pointer
  // being set. Closing it stays with the caller, here before the multiplexer is freed.
  EXPECT_EQ(caller->copy_bytes(caller, &byte, 1), 1u);
  close_bufstream(&caller, 0);
  mpegOutMuxFree(m);
  mpegOutMuxFree(nullptr);

  EXPECT_EQ(mpegOutMuxInitFile(nullptr, nullptr, "x"), 16);
  EXPECT_EQ(mpegOutMuxAddFile(nullptr, nullptr, "x", 0), 16);
  EXPECT_EQ(mpegOutMuxDone(nullptr, 0), 16);
  EXPECT_EQ(mpegOutMux(nullptr), 16);
}

TEST(MuxLifecycle, AddArgumentChecks) {
  mux_fixture f(2);
  stream_settings s{};
  s.flags = MPGMUX_STREAM_VIDEO;
  svc().clear();
  EXPECT_EQ(mpegOutMuxAddFile(f.mux, nullptr, "x", 0), 16);
  EXPECT_EQ(mpegOutMuxAddFile(f.mux, &s, "", 0), 16);
  // A null stream gets the same filename message as an empty name, so errors[1] and errors[2] are
  // equal.
  EXPECT_EQ(mpegOutMuxAddFileBS(f.mux, &s, nullptr, nullptr, 0), 16);
  EXPECT_EQ(mpegOutMuxAddStream(f.mux, &s, nullptr), 16);
  ASSERT_EQ(svc().errors.size(), 4u);
  EXPECT_EQ(svc().errors[0], "Invalid stream_settings parameter");
  EXPECT_EQ(svc().errors[1], "Invalid input filename parameter");
  EXPECT_EQ(svc().errors[2], "Invalid input filename parameter");
  EXPECT_EQ(svc().errors[3], "Invalid input stream parameter");
  svc().clear();
  // All four adds were refused, so the multiplexer still has no input and the run stops with M003.
  EXPECT_EQ(mpegOutMux(f.mux), 16);
  EXPECT_TRUE(svc().has_error("M003:No input filenames were specified"));
}

TEST(MuxInputs, RecordFileReader) {
  zandu_test::TempDir dir;
  // A unit is eight bytes, then a big-endian 16-bit length that counts its own two bytes, then the
  // data. The first length is 5, for two length bytes and "abc"; the second is 4, for two and
  // "de".
  const std::vector<uint8_t> units = {0, 0, 0, 0, 0, 0, 0, 1, 0, 5, 'a', 'b', 'c',
                                      0, 0, 0, 0, 0, 0, 0, 2, 0, 4, 'd', 'e'};
  const std::string file = dir.file("units");
  ASSERT_TRUE(zandu_test::write_file(file, units));
  bufstream* r = open_record_file_reader(file.c_str());
  ASSERT_NE(r, nullptr);
  // The reader hands out the length field with the data but not the eight bytes before it, so 5
  // bytes are available and 'a' is at index 2.
  EXPECT_EQ(r->bytes_available(r), 5u);
  EXPECT_EQ(r->chunk_size(r), 65536u);
  // One byte more than the chunk size can never be served in one piece, so the request returns
  // null.
  EXPECT_EQ(r->request(r, 65537), nullptr);
  const uint8_t* p = r->request(r, 5);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[2], 'a');
  EXPECT_EQ(r->confirm(r, 5), 5u);
  uint8_t b[4];
  EXPECT_EQ(r->copy_bytes(r, b, 4), 4u) << "the next unit is loaded";
  EXPECT_EQ(b[2], 'd');
  EXPECT_EQ(r->copy_bytes(r, b, 1), 0u) << "no unit behind the last";
  r->free(r);
  EXPECT_EQ(open_record_file_reader(dir.file("missing").c_str()), nullptr);
  const std::string bad = dir.file("bad");
  // The length field here is 1, less than the two bytes it occupies. The refusal comes from the
  // open call, so the first unit is checked there and not at the first read.
  ASSERT_TRUE(zandu_test::write_file(bad, std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(open_record_file_reader(bad.c_str()), nullptr) << "a unit length below 2 is refused";
}

TEST(MuxInputs, RecordFifoSizes) {
  EXPECT_EQ(mux_record_fifo_size(MUX_INPUT_AUDIO, 0), 262144u);
  EXPECT_EQ(mux_record_fifo_size(MUX_INPUT_AUDIO, -5), 262144u) << "a negative fifo size counts as 0";
  // 3200 / 32 * 24 is 2,400. The sizes passed in this test are exact multiples of their divisors,
  // so it does not pin down how a remainder is rounded.
  EXPECT_EQ(mux_record_fifo_size(MUX_INPUT_AUDIO, 3200), 3200u / 32 * 24);
  EXPECT_EQ(mux_record_fifo_size(MUX_INPUT_VIDEO, 0), 32768u);
  // 540,000 / 54 is 10,000 records' worth, times 80 gives 800,000.
  EXPECT_EQ(mux_record_fifo_size(MUX_INPUT_VIDEO, 540000), 540000u / 54 * 80);
  EXPECT_EQ(mux_record_fifo_size(MUX_INPUT_OTHER, 0), 32768u);
  EXPECT_EQ(mux_record_fifo_size(MUX_INPUT_OTHER, 800), 800u / 8 * 24);
}

}  // namespace

namespace {

// The DVD navigation ids of mpegOutMuxAuxinfo keep their values for the navigation packs; a
// record of the wrong size or without its bytes changes nothing.
TEST(MuxLifecycle, AuxinfoDvdNavigationIds) {
  mpeg_m_settings s = preset(0x1010);
  mpeg_mux* m = mpegOutMuxNew(lookup, &s);
  ASSERT_NE(m, nullptr);
  // The first word becomes vob_id and the second vob_start_sector, which is also the return value;
  // a refused record returns 0.
  int32_t vob[2] = {3, 12345};
  EXPECT_EQ(mpegOutMuxAuxinfo(m, 0, 0xE0001, vob, sizeof vob), 12345);
  EXPECT_EQ(m->vob_id, 3);
  EXPECT_EQ(m->vob_start_sector, 12345);
  EXPECT_EQ(mpegOutMuxAuxinfo(m, 0, 0xE0001, nullptr, 8), 0);
  int32_t other[2] = {4, 999};
  EXPECT_EQ(mpegOutMuxAuxinfo(m, 0, 0xE0001, other, 4), 0) << "a record of one word";
  EXPECT_EQ(m->vob_start_sector, 12345);

  std::vector<uint8_t> bytes(694);
  // Stepping by 7 repeats only after 256 bytes, so a copy shifted by a few bytes would fail the
  // comparison below.
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k * 7);
  mux_nav_template t{5, 694, bytes.data()};
  EXPECT_EQ(mpegOutMuxAuxinfo(m, 0, 0xE0010, &t, 12), 0) << "the 32-bit size of a record that holds a pointer";
  EXPECT_EQ(m->nav_template_present, 0);
  // Two bytes short of 694: the record's size is right here, so it is the template length inside
  // it that gets it refused.
  mux_nav_template short_one{5, 692, bytes.data()};
  EXPECT_EQ(mpegOutMuxAuxinfo(m, 0, 0xE0010, &short_one, sizeof short_one), 0);
  EXPECT_NE(mpegOutMuxAuxinfo(m, 0, 0xE0010, &t, sizeof t), 0);
  EXPECT_EQ(m->nav_template_present, 1);
  EXPECT_EQ(m->nav_template_value, 5);
  EXPECT_EQ(std::memcmp(m->nav_template, bytes.data(), 694), 0);
  EXPECT_EQ(mpegOutMuxAuxinfo(m, 25, 0xE0040, nullptr, 0), 0) << "no navigation cell fifo";
  mpegOutMuxFree(m);
}

}  // namespace
