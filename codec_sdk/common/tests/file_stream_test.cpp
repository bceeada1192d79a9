// The buffered file reader and writer: round trips, byte-swapped reading, numbered parts,
// names that do not fit and writes that fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bufstream.h"
#include "messages.h"
#include "zandu_test/peers.h"

namespace {

using bufstream_test::capture;
using bufstream_test::messages;
using bufstream_test::printed;
using zandu_test::read_file;
using zandu_test::TempDir;
using zandu_test::write_file;

// The standard fixes the sequence mt19937 produces for a given seed, so equal arguments give equal
// bytes and a failing run can be repeated.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// The value starts with all bits set, so an identifier that answers 0 without storing anything
// shows up as a huge count. Starting from 0 would hide that after a split, where 0 is the expected
// byte count.
uint64_t aux_u64(bufstream* bs, uint32_t id) {
  uint64_t v = ~0ull;
  EXPECT_EQ(bs->auxinfo(bs, 0, id, &v, 8), 0);
  return v;
}

// Starting at -7 keeps an unwritten answer from passing as 0, the count expected before the first
// split.
int32_t part_count(bufstream* bs) {
  int32_t v = -7;
  EXPECT_EQ(bs->auxinfo(bs, 0, BS_AUX_PART_COUNT, &v, 4), 0);
  return v;
}

std::string file_name(bufstream* bs) {
  char name[BS_FILE_NAME_SIZE] = {};
  EXPECT_EQ(bs->auxinfo(bs, 0, BS_AUX_FILE_NAME, name, sizeof name), 0);
  return name;
}

// Writes `data` through the stream with a random mix of request/confirm and copy_bytes.
void write_mixed(bufstream* bs, const std::vector<uint8_t>& data, uint32_t buffer_size, std::mt19937& rng) {
  // Counts the bytes the stream has accepted. Both branches advance it by what was confirmed or
  // copied, so it is also the byte count the stream must report.
  size_t pos = 0;
  while (pos < data.size()) {
    const size_t left = data.size() - pos;
    if (rng() % 2) {
      // A request is served from the buffer, so it never exceeds buffer_size; the copy_bytes
      // branch goes up to three times that, to cross several buffer ends in one call.
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(left, 1 + rng() % buffer_size));
      uint8_t* room = bs->request(bs, n);
      ASSERT_NE(room, nullptr);
      // One time in four fewer bytes may be confirmed than were requested. With n = 10 and k = 4,
      // the next write must follow directly after those 4 bytes, without a gap for the other 6. k
      // is at least 1, so the loop moves on.
      const uint32_t k = rng() % 4 ? n : 1 + rng() % n;
      std::memcpy(room, data.data() + pos, k);
      ASSERT_EQ(bs->confirm(bs, k), k);
      pos += k;
    } else {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(left, 1 + rng() % (3 * buffer_size)));
      ASSERT_EQ(bs->copy_bytes(bs, const_cast<uint8_t*>(data.data() + pos), n), n);
      pos += n;
    }
    if (rng() % 16 == 0) {
      ASSERT_EQ(aux_u64(bs, BS_AUX_BYTE_COUNT), pos);
    }
  }
}

// Reads the stream to its end with a random mix of request/confirm and copy_bytes, checking
// each answer against `expected`.
void read_mixed(bufstream* bs, const std::vector<uint8_t>& expected, uint32_t buffer_size, std::mt19937& rng,
                size_t pos = 0) {
  std::vector<uint8_t> tmp;
  while (pos < expected.size()) {
    const size_t left = expected.size() - pos;
    ASSERT_LE(bs->bytes_available(bs), buffer_size);
    if (rng() % 2) {
      // Unlike in write_mixed, the size is not cut to what is left, so requests reach past the end
      // of the file.
      const uint32_t n = 1 + rng() % buffer_size;
      const uint8_t* p = bs->request(bs, n);
      // A request is all or nothing: with 3 bytes left, asking for 5 gives null and must consume
      // nothing. The position stays put and the loop draws again until a smaller request or a
      // copy_bytes takes the rest.
      if (n > left) {
        ASSERT_EQ(p, nullptr);
        continue;
      }
      ASSERT_NE(p, nullptr) << "request " << n << " at " << pos;
      ASSERT_EQ(0, std::memcmp(p, expected.data() + pos, n)) << "at " << pos;
      // k may be 0 here. Confirming less than requested must leave the remainder in place, since
      // the next pass compares from the unconfirmed byte on.
      const uint32_t k = rng() % 3 ? n : rng() % (n + 1);
      ASSERT_EQ(bs->confirm(bs, k), k);
      pos += k;
    } else {
      const uint32_t n = 1 + rng() % (3 * buffer_size);
      tmp.assign(n, 0);
      const uint32_t got = bs->copy_bytes(bs, tmp.data(), n);
      // Unlike request, copy_bytes delivers what there is: asking for 10 with 3 left returns 3.
      ASSERT_EQ(got, std::min<size_t>(n, left));
      ASSERT_EQ(0, std::memcmp(tmp.data(), expected.data() + pos, got)) << "at " << pos;
      pos += got;
    }
    if (rng() % 16 == 0) {
      ASSERT_EQ(aux_u64(bs, BS_AUX_BYTE_COUNT), pos);
    }
  }
  // Refused requests along the way must not have been counted. After the end, both ways of reading
  // have to keep reporting that nothing is left.
  ASSERT_EQ(aux_u64(bs, BS_AUX_BYTE_COUNT), expected.size());
  uint8_t b;
  EXPECT_EQ(bs->copy_bytes(bs, &b, 1), 0u);
  EXPECT_EQ(bs->request(bs, 1), nullptr);
}

using FileStream = bufstream_test::InTempDir;

// ---- round trips ---------------------------------------------------------------------------

TEST_F(FileStream, RoundTripForSeveralBufferSizes) {
  for (uint32_t buffer_size : {1u, 7u, 4096u, 32768u, 262144u}) {
    SCOPED_TRACE(buffer_size);
    std::mt19937 rng(buffer_size);
    // 300001 bytes overfill even the 262144-byte buffer and are no multiple of 7 or of any larger
    // size, so the last chunk is a partial one. The one-byte buffer gets a shorter file because it
    // moves at most 3 bytes per step.
    const auto data = random_bytes(buffer_size == 1 ? 20000 : 300001, buffer_size);
    bufstream* w = open_bufstream_write_file("round.bin", buffer_size, capture);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->direction, 1u);
    EXPECT_EQ(w->chunk_size(w), buffer_size);
    EXPECT_EQ(w->bytes_available(w), buffer_size);
    // A failed ASSERT in a helper only returns from that helper; the wrapper makes it end the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(write_mixed(w, data, buffer_size, rng));
    // Closing must come before the comparison, because the last bytes may still sit in the
    // stream's buffer.
    close_bufstream(&w, 0);
    ASSERT_EQ(read_file("round.bin"), data);

    bufstream* r = open_bufstream_read_file("round.bin", buffer_size, capture);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->direction, 0u);
    // A reader has no split function, so code that may hold either kind of stream has to check the
    // pointer before calling it.
    EXPECT_EQ(r->split, nullptr);
    EXPECT_EQ(r->chunk_size(r), buffer_size);
    // For a reader this counts the bytes already buffered, so it is 0 until something is read; for
    // the fresh writer above it was the free room, the whole buffer.
    EXPECT_EQ(r->bytes_available(r), 0u);
    EXPECT_EQ(aux_u64(r, BS_AUX_FILE_SIZE), data.size());
    ASSERT_NO_FATAL_FAILURE(read_mixed(r, data, buffer_size, rng));
    close_bufstream(&r, 0);
  }
  EXPECT_TRUE(messages().empty());
}

TEST_F(FileStream, ReaderRequestLargerThanBuffer) {
  const auto data = random_bytes(50000, 3);
  ASSERT_TRUE(write_file("big.bin", data));
  bufstream* r = open_bufstream_read_file("big.bin", 32768, nullptr);
  ASSERT_NE(r, nullptr);
  // The file holds enough bytes, but a request cannot exceed the 32768-byte buffer. The refusal
  // consumes nothing: the copy below still starts at the file's first byte.
  EXPECT_EQ(r->request(r, 40000), nullptr);
  std::vector<uint8_t> out(40000);
  ASSERT_EQ(r->copy_bytes(r, out.data(), 40000), 40000u);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
  EXPECT_EQ(r->copy_bytes(r, out.data(), 40000), 10000u);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 10000, data.begin() + 40000));
  EXPECT_EQ(aux_u64(r, BS_AUX_BYTE_COUNT), 50000u);
  // Answers of 8 bytes need exactly 8 bytes of room.
  uint64_t v = 5;
  EXPECT_EQ(r->auxinfo(r, 0, BS_AUX_BYTE_COUNT, &v, 4), 0);
  EXPECT_EQ(v, 5u);
  // An unknown identifier also answers 0, as did the call with too little room. The return value
  // therefore does not tell whether an answer was stored.
  EXPECT_EQ(r->auxinfo(r, 0, 0x12345, nullptr, 0), 0);
  close_bufstream(&r, 0);
}

TEST_F(FileStream, ReaderOpenFailures) {
  EXPECT_EQ(open_bufstream_read_file("missing.bin", 4096, capture), nullptr);
  EXPECT_TRUE(printed("BUFSTRM:Unable to open file for reading."));
  EXPECT_EQ(open_bufstream_read_file("missing.bin", 4096, nullptr), nullptr);  // no printer
}

// ---- byte-swapped reading -----------------------------------------------------------------------

std::vector<uint8_t> swapped_from(std::vector<uint8_t> v, size_t from) {
  // Pairs are counted from `from`, and an odd last byte stays where it is: {1, 2, 3} from 0
  // becomes {2, 1, 3}. Writing the bound as i + 1 < size avoids the unsigned wrap that size - 1
  // would have for an empty vector.
  for (size_t i = from; i + 1 < v.size(); i += 2) std::swap(v[i], v[i + 1]);
  return v;
}

TEST_F(FileStream, ByteSwappedThreeByteFile) {
  const std::vector<uint8_t> data = {1, 2, 3};
  ASSERT_TRUE(write_file("three.bin", data));
  for (bool by_copy : {false, true}) {
    bufstream* r = open_bufstream_read_file("three.bin", 16, nullptr);
    ASSERT_NE(r, nullptr);
    // Swapping is turned on before the first read, so the pairs start at byte 0 and byte 3 has no
    // partner.
    EXPECT_EQ(r->auxinfo(r, 0, BS_AUX_BYTE_SWAP, nullptr, 0), 0);
    uint8_t out[3] = {};
    if (by_copy) {
      ASSERT_EQ(r->copy_bytes(r, out, 3), 3u);
    } else {
      const uint8_t* p = r->request(r, 3);
      ASSERT_NE(p, nullptr);
      std::memcpy(out, p, 3);
      r->confirm(r, 3);
    }
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 3);
    close_bufstream(&r, 0);
  }
}

TEST_F(FileStream, ByteSwappedAcrossRefills) {
  // Odd and even files, odd and even buffers, switched at the start or after bytes already
  // taken straight from the file (pairs then count from the switch).
  for (size_t length : {1000u, 1001u, 2u, 1u}) {
    // With a buffer of 5 and swapping from the start, the bytes at offsets 4 and 5 form a pair
    // that the first five bytes of the file cut in half; it still has to come out swapped.
    for (uint32_t buffer_size : {5u, 8u, 4096u}) {
      for (size_t switch_at : {0u, 3u}) {
        if (switch_at > length) continue;
        SCOPED_TRACE(testing::Message() << length << " bytes, buffer " << buffer_size << ", switch at " << switch_at);
        const auto data = random_bytes(length, static_cast<uint32_t>(length + buffer_size));
        ASSERT_TRUE(write_file("swap.bin", data));
        const auto expected = swapped_from(data, switch_at);
        for (uint32_t seed = 0; seed < 4; ++seed) {
          std::mt19937 rng(seed);
          bufstream* r = open_bufstream_read_file("swap.bin", buffer_size, nullptr);
          ASSERT_NE(r, nullptr);
          std::vector<uint8_t> head(switch_at);
          if (switch_at) {
            ASSERT_EQ(r->copy_bytes(r, head.data(), switch_at), switch_at);
          }
          r->auxinfo(r, 0, BS_AUX_BYTE_SWAP, nullptr, 0);
          // Reading resumes at switch_at because the stream's byte count includes the head, which
          // `expected` holds unswapped.
          ASSERT_NO_FATAL_FAILURE(read_mixed(r, expected, buffer_size, rng, switch_at));
          close_bufstream(&r, 0);
        }
      }
    }
  }
}

// ---- writer: numbered parts ---------------------------------------------------------------------

TEST_F(FileStream, SplitNamesAndSizesParts) {
  bufstream* w = open_bufstream_write_file("movie.mpg", 64, capture);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(part_count(w), 0);
  const auto a = random_bytes(110, 1), b = random_bytes(50, 2), c = random_bytes(5, 3);
  w->copy_bytes(w, const_cast<uint8_t*>(a.data()), 100);
  std::memcpy(w->request(w, 10), a.data() + 100, 10);
  w->confirm(w, 10);
  EXPECT_EQ(aux_u64(w, BS_AUX_BYTE_COUNT), 110u);  // buffered bytes included

  // The last 10 bytes are still buffered here. The split has to write them to movie.mpg before the
  // next part opens, or they would be lost or land in movie001.mpg; the byte count then restarts
  // for the new part.
  EXPECT_EQ(w->split(w), 0);
  EXPECT_EQ(aux_u64(w, BS_AUX_BYTE_COUNT), 0u);
  EXPECT_EQ(part_count(w), 1);
  EXPECT_EQ(file_name(w), "movie001.mpg");
  std::memcpy(w->request(w, 50), b.data(), 50);
  w->confirm(w, 50);

  EXPECT_EQ(w->auxinfo(w, 0, BS_AUX_SPLIT, nullptr, 0), 0);
  // The count is the number of splits, not of files: it is 2 while three files exist. The split
  // asked for through auxinfo counts like a direct call.
  EXPECT_EQ(part_count(w), 2);
  EXPECT_EQ(file_name(w), "movie002.mpg");
  w->copy_bytes(w, const_cast<uint8_t*>(c.data()), 5);
  close_bufstream(&w, 0);

  EXPECT_EQ(read_file("movie.mpg"), a);
  EXPECT_EQ(read_file("movie001.mpg"), b);
  EXPECT_EQ(read_file("movie002.mpg"), c);
  EXPECT_TRUE(messages().empty());
}

TEST_F(FileStream, SplitNameRules) {
  struct Case {
    const char* name;
    const char* first_part;
  };
  ASSERT_EQ(::mkdir("a.b", 0755), 0);
  const Case cases[] = {
      {"movie", "movie001"},
      {"x.tar.gz", "x.tar001.gz"},
      {"a.b/movie", "a.b/movie001"},    // a '.' in a folder name is no extension
      {"a.b\\movie", "a.b\\movie001"},  // nor behind a Windows separator
      {"a.b/x.ts", "a.b/x001.ts"},
      {".hidden", "001.hidden"},
  };
  // The number goes before the last '.' of the final path component, or at the end if there is
  // none. In ".hidden" that '.' is the first character, so the number comes first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bufstream* w = open_bufstream_write_file(c.name, 16, capture);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->split(w), 0);
    EXPECT_EQ(file_name(w), c.first_part);
    close_bufstream(&w, 0);
    struct stat st;
    EXPECT_EQ(::stat(c.first_part, &st), 0);
  }
}

TEST_F(FileStream, ThousandthPartHasFourDigits) {
  bufstream* w = open_bufstream_write_file("p.ts", 16, nullptr);
  ASSERT_NE(w, nullptr);
  // Three digits are a minimum width, not a limit. Each name is built from the name given at
  // opening, not from the previous part's, so the numbers do not pile up.
  for (int i = 1; i <= 1000; ++i) {
    ASSERT_EQ(w->split(w), 0);
    if (i == 999) {
      EXPECT_EQ(file_name(w), "p999.ts");
    }
  }
  EXPECT_EQ(file_name(w), "p1000.ts");
  EXPECT_EQ(part_count(w), 1000);
  close_bufstream(&w, 0);
}

TEST_F(FileStream, FileNameAnswerNeedsRoomForTheTerminator) {
  bufstream* w = open_bufstream_write_file("movie.mpg", 16, nullptr);
  ASSERT_NE(w, nullptr);
  char name[16];
  std::memset(name, 'x', sizeof name);
  // The fill of 'x' shows whether a refused answer wrote anything. Nine characters need ten bytes
  // with the terminator, so 9 is refused outright instead of giving a cut name, and 10 is enough.
  EXPECT_EQ(w->auxinfo(w, 0, BS_AUX_FILE_NAME, name, 9), -1);  // strlen("movie.mpg") == 9
  EXPECT_EQ(name[0], 'x');
  EXPECT_EQ(w->auxinfo(w, 0, BS_AUX_FILE_NAME, nullptr, 100), -1);
  EXPECT_EQ(w->auxinfo(w, 0, BS_AUX_FILE_NAME, name, 10), 0);
  EXPECT_STREQ(name, "movie.mpg");
  close_bufstream(&w, 0);
}

TEST_F(FileStream, DoneWithAbortStillWrites) {
  const auto data = random_bytes(1000, 9);
  bufstream* w = open_bufstream_write_file("abort.bin", 4096, nullptr);
  ASSERT_NE(w, nullptr);
  w->copy_bytes(w, const_cast<uint8_t*>(data.data()), 600);
  std::memcpy(w->request(w, 400), data.data() + 600, 400);
  w->confirm(w, 400);
  // done and free are called separately to look at the stream in between: done clears the state
  // pointer but leaves the bufstream itself to free. The abort argument does not discard the 400
  // bytes still buffered.
  w->done(w, 1);
  EXPECT_EQ(w->state, nullptr);
  w->free(w);
  EXPECT_EQ(read_file("abort.bin"), data);
}

TEST_F(FileStream, WriterAcceptsNavigationAndOtherIdentifiers) {
  bufstream* w = open_bufstream_write_file("nav.vob", 2048, nullptr);
  ASSERT_NE(w, nullptr);
  uint32_t rec[4] = {1, 2, 3, 4};
  for (uint32_t id : {0xF1000u, 0xE0101u, 0xE0201u, 0xE0102u, 0xE0080u, 0xF2000u, 0xF4000u, 0xF8000u, 0xE0020u,
                      0xE0203u, 0x1B9u, 0xF0001u, 0xF0200u}) {
    // An answer of 0 means only that the identifier is not refused, so a caller can send any of
    // these to a plain writer without handling an error.
    EXPECT_EQ(w->auxinfo(w, 0, id, rec, 8), 0) << std::hex << id;
  }
  EXPECT_EQ(w->auxinfo(w, 0, BS_AUX_FLUSH, nullptr, 0), 0);
  close_bufstream(&w, 0);
}

TEST_F(FileStream, FailedPartOpenLeavesNoFile) {
  ASSERT_EQ(::mkdir("d", 0755), 0);
  // Opening a folder for writing fails for every user, root included, which denied permissions
  // would not ensure.
  ASSERT_EQ(::mkdir("d/movie001", 0755), 0);  // the next part's name is taken by a folder
  bufstream* w = open_bufstream_write_file("d/movie", 16, capture);
  ASSERT_NE(w, nullptr);
  w->copy_bytes(w, reinterpret_cast<uint8_t*>(const_cast<char*>("abc")), 3);
  // By the time the next open fails, the current part has been closed. The stream is then left
  // without a file: requests give null and copies take 0 bytes, while the 3 bytes written earlier
  // stay in d/movie.
  EXPECT_EQ(w->split(w), -1);
  EXPECT_TRUE(printed("BUFSTRM:Unable to open file for writing"));
  EXPECT_EQ(part_count(w), 0);
  EXPECT_EQ(w->request(w, 4), nullptr);
  uint8_t b = 1;
  EXPECT_EQ(w->copy_bytes(w, &b, 1), 0u);
  close_bufstream(&w, 0);
  EXPECT_EQ(read_file("d/movie").size(), 3u);
}

TEST_F(FileStream, WriterOpenFailures) {
  EXPECT_EQ(open_bufstream_write_file("no/such/folder.bin", 16, capture), nullptr);
  EXPECT_TRUE(printed("BUFSTRM:Unable to open file for writing"));
}

// ---- names that do not fit the state ---------------------------------------------------------

// Creates folders so that `path` (relative, ending in a file name) can be opened.
std::string make_path(size_t total_length, const std::string& prefix, const std::string& file) {
  // Folder names are kept to 200 characters, since common file systems limit a single name to 255.
  // For a total of 1100 with "x.e/" and "f", five folders of 200 plus a slash bring the path to
  // 1009 characters, one of 89 plus a slash to 1099, and the file name completes it.
  std::string path = prefix;
  while (path.size() + file.size() < total_length) {
    const size_t room = total_length - path.size() - file.size();
    const size_t seg = std::min<size_t>(200, room > 1 ? room - 1 : 1);
    path += std::string(seg, 'd');
    ::mkdir(path.c_str(), 0755);
    path += '/';
  }
  return path + file;
}

TEST_F(FileStream, OverlongFileNameIsRefused) {
  // As many characters as the name array has bytes, which leaves no room for the terminator.
  const std::string name(BS_FILE_NAME_SIZE, 'n');
  EXPECT_EQ(open_bufstream_write_file(name.c_str(), 16, capture), nullptr);
  EXPECT_TRUE(printed("BUFSTRM:File name too long"));
  // The length is checked before any open is tried, so the open failure must not be printed as
  // well.
  EXPECT_FALSE(printed("BUFSTRM:Unable to open"));
}

TEST_F(FileStream, LongestFileNameIsAccepted) {
  ::mkdir("p", 0755);
  const std::string name = make_path(BS_FILE_NAME_SIZE - 1, "p/", "f.mpg");
  // This length plus the terminator fills the array exactly: the name itself is accepted, but the
  // three digits of a part number no longer fit.
  ASSERT_EQ(name.size(), BS_FILE_NAME_SIZE - 1u);
  bufstream* w = open_bufstream_write_file(name.c_str(), 16, capture);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(file_name(w), name);
  // Its next part would not fit: refused, and writing goes on into the current file.
  w->copy_bytes(w, reinterpret_cast<uint8_t*>(const_cast<char*>("12")), 2);
  // The name is checked before the current file is closed. That is why this failure leaves the
  // writer usable, while a failed open of the next part does not.
  EXPECT_EQ(w->split(w), -1);
  EXPECT_TRUE(printed("BUFSTRM:The name of the next part"));
  EXPECT_EQ(part_count(w), 0);
  EXPECT_EQ(file_name(w), name);
  w->copy_bytes(w, reinterpret_cast<uint8_t*>(const_cast<char*>("34")), 2);
  close_bufstream(&w, 0);
  const auto bytes = read_file(name);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "1234");
}

TEST_F(FileStream, DottedFolderOfALongPathIsNoExtension) {
  // The only '.' lies in the first folder, over a thousand characters before the file's own
  // name: the part number goes after the file name, in the same folder.
  ::mkdir("x.e", 0755);
  const std::string name = make_path(1100, "x.e/", "f");
  bufstream* w = open_bufstream_write_file(name.c_str(), 16, capture);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->split(w), 0);
  EXPECT_EQ(file_name(w), name + "001");
  close_bufstream(&w, 0);
  struct stat st;
  EXPECT_EQ(::stat((name + "001").c_str(), &st), 0);
}

// ---- writes that fail ------------------------------------------------------------------------

TEST_F(FileStream, FailingWriteInSplitIsReported) {
  for (uint32_t buffer_size : {64u, 65536u}) {  // lost in the C library's flush, or at once
    SCOPED_TRACE(buffer_size);
    messages().clear();
    ::unlink("full.mpg");
    // Writing to /dev/full fails on Linux with "no space left". Only the first part goes through
    // the link; full001.mpg is an ordinary file. A link from the previous pass has to be gone, or
    // symlink itself would fail.
    ASSERT_EQ(::symlink("/dev/full", "full.mpg"), 0);
    bufstream* w = open_bufstream_write_file("full.mpg", buffer_size, capture);
    ASSERT_NE(w, nullptr);
    // Both sizes fit the stream's own buffer, as request demands: 50 of 64 and 20000 of 65536.
    std::vector<uint8_t> data(buffer_size < 100 ? 50 : 20000, 7);
    std::memcpy(w->request(w, static_cast<uint32_t>(data.size())), data.data(), data.size());
    w->confirm(w, static_cast<uint32_t>(data.size()));
    // Here -1 means that bytes of the old part were lost, although the split took place. The
    // raised part count tells this case from a split that did not happen.
    EXPECT_EQ(w->split(w), -1);
    ASSERT_FALSE(messages().empty());
    EXPECT_TRUE(printed("BUFSTRM:")) << messages()[0];
    // The next part is open and takes data.
    EXPECT_EQ(file_name(w), "full001.mpg");
    EXPECT_EQ(part_count(w), 1);
    EXPECT_EQ(w->copy_bytes(w, data.data(), 10), 10u);
    messages().clear();
    close_bufstream(&w, 0);
    // The loss was reported by the split and must not be reported again at closing. Nor may the
    // lost bytes carry over: the new part holds just its own 10.
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(read_file("full001.mpg").size(), 10u);
  }
}

TEST_F(FileStream, FailingCopyKeepsTheBufferedBytesAndFailingFlushIsReported) {
  ::unlink("full.mpg");
  ASSERT_EQ(::symlink("/dev/full", "full.mpg"), 0);
  std::vector<uint8_t> data(20000, 7);
  {
    // The buffered bytes are larger than the C library's buffer, so their write fails at once.
    messages().clear();
    bufstream* w = open_bufstream_write_file("full.mpg", 65536, capture);
    ASSERT_NE(w, nullptr);
    std::memcpy(w->request(w, 20000), data.data(), 20000);
    w->confirm(w, 20000);
    // The buffered bytes come first in the file, so they must be written before these 10. As that
    // fails, the copy takes nothing, and the caller can tell from the 0 that its bytes were not
    // accepted.
    EXPECT_EQ(w->copy_bytes(w, data.data(), 10), 0u);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_TRUE(printed("BUFSTRM:Unable to write 20000 bytes")) << messages()[0];
    EXPECT_EQ(w->bytes_available(w), 65536u - 20000u);  // still waiting, not dropped
    messages().clear();
    close_bufstream(&w, 0);
    EXPECT_EQ(messages().size(), 1u);  // done tries them once more and reports the loss
  }
  {
    // Small writes sit in the C library's buffer until the flush, which fails.
    messages().clear();
    bufstream* w = open_bufstream_write_file("full.mpg", 64, capture);
    ASSERT_NE(w, nullptr);
    // A full count from copy_bytes means the bytes were accepted, not that they reached the
    // device; the failure only surfaces at the flush.
    EXPECT_EQ(w->copy_bytes(w, data.data(), 10), 10u);
    EXPECT_EQ(w->auxinfo(w, 0, BS_AUX_FLUSH, nullptr, 0), -1);
    EXPECT_TRUE(printed("BUFSTRM:Unable to flush full.mpg"));
    close_bufstream(&w, 0);
  }
}

TEST_F(FileStream, FailingWriteInDoneIsReported) {
  for (uint32_t buffer_size : {64u, 65536u}) {
    SCOPED_TRACE(buffer_size);
    messages().clear();
    ::unlink("full.mpg");
    ASSERT_EQ(::symlink("/dev/full", "full.mpg"), 0);
    bufstream* w = open_bufstream_write_file("full.mpg", buffer_size, capture);
    ASSERT_NE(w, nullptr);
    const uint32_t n = buffer_size < 100 ? 50 : 20000;
    ASSERT_NE(w->request(w, n), nullptr);
    w->confirm(w, n);
    close_bufstream(&w, 1);
    // One loss gives exactly one message, whether it shows in the write itself or only when the C
    // library's buffer is emptied. The wording may differ between the two, so just the
    // eight-character prefix is compared.
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].compare(0, 8, "BUFSTRM:"), 0) << messages()[0];
  }
}

}  // namespace
