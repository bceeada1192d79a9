// The seekable output layer: forwarding, patches and the header move, checked against files
// computed independently of the in-place algorithm.
#include <gtest/gtest.h>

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

using Bytes = std::vector<uint8_t>;

Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

struct Patch {
  uint64_t position;
  Bytes data;
};

struct Regions {
  uint64_t r0_length;    // R0 = [0, r0_length); R2 starts there
  uint64_t r1_position;  // R1 = [r1_position, r1_position + r1_length), the end of the file
  uint64_t r1_length;
};

// What the file must hold: the patches written over it in order (a patch beyond the end
// leaves zeros in between), then R0, R1, R2.
Bytes apply_patches(Bytes file, const std::vector<Patch>& patches) {
  for (const auto& p : patches) {
    if (p.position + p.data.size() > file.size()) file.resize(p.position + p.data.size(), 0);
    std::copy(p.data.begin(), p.data.end(), file.begin() + static_cast<ptrdiff_t>(p.position));
  }
  return file;
}

Bytes relayout(const Bytes& file, const Regions& r) {
  const auto at = [&](uint64_t pos) { return file.begin() + static_cast<ptrdiff_t>(pos); };
  Bytes out(file.begin(), at(r.r0_length));
  out.insert(out.end(), at(r.r1_position), at(r.r1_position + r.r1_length));
  out.insert(out.end(), at(r.r0_length), at(r.r1_position));
  out.insert(out.end(), at(r.r1_position + r.r1_length), file.end());
  return out;
}

bseek_header_block header_for(const Regions& r) {
  bseek_header_block hb{};
  hb.region[0] = {0, r.r0_length, {}};
  hb.region[1] = {r.r1_position, r.r1_length, {}};
  hb.region[2] = {r.r0_length, r.r1_position - r.r0_length, {}};
  return hb;
}

int32_t send_patch(bufstream* layer, const Patch& p) {
  mux_patch mp{p.position, const_cast<uint8_t*>(p.data.data()), static_cast<uint32_t>(p.data.size())};
  return layer->auxinfo(layer, 0, BS_AUX_PATCH, &mp, sizeof mp);
}

int32_t send_header(bufstream* layer, const Regions& r) {
  bseek_header_block hb = header_for(r);
  return layer->auxinfo(layer, 0, BS_AUX_HEADER, &hb, sizeof hb);
}

// Writes `content` through a layer over a file writer, alternating request/confirm and copy_bytes.
void write_through(bufstream* layer, const Bytes& content) {
  std::mt19937 rng(static_cast<uint32_t>(content.size()));
  const uint32_t chunk = layer->chunk_size(layer);
  size_t pos = 0;
  while (pos < content.size()) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(content.size() - pos, 1 + rng() % chunk));
    if (rng() % 2) {
      uint8_t* room = layer->request(layer, n);
      ASSERT_NE(room, nullptr);
      std::memcpy(room, content.data() + pos, n);
      ASSERT_EQ(layer->confirm(layer, n), n);
    } else {
      ASSERT_EQ(layer->copy_bytes(layer, const_cast<uint8_t*>(content.data() + pos), n), n);
    }
    pos += n;
  }
}

class Bseek : public ::testing::Test {
 protected:
  void SetUp() override { messages().clear(); }

  // Writes the file through the layer, queues the patches and the header, then finishes the
  // main stream and the layer in the owner's order. Returns the file's bytes.
  Bytes produce(const Bytes& content, const std::vector<Patch>& patches, const Regions* regions, int32_t abort) {
    const std::string path = dir_.file("out.mp4");
    bufstream* main = open_bufstream_write_file(path.c_str(), 262144, capture);
    EXPECT_NE(main, nullptr);
    bufstream* layer = open_bseek_file_buf(main, capture);
    EXPECT_NE(layer, nullptr);
    if (!main || !layer) return {};
    EXPECT_EQ(layer->direction, 0u);
    write_through(layer, content);
    for (const auto& p : patches) EXPECT_EQ(send_patch(layer, p), 0);
    if (regions) {
      EXPECT_EQ(send_header(layer, *regions), 0);
    }
    close_bufstream(&main, 0);
    close_bufstream(&layer, abort);
    return read_file(path);
  }

  TempDir dir_;
};

struct LayoutCase {
  const char* name;
  uint64_t r0, r2, r1;  // region lengths as written: R0, R2, then R1
  bool r1_from_patch;   // R1 arrives as one patch at the end of the written bytes
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class BseekLayout : public Bseek, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(BseekLayout, PatchesThenHeaderMove) {
  const auto c = GetParam();
  const uint64_t written = c.r0 + c.r2 + (c.r1_from_patch ? 0 : c.r1);
  const Bytes content = random_bytes(written, static_cast<uint32_t>(written));
  std::vector<Patch> patches;
  if (c.r0 >= 8) patches.push_back({4, random_bytes(4, 1)});  // a size field in R0
  if (c.r2 >= 100) {
    patches.push_back({c.r0 + 10, random_bytes(40, 2)});
    patches.push_back({c.r0 + 30, random_bytes(40, 3)});  // overlaps the previous one and wins
  }
  if (c.r1_from_patch) patches.push_back({written, random_bytes(c.r1, 4)});
  const Regions regions{c.r0, c.r0 + c.r2, c.r1};
  const Bytes expected = relayout(apply_patches(content, patches), regions);
  const Bytes got = produce(content, patches, &regions, 0);
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  EXPECT_TRUE(messages().empty()) << messages()[0];
}

INSTANTIATE_TEST_SUITE_P(
    Regions, BseekLayout,
    ::testing::Values(LayoutCase{"small", 100, 300, 50, false}, LayoutCase{"no_r2", 64, 0, 500, false},
                      LayoutCase{"no_r1", 64, 500, 0, false}, LayoutCase{"r1_patched_at_end", 200, 5000, 3000, true},
                      LayoutCase{"blocks", 1000, 2621457, 1363149, false},
                      LayoutCase{"r1_above_block_size_patched", 32, 1048576 * 2, 1048577, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Bseek, AbortWritesNoPatchesButMovesTheHeader) {
  const Bytes content = random_bytes(6000, 11);
  const std::vector<Patch> patches = {{10, random_bytes(20, 5)}, {3000, random_bytes(20, 6)}};
  const Regions regions{500, 4000, 2000};
  const Bytes got = produce(content, patches, &regions, 1);
  EXPECT_TRUE(got == relayout(content, regions));
}

TEST_F(Bseek, LaterPatchWins) {
  const Bytes content(1000, 0x55);
  const std::vector<Patch> patches = {{100, Bytes(8, 0x01)}, {100, Bytes(8, 0x02)}, {104, Bytes(2, 0x03)},
                                      {1200, Bytes(4, 0x04)}};  // beyond the end: zeros in between
  const Bytes got = produce(content, patches, nullptr, 0);
  Bytes expected = content;
  std::fill(expected.begin() + 100, expected.begin() + 108, 0x02);
  std::fill(expected.begin() + 104, expected.begin() + 106, 0x03);
  expected.resize(1200, 0);
  expected.insert(expected.end(), 4, 0x04);
  EXPECT_TRUE(got == expected);
}

TEST_F(Bseek, PatchBytesAreCopiedOnArrival) {
  const std::string path = dir_.file("copy.bin");
  bufstream* main = open_bufstream_write_file(path.c_str(), 4096, nullptr);
  bufstream* layer = open_bseek_file_buf(main, nullptr);
  ASSERT_NE(layer, nullptr);
  Bytes content(100, 0);
  write_through(layer, content);
  Bytes bytes(4, 0xAA);
  mux_patch mp{10, bytes.data(), 4};
  ASSERT_EQ(layer->auxinfo(layer, 0, BS_AUX_PATCH, &mp, sizeof mp), 0);
  std::fill(bytes.begin(), bytes.end(), 0xBB);  // the caller reuses its buffer
  close_bufstream(&main, 0);
  close_bufstream(&layer, 0);
  const Bytes got = read_file(path);
  ASSERT_EQ(got.size(), 100u);
  EXPECT_EQ(got[10], 0xAA);
  EXPECT_EQ(got[13], 0xAA);
}

TEST_F(Bseek, PatchRecordSizeIsTheNativeRecord) {
  const std::string path = dir_.file("size.bin");
  bufstream* main = open_bufstream_write_file(path.c_str(), 4096, nullptr);
  bufstream* layer = open_bseek_file_buf(main, capture);
  ASSERT_NE(layer, nullptr);
  write_through(layer, Bytes(64, 0));
  uint8_t one = 1;
  mux_patch mp{0, &one, 1};
  EXPECT_EQ(layer->auxinfo(layer, 0, BS_AUX_PATCH, &mp, 16), -1);  // the 32-bit byte count
  EXPECT_TRUE(printed("BUFSTRM:Patch refused"));
  mp.position = 1;
  EXPECT_EQ(layer->auxinfo(layer, 0, BS_AUX_PATCH, &mp, sizeof(mux_patch)), 0);
  bseek_header_block hb{};
  EXPECT_EQ(layer->auxinfo(layer, 0, BS_AUX_HEADER, &hb, 24), -1);
  close_bufstream(&main, 0);
  close_bufstream(&layer, 0);
  const Bytes got = read_file(path);
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(got[1], 1);
}

TEST_F(Bseek, HeaderOutsideTheFileIsRefusedAndLeavesIt) {
  const Bytes content = random_bytes(3000, 21);
  const std::vector<Patch> patches = {{5, Bytes(3, 9)}};
  const Regions regions{100, 2500, 1000};  // R1 would run past the end
  const Bytes got = produce(content, patches, &regions, 0);
  EXPECT_TRUE(got == apply_patches(content, patches));
  EXPECT_TRUE(printed("BUFSTRM:Header block does not fit"));
}

TEST_F(Bseek, LaterHeaderBlockReplacesEarlier) {
  const std::string path = dir_.file("twice.bin");
  bufstream* main = open_bufstream_write_file(path.c_str(), 4096, nullptr);
  bufstream* layer = open_bseek_file_buf(main, capture);
  ASSERT_NE(layer, nullptr);
  const Bytes content = random_bytes(1000, 31);
  write_through(layer, content);
  const Regions wrong{10, 20, 5000}, right{10, 900, 100};
  EXPECT_EQ(send_header(layer, wrong), 0);
  EXPECT_EQ(send_header(layer, right), 0);
  close_bufstream(&main, 0);
  close_bufstream(&layer, 0);
  EXPECT_TRUE(read_file(path) == relayout(content, right));
  EXPECT_TRUE(messages().empty());
}

TEST_F(Bseek, FailuresAfterTheFileIsGoneAreReported) {
  const std::string path = dir_.file("gone.bin");
  bufstream* main = open_bufstream_write_file(path.c_str(), 4096, nullptr);
  bufstream* layer = open_bseek_file_buf(main, capture);
  ASSERT_NE(layer, nullptr);
  write_through(layer, Bytes(100, 1));
  EXPECT_EQ(send_patch(layer, {0, Bytes(1, 2)}), 0);
  EXPECT_EQ(send_header(layer, Regions{10, 50, 50}), 0);
  close_bufstream(&main, 0);
  ASSERT_EQ(std::remove(path.c_str()), 0);
  close_bufstream(&layer, 0);
  EXPECT_TRUE(printed("BUFSTRM:Unable to open")) << (messages().empty() ? "" : messages()[0]);
  EXPECT_EQ(messages().size(), 2u);  // the patches and the header move
}

TEST_F(Bseek, PatchThatCannotBePlacedIsReportedAndStopsThePatching) {
  const Bytes content(200, 0);
  const std::vector<Patch> patches = {{1, Bytes(1, 1)}, {UINT64_MAX - 2, Bytes(1, 2)}, {3, Bytes(1, 3)}};
  const Bytes got = produce(content, patches, nullptr, 0);
  Bytes expected = content;
  expected[1] = 1;
  EXPECT_TRUE(got == expected);
  EXPECT_TRUE(printed("BUFSTRM:Unable to write a patch"));
}

// ---- forwarding and initialisation ----------------------------------------------------------

// A main stream that records the auxinfo calls it receives.
struct RecordingStream {
  bufstream bs{};
  std::string name;  // answered to BS_AUX_FILE_NAME when not empty
  bufstream* record = nullptr;
  uint32_t offs = 0, id = 0, size = 0;
  void* ptr = nullptr;
  int calls = 0;

  RecordingStream() {
    bs.auxinfo = [](bufstream* s, uint32_t offs, uint32_t id, void* ptr, uint32_t size) -> int32_t {
      auto* self = static_cast<RecordingStream*>(s->aux_context);
      if (id == BS_AUX_FILE_NAME) {
        if (self->name.empty() || size <= self->name.size()) return -1;
        std::memcpy(ptr, self->name.c_str(), self->name.size() + 1);
        return 0;
      }
      self->record = s;
      self->offs = offs;
      self->id = id;
      self->ptr = ptr;
      self->size = size;
      ++self->calls;
      return 7;
    };
    bs.chunk_size = [](bufstream*) -> uint32_t { return 4321; };
    bs.bytes_available = [](bufstream*) -> uint32_t { return 99; };
    bs.aux_context = this;
  }
};

TEST_F(Bseek, OtherIdentifiersGoToTheMainStream) {
  RecordingStream main;
  main.name = "somewhere.mp4";
  bufstream* layer = open_bseek_file_buf(&main.bs, capture);
  ASSERT_NE(layer, nullptr);
  uint8_t payload[78] = {};
  EXPECT_EQ(layer->auxinfo(layer, 17, 0xD1000, payload, 78), 0);  // the main stream said 7
  EXPECT_EQ(main.calls, 1);
  EXPECT_EQ(main.record, &main.bs);
  EXPECT_EQ(main.offs, 17u);
  EXPECT_EQ(main.id, 0xD1000u);
  EXPECT_EQ(main.ptr, payload);
  EXPECT_EQ(main.size, 78u);
  EXPECT_EQ(layer->chunk_size(layer), 4321u);
  EXPECT_EQ(layer->bytes_available(layer), 99u);
  EXPECT_EQ(layer->request(layer, 4), nullptr);  // slots the main stream lacks
  EXPECT_EQ(layer->split(layer), -1);
  close_bufstream(&layer, 1);
}

TEST_F(Bseek, SplitGoesToTheMainStream) {
  const std::string path = dir_.file("parts.mpg");
  bufstream* main = open_bufstream_write_file(path.c_str(), 4096, nullptr);
  bufstream* layer = open_bseek_file_buf(main, nullptr);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->split(layer), 0);
  char name[BS_FILE_NAME_SIZE];
  ASSERT_EQ(main->auxinfo(main, 0, BS_AUX_FILE_NAME, name, sizeof name), 0);
  EXPECT_EQ(std::string(name), dir_.file("parts001.mpg"));
  close_bufstream(&main, 0);
  close_bufstream(&layer, 0);
}

TEST_F(Bseek, InitialisationFailures) {
  EXPECT_EQ(open_bseek_file_buf(nullptr, capture), nullptr);
  EXPECT_TRUE(printed("No main stream buffer ."));
  messages().clear();
  EXPECT_EQ(open_bseek_buf(nullptr, capture), nullptr);
  EXPECT_TRUE(printed("No main stream buffer ."));

  // Streams without a file name: a fifo, the null stream, one that refuses the question.
  fifo_bufstream* fifo = open_bufstream_fifo(8192, 4097);
  bufstream* null_stream = open_bufstream_null(nullptr);
  RecordingStream nameless;
  for (bufstream* main : {&fifo->write_end, null_stream, &nameless.bs}) {
    messages().clear();
    EXPECT_EQ(open_bseek_file_buf(main, capture), nullptr);
    EXPECT_TRUE(printed("Unable to get filename from main bufstream."));
    bufstream local{};
    EXPECT_EQ(bseek_init_file_buf(&local, main, nullptr), -1);
    EXPECT_EQ(local.state, nullptr);
  }
  close_bufstream(&null_stream, 0);
  close_bufstream_fifo(fifo);
}

TEST_F(Bseek, LayerWithoutFileNameDropsPatchesWithAMessage) {
  RecordingStream main;
  bufstream* layer = open_bseek_buf(&main.bs, capture);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(send_patch(layer, {0, Bytes(4, 1)}), 0);
  EXPECT_EQ(main.calls, 0);  // patches stay with the layer
  EXPECT_EQ(layer->auxinfo(layer, 0, 0xF0010, nullptr, 0), 0);
  EXPECT_EQ(main.calls, 1);
  close_bufstream(&layer, 0);
  EXPECT_TRUE(printed("BUFSTRM:No output file: 1 patches dropped"));
}

}  // namespace
