// The exported interface: argument checks and their messages, parsers, seeking, sleep and
// wake, caller reads and file growth.
#include <cstdio>
#include <functional>

#include "demux_harness.h"
#include "stream_builder.h"

using namespace dmx_test;

namespace {

// Drives the exported functions on a small synthetic transport stream with one program, video as
// stream 0 and audio as stream 1. Forty PES of each are written, with video sizes growing by one
// byte, so lost, repeated or swapped data shows up in the byte comparison. The usual path is to
// open, create a parser, add a stream with an output, then push until the result is no longer
// positive. Input comes from a named file, from read and seek callbacks, or from file callbacks,
// and the results must be the same for all three.
Bytes sample_ts(int pes_count = 40) {
  TsWriter w;
  w.psi(0, pat({{1, 0x1000}}));
  w.psi(0x1000, pmt(1, 0x100, {{2, 0x100, {}}, {3, 0x101, {}}}));
  for (int i = 0; i < pes_count; ++i) {
    w.packets(0x100, pes(0xE0, Bytes(1000 + size_t(i), uint8_t(i)), 3600 * i), true);
    w.packets(0x101, pes(0xC0, Bytes(300, uint8_t(0x80 + i)), 3600 * i), true);
  }
  return w.out;
}

// Member order matters: the path is built from the directory, and the demuxer is destroyed first,
// so the file is closed before its directory goes away.
struct OpenTs {
  zandu_test::TempDir dir;
  std::string path = dir.file("in.ts");
  Demuxer dm;
  explicit OpenTs(const mpgdmux_settings& s = {}) : dm(s) {
    zandu_test::write_file(path, sample_ts());
    EXPECT_EQ(mpegDemuxOpen(dm.d, 0, path.c_str()), 0) << dm.last_error();
  }
};

// The demuxer here never has a file open. The rows with a null structure still get the message
// about the structure, which fixes the order of the checks: parameter first, open state second.
TEST(Interface, MessagesOfClosedAndOpenObjects) {
  Demuxer dm;
  file_info_struct fi{};
  program_info_struct pi{};
  stream_info_struct si{};
  mpgdmux_parser_settings ps{};
  mpgdmux_index_entry e{};
  // The result column differs because a parser number or an entry count of 0 is how those two
  // functions report failure, while the others return 1.
  struct Row { const char* message; std::function<int()> call; int result; } rows[] = {
      {"Invalid filename parameter", [&] { return mpegDemuxOpen(dm.d, 0, ""); }, 1},
      {"Invalid filename parameter", [&] { return mpegDemuxOpenW(dm.d, 0, u""); }, 1},
      {"Invalid file_info_struct paramater", [&] { return mpegDemuxGetFileInfo(dm.d, nullptr); }, 1},
      {"A file is not open", [&] { return mpegDemuxGetFileInfo(dm.d, &fi); }, 1},
      {"Invalid program_info_struct paramater", [&] { return mpegDemuxGetProgramInfo(dm.d, nullptr, 0); }, 1},
      {"A file is not open", [&] { return mpegDemuxGetProgramInfo(dm.d, &pi, 0); }, 1},
      {"Invalid stream_info_struct paramater", [&] { return mpegDemuxGetStreamInfo(dm.d, nullptr, 0, 0); }, 1},
      {"A file is not open", [&] { return mpegDemuxGetStreamInfo(dm.d, &si, 0, 0); }, 1},
      {"A file is not open", [&] { return mpegDemuxNewParser(dm.d, &ps); }, 0},
      {"A file is not open", [&] { return mpegDemuxSeek(dm.d, 1, 0, 0); }, 1},
      {"A file is not open", [&] { return mpegDemuxPush(dm.d, 1); }, 1},
      {"A file is not open", [&] { return mpegDemuxCreateIndex(dm.d, 0); }, 1},
      {"A file is not open", [&] { return int(mpegDemuxGetIndexCount(dm.d, 0, 0)); }, 0},
      {"A file is not open", [&] { return mpegDemuxGetIndexEntry(dm.d, 0, 0, &e, 0); }, 1},
      {"Unable to get the file size of file /nonexistent/x.ts", [&] { return mpegDemuxOpen(dm.d, 0, "/nonexistent/x.ts"); }, 1},
  };
  for (auto& r : rows) {
    // Clearing before each call lets the size check prove that a failing call prints exactly one
    // message, neither none nor two.
    dm.services.errors.clear();
    EXPECT_EQ(r.call(), r.result) << r.message;
    ASSERT_EQ(dm.services.errors.size(), 1u) << r.message;
    EXPECT_EQ(dm.services.errors[0], r.message);
  }
  // These two lengths sit on either side of the limit. With 32,767 characters the length check
  // passes and the open fails later for another reason; with 32,768 it is refused for its length.
  std::string longest(32767, 'a'), too_long(32768, 'a');
  dm.services.errors.clear();
  EXPECT_EQ(mpegDemuxOpen(dm.d, 0, too_long.c_str()), 1);
  EXPECT_EQ(dm.last_error(), "Unable to handle filename length");
  EXPECT_EQ(mpegDemuxOpen(dm.d, 0, longest.c_str()), 1);
  EXPECT_NE(dm.last_error(), "Unable to handle filename length");
  std::u16string wlong(32768, u'a');
  EXPECT_EQ(mpegDemuxOpenW(dm.d, 0, wlong.c_str()), 1);
  EXPECT_EQ(dm.last_error(), "Unable to handle filename length");
  // Null objects fail without a message.
  EXPECT_EQ(mpegDemuxOpen(nullptr, 0, "x"), 1);
  EXPECT_EQ(mpegDemuxNewParser(nullptr, &ps), 0);
  mpegDemuxClose(nullptr);
  mpegDemuxFree(nullptr);
}

// Without settings no object is made, yet the message still reaches the caller's printer. A lookup
// that finds no service at all is acceptable: the object is created and its failures are silent.
TEST(Interface, NewWithoutSettingsOrServices) {
  Services s;
  EXPECT_EQ(mpegDemuxNew(lookup, &s, nullptr), nullptr);
  ASSERT_EQ(s.errors.size(), 1u);
  EXPECT_EQ(s.errors[0], "Invalid settings parameter");
  mpgdmux_settings set{};
  mpgdmux* d = mpegDemuxNew([](void*, const char*) -> void* { return nullptr; }, nullptr, &set);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(mpegDemuxOpen(d, 0, "/nonexistent"), 1);  // silent printers
  mpegDemuxFree(d);
}

TEST(Interface, RangesParsersAndSeeking) {
  OpenTs o;
  Demuxer& dm = o.dm;
  program_info_struct pi{};
  stream_info_struct si{};
  EXPECT_EQ(mpegDemuxGetProgramInfo(dm.d, &pi, 1), 1);
  // The upper bound in this message is the count. With one program only number 0 is valid, and
  // with two streams only 0 and 1.
  EXPECT_EQ(dm.last_error(), "Invalid program number 1, range is 0 .. 1");
  EXPECT_EQ(mpegDemuxGetStreamInfo(dm.d, &si, 0, 2), 1);
  EXPECT_EQ(dm.last_error(), "Invalid stream number 2, range is 0 .. 2");
  EXPECT_EQ(mpegDemuxOpen(dm.d, 0, o.path.c_str()), 1);
  EXPECT_EQ(dm.last_error(), "A file is already open");
  EXPECT_EQ(mpegDemuxNewParser(dm.d, nullptr), 0);
  EXPECT_EQ(dm.last_error(), "Invalid mpgdmux_parser_settings parameter");

  mpgdmux_parser_settings ps{};
  ps.buffer_size = 8192;
  std::vector<int> numbers;
  // Parser numbers start at 1 because 0 means failure, so the 64 slots are numbered 1 to 64.
  for (int i = 0; i < 64; ++i) numbers.push_back(mpegDemuxNewParser(dm.d, &ps));
  EXPECT_EQ(numbers.front(), 1);
  EXPECT_EQ(numbers.back(), 64);
  EXPECT_EQ(mpegDemuxNewParser(dm.d, &ps), 0);
  EXPECT_EQ(dm.last_error(), "The maximum (64) number or parsers have been created");
  mpegDemuxFreeParser(dm.d, 5);
  // The number of a freed parser is handed out again, so a caller must not use a number after
  // freeing it.
  EXPECT_EQ(mpegDemuxNewParser(dm.d, &ps), 5);
  for (int i = 1; i <= 64; ++i) mpegDemuxFreeParser(dm.d, i);
  // Freeing has no return value; a second free of the same number shows itself through the message
  // alone.
  mpegDemuxFreeParser(dm.d, 3);
  EXPECT_EQ(dm.last_error(), "Invalid parser number");

  int parser = mpegDemuxNewParser(dm.d, &ps);
  ASSERT_EQ(parser, 1);
  PushOutput out;
  mpgdmux_stream_settings ss{1, 0, &out.bs};
  // Each row breaks one field and leaves the others valid, so the message can come from that field
  // only.
  struct Row { const char* message; mpgdmux_stream_settings s; } rows[] = {
      {"Invalid program number, range is 0 .. 1", {1, 0, &out.bs}},
      {"Invalid stream number, range is 0 .. 2", {0, 2, &out.bs}},
      {"Invalid output bufstream field", {0, 0, nullptr}},
  };
  for (auto& r : rows) {
    EXPECT_EQ(mpegDemuxAddStream(dm.d, parser, &r.s), 1);
    EXPECT_EQ(dm.last_error(), r.message);
  }
  EXPECT_EQ(mpegDemuxAddStream(dm.d, parser, nullptr), 1);
  EXPECT_EQ(dm.last_error(), "Invalid mpgdmux_stream_settings parameter");
  // The settings passed here still name program 1, which does not exist. That the parser number is
  // complained of shows that it is checked first.
  EXPECT_EQ(mpegDemuxAddStream(dm.d, 9, &ss), 1);
  EXPECT_EQ(dm.last_error(), "Invalid parser number");
  uint64_t size = zandu_test::read_file(o.path).size();
  // A position equal to the file size is already refused, since no byte starts there.
  EXPECT_EQ(mpegDemuxSeek(dm.d, parser, uint32_t(size), 0), 1);
  EXPECT_EQ(dm.last_error(), "Invalid file position");

  // Push the video, seek back to the start, push again: the same bytes.
  ss = {0, 0, &out.bs};
  ASSERT_EQ(mpegDemuxAddStream(dm.d, parser, &ss), 0);
  while (mpegDemuxPush(dm.d, parser) > 0) {}
  // Pushing again at the end returns 0 again, so reaching the end is a lasting state and not an
  // error.
  EXPECT_EQ(mpegDemuxPush(dm.d, parser), 0);
  Bytes first = out.got.data;
  EXPECT_EQ(out.got.pts().size(), 40u);
  // The output is emptied before the second run; otherwise the comparison would see both runs
  // joined.
  out.got = Received{};
  EXPECT_EQ(mpegDemuxSeek(dm.d, parser, 0, 0), 0);
  // Sleep and wake on the way.
  for (int i = 0; mpegDemuxPush(dm.d, parser) > 0; ++i)
    if (i == 7) {
      // Sleeping after the eighth push falls in the middle of the stream. The equal bytes below
      // prove that waking resumes at the same place, with nothing lost or read twice.
      EXPECT_EQ(mpegDemuxSleepParser(dm.d, parser), 0);
      EXPECT_EQ(mpegDemuxWakeParser(dm.d, parser), 0);
    }
  EXPECT_TRUE(out.got.data == first);
  EXPECT_EQ(mpegDemuxRemoveStream(dm.d, parser, &ss), 0);
  mpegDemuxClose(dm.d);
  // The parser number was valid until the close. Afterwards the open state is what the push
  // reports.
  EXPECT_EQ(mpegDemuxPush(dm.d, parser), 1);
  EXPECT_EQ(dm.last_error(), "A file is not open");
}

// caller_reads: bytes from the read and seek callbacks; a size of 0 is refused.
struct Memory {
  // Invariant: `at` does not exceed the number of bytes. The seek callback refuses positions
  // beyond the end, and the read callback advances by no more than what is left, so the
  // subtraction there cannot wrap. Shrinking `bytes` below `at` would break this.
  Bytes bytes;
  size_t at = 0;
};

// Settings whose read and seek callbacks serve `mem`.
mpgdmux_settings memory_reads(Memory* mem) {
  // The settings keep a bare pointer to the memory object, so that object must outlive every
  // demuxer made from them.
  mpgdmux_settings s{};
  s.caller_reads = 1;
  s.read_context = mem;
  s.seek_cb = [](void* c, uint32_t lo, uint32_t hi) -> int32_t {
    auto* m = static_cast<Memory*>(c);
    // The position arrives as two 32-bit halves. The high half is widened before the shift,
    // because shifting a 32-bit value by 32 is undefined.
    uint64_t pos = uint64_t(hi) << 32 | lo;
    if (pos > m->bytes.size()) return 1;
    m->at = size_t(pos);
    return 0;
  };
  s.read_cb = [](void* c, uint8_t* b, uint32_t n) -> int32_t {
    auto* m = static_cast<Memory*>(c);
    // A read near the end is shortened to what remains, and one at the end returns 0, which is how
    // the demuxer learns that the input is over for now.
    size_t k = std::min<size_t>(n, m->bytes.size() - m->at);
    memcpy(b, m->bytes.data() + m->at, k);
    m->at += k;
    return int32_t(k);
  };
  return s;
}

TEST(Interface, CallerReadsAndFileGrowth) {
  Memory mem;
  mem.bytes = sample_ts();
  mpgdmux_settings s = memory_reads(&mem);
  // Only the first half is there at opening; the rest arrives later.
  Bytes full = mem.bytes;
  // Dividing before multiplying rounds down to whole packets, so the cut does not split one:
  // 100,000 bytes would give 50,000 / 188 = 265 packets, or 49,820 bytes.
  size_t half = (full.size() / 2 / 188) * 188;
  mem.bytes.resize(half);
  s.known_file_size_low = uint32_t(half);
  Demuxer dm(s);
  // With caller reads there is no file to name, so a null name is accepted.
  ASSERT_EQ(mpegDemuxOpen(dm.d, 0, nullptr), 0) << dm.last_error();
  mpgdmux_parser_settings ps{};
  int parser = mpegDemuxNewParser(dm.d, &ps);
  ASSERT_GT(parser, 0);
  PushOutput out;
  mpgdmux_stream_settings ss{0, 1, &out.bs};
  ASSERT_EQ(mpegDemuxAddStream(dm.d, parser, &ss), 0);
  while (mpegDemuxPush(dm.d, parser) > 0) {}
  size_t before = out.got.pts().size();
  EXPECT_GT(before, 0u);
  // Fewer than 40 time stamps show that the parser really stopped at the known size, which makes
  // the continuation below meaningful.
  EXPECT_LT(before, 40u);
  EXPECT_EQ(mpegDemuxUpdateFilesize(dm.d, parser, 0, 0), 1);
  EXPECT_EQ(dm.last_error(), "Invalid 0 file size");
  mem.bytes = full;
  // The new bytes are put in place before the larger size is announced, so that reads up to that
  // size find data.
  ASSERT_EQ(mpegDemuxUpdateFilesize(dm.d, parser, uint32_t(full.size()), 0), 0);
  while (mpegDemuxPush(dm.d, parser) > 0) {}
  // The same output collects both halves. A total of exactly 40 means that no PES was lost or
  // delivered twice at the join.
  EXPECT_EQ(out.got.pts().size(), 40u);
  file_info_struct fi = dm.file_info();
  EXPECT_EQ(fi.file_size_low, full.size());
}

// caller_reads share one read buffer between parsers: after another parser's reads, a parser
// marked for its first split read reads afresh, so a seek back gives its own bytes again.
TEST(Interface, FirstSplitReadAfterAnotherParsersReads) {
  Memory mem;
  mem.bytes = sample_ts();
  mpgdmux_settings s = memory_reads(&mem);
  s.known_file_size_low = uint32_t(mem.bytes.size());
  Demuxer dm(s);
  ASSERT_EQ(mpegDemuxOpen(dm.d, 0, nullptr), 0) << dm.last_error();
  mpgdmux_parser_settings ps{};
  const int a = mpegDemuxNewParser(dm.d, &ps), b = mpegDemuxNewParser(dm.d, &ps);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  PushOutput first, other, again;
  mpgdmux_stream_settings sa{0, 0, &first.bs}, sb{0, 1, &other.bs};
  ASSERT_EQ(mpegDemuxAddStream(dm.d, a, &sa), 0);
  ASSERT_EQ(mpegDemuxAddStream(dm.d, b, &sb), 0);
  ASSERT_EQ(mpegDemuxSeek(dm.d, a, 0, 0), 0);
  // Four pushes are made here and four again after the seek back, so both outputs cover the same
  // stretch and can be compared whole.
  for (int i = 0; i < 4; ++i) ASSERT_GT(mpegDemuxPush(dm.d, a), 0);
  // The other parser reads from the middle of the input into the shared buffer.
  const uint32_t middle = uint32_t(mem.bytes.size() / 2 / 188 * 188);
  ASSERT_EQ(mpegDemuxSeek(dm.d, b, middle, 0), 0);
  ASSERT_GT(mpegDemuxPush(dm.d, b), 0);
  EXPECT_EQ(mpegDemuxSetFirstSplitRead(dm.d, a, nullptr), 0);
  // The first output is detached and a fresh one attached, so the replayed bytes land apart from
  // the earlier ones.
  ASSERT_EQ(mpegDemuxRemoveStream(dm.d, a, &sa), 0);
  mpgdmux_stream_settings sa2{0, 0, &again.bs};
  ASSERT_EQ(mpegDemuxAddStream(dm.d, a, &sa2), 0);
  ASSERT_EQ(mpegDemuxSeek(dm.d, a, 0, 0), 0);
  for (int i = 0; i < 4; ++i) ASSERT_GT(mpegDemuxPush(dm.d, a), 0);
  EXPECT_EQ(again.got.data, first.got.data);
  EXPECT_EQ(again.got.pts(), first.got.pts());
}

// caller_files: named files opened, read, sought and closed through the callbacks.
struct Files {
  // An entry lives from the open callback to the close callback, so an empty map means that the
  // demuxer holds no file. The two counters show whether opens and closes pair up over the whole
  // run.
  std::map<mpgdmux_handle, FILE*> open;
  mpgdmux_handle next = 3;
  int opens = 0, closes = 0;
};

TEST(Interface, CallerFilesWithSleepAndWake) {
  zandu_test::TempDir dir;
  std::string path = dir.file("in.ts");
  Bytes bytes = sample_ts();
  zandu_test::write_file(path, bytes);
  Files files;
  mpgdmux_settings s{};
  s.caller_files = 1;
  s.file_context = &files;
  s.known_file_size_low = uint32_t(bytes.size());
  s.open_cb = [](void* c, const char* name) -> mpgdmux_handle {
    auto* f = static_cast<Files*>(c);
    FILE* h = fopen(name, "rb");
    // A failed open is reported as -1. It is neither counted nor stored, so no close is expected
    // for it.
    if (!h) return -1;
    ++f->opens;
    f->open[f->next] = h;
    return f->next++;
  };
  s.file_seek_cb = [](void* c, mpgdmux_handle h, uint32_t lo, uint32_t hi) -> int32_t {
    return fseek(static_cast<Files*>(c)->open[h], long(uint64_t(hi) << 32 | lo), SEEK_SET) ? 1 : 0;
  };
  s.file_read_cb = [](void* c, mpgdmux_handle h, uint8_t* b, uint32_t n) -> int32_t {
    return int32_t(fread(b, 1, n, static_cast<Files*>(c)->open[h]));
  };
  s.close_cb = [](void* c, mpgdmux_handle h) {
    auto* f = static_cast<Files*>(c);
    fclose(f->open[h]);
    f->open.erase(h);
    ++f->closes;
  };
  Demuxer dm(s);
  ASSERT_EQ(mpegDemuxOpen(dm.d, 0, path.c_str()), 0) << dm.last_error();
  mpgdmux_parser_settings ps{};
  ps.buffer_size = 4096;
  int parser = mpegDemuxNewParser(dm.d, &ps);
  PushOutput out;
  mpgdmux_stream_settings ss{0, 0, &out.bs};
  ASSERT_EQ(mpegDemuxAddStream(dm.d, parser, &ss), 0);
  // The parser sleeps after every fifth push. Sleeping must give back the file handle, and waking
  // must open the file again and return to the old position, or the final count would not be 40.
  for (int i = 0; mpegDemuxPush(dm.d, parser) > 0; ++i)
    if (i % 5 == 4) {
      EXPECT_EQ(mpegDemuxSleepParser(dm.d, parser), 0);
      EXPECT_TRUE(files.open.empty());
      EXPECT_EQ(mpegDemuxWakeParser(dm.d, parser), 0);
    }
  EXPECT_EQ(out.got.pts().size(), 40u);
  mpegDemuxClose(dm.d);
  EXPECT_TRUE(files.open.empty());
  // Every wake opens the file anew, so the number of opens is not fixed; what must hold is that
  // each one has its close.
  EXPECT_EQ(files.opens, files.closes);
  s.open_cb = [](void*, const char*) -> mpgdmux_handle { return -1; };
  Demuxer fails(s);
  EXPECT_EQ(mpegDemuxOpen(fails.d, 0, path.c_str()), 1);
  EXPECT_EQ(fails.last_error(), "Unable to open input file");
}

TEST(Interface, PushIntoAPullOutputConsumesNothing) {
  OpenTs o;
  mpgdmux_parser_settings ps{};
  int parser = mpegDemuxNewParser(o.dm.d, &ps);
  PullOutput pull;
  mpgdmux_stream_settings ss{0, 0, &pull.bs};
  ASSERT_EQ(mpegDemuxAddStream(o.dm.d, parser, &ss), 0);
  // The refused push must not move the parser, or the pull that follows would come up short of the
  // 40 PES.
  EXPECT_EQ(mpegDemuxPush(o.dm.d, parser), -1);
  Received got;
  ASSERT_TRUE(pull.pull_all(&got));
  EXPECT_EQ(got.pts().size(), 40u);
  // Video PES i holds 1000 + i bytes, so the total is 40,000 plus the sum 0 to 39, which is 780:
  // 40,780 bytes.
  EXPECT_EQ(got.data.size(), 40u * 1000 + 40 * 39 / 2);
  // At the end the end record comes again and again.
  for (int i = 0; i < 3; ++i) {
    demux_packet_info r{};
    EXPECT_EQ(pull.bs.auxinfo(&pull.bs, 0, MPGDMUX_AUX_PACKET, &r, sizeof r), 0);
    EXPECT_EQ(r.end_of_data, 1);
  }
  demux_packet_info r{};
  // An unknown request and a record size of 78 are both refused with -1. The stated size must suit
  // the record, as sizeof does above, so a caller built with another layout is turned away.
  EXPECT_EQ(pull.bs.auxinfo(&pull.bs, 0, 0x1234, &r, sizeof r), -1);
  EXPECT_EQ(pull.bs.auxinfo(&pull.bs, 0, MPGDMUX_AUX_PACKET, &r, 78), -1);
}

}  // namespace
