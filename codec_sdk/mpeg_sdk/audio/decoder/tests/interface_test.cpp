// The exported interface: the deliverable's entry points, the command protocol and the
// caller's allocator.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "decode_driver.h"
#include "synthetic_stream.h"
#include "zandu_test/peers.h"

namespace mpgadec_test {
namespace {

// Loads the built library at run time and drives it purely through looked-up pointers, so a
// missing export fails here even though the other tests call the same functions directly.
TEST(Deliverable, ExportsEveryEntryPoint) {
  const std::string path = zandu_test::bin_dir() + "/zandumpgadec.so";
  // RTLD_NOW makes an unresolved symbol fail at this call, where dlerror can name it; RTLD_LOCAL
  // keeps the library's symbols out of the global scope.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* name : {"open_MPEGin_Audio_stream", "open_MPEGin_Audio_stream_ex", "new_audio_decoder",
                           "init_audio_decoder", "get_audio_header", "get_audio_samples", "get_audio_state",
                           "reset_audio_decoder", "free_audio_decoder"})
    EXPECT_NE(dlsym(lib, name), nullptr) << name;
  EXPECT_EQ(dlsym(lib, "step_frames"), nullptr) << "internals stay hidden";

  // One decode through the library itself.
  auto open = reinterpret_cast<bufstream* (*)()>(dlsym(lib, "new_audio_decoder"));
  auto init = reinterpret_cast<int32_t (*)(bufstream*, uint8_t*, uint32_t)>(dlsym(lib, "init_audio_decoder"));
  auto samples = reinterpret_cast<uint32_t (*)(bufstream*, int16_t*, uint32_t*, uint8_t*, uint32_t)>(
      dlsym(lib, "get_audio_samples"));
  auto release = reinterpret_cast<int32_t (*)(bufstream*)>(dlsym(lib, "free_audio_decoder"));
  ASSERT_TRUE(open && init && samples && release);
  std::vector<uint8_t> s = silent_stream(kL2Stereo48k192, 3);
  bufstream* d = open();
  ASSERT_EQ(init(d, s.data(), static_cast<uint32_t>(s.size())), 0);
  std::vector<int16_t> out(2304 * 3);
  // The count is in bytes: room for three frames of 2,304 samples, 13,824 bytes, goes in and the
  // 9,216 bytes written come back.
  uint32_t count = 2304 * 3 * 2;
  // Two frames come out; the third waits for the bytes after it and is offered again.
  EXPECT_EQ(samples(d, out.data(), &count, s.data(), static_cast<uint32_t>(s.size())), 2u * 576);
  EXPECT_EQ(count, 2u * 4608);
  EXPECT_EQ(release(d), 0);
  // The looked-up pointers lead into the library, so the decoder has to be released before it is
  // unloaded.
  dlclose(lib);
}

TEST(Commands, SlotsAndStateWord) {
  bufstream* d = open_MPEGin_Audio_stream();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->state, static_cast<void*>(d));
  EXPECT_NE(d->copy_bytes, nullptr);
  EXPECT_NE(d->auxinfo, nullptr);
  EXPECT_NE(d->done, nullptr);
  EXPECT_NE(d->free, nullptr);
  EXPECT_EQ(d->request, nullptr);
  EXPECT_EQ(d->confirm, nullptr);
  EXPECT_EQ(d->bytes_available, nullptr);
  EXPECT_EQ(d->chunk_size, nullptr);

  std::vector<uint8_t> s = silent_stream(kL2Stereo48k192, 2);
  // The search spans calls: three bytes are one short of a four-byte header, so the state stays 0
  // until the next piece completes it.
  d->auxinfo(d, 0, MPGADEC_CMD_HEADER_SEARCH, nullptr, 0);
  d->copy_bytes(d, s.data(), 3);
  EXPECT_EQ(d->auxinfo(d, 0, MPGADEC_CMD_GET_STATE, nullptr, 0), 0);
  d->copy_bytes(d, s.data() + 3, 10);
  EXPECT_EQ(d->auxinfo(d, 0, MPGADEC_CMD_GET_STATE, nullptr, 0), 1);
  // Taking the state returns it and clears it, while the plain query above leaves it set.
  EXPECT_EQ(d->auxinfo(d, 0, MPGADEC_CMD_TAKE_STATE, nullptr, 0), 1);
  EXPECT_EQ(d->auxinfo(d, 0, MPGADEC_CMD_GET_STATE, nullptr, 0), 0);

  mpegin_audio_header* h = nullptr;
  // The record is the pointer itself, so the accepted size is sizeof(h), 8 bytes on a 64-bit
  // build.
  EXPECT_EQ(d->auxinfo(d, 0, MPGADEC_CMD_GET_HEADER, &h, 4), 0);
  EXPECT_EQ(h, nullptr) << "a record of the wrong size is not written";
  d->auxinfo(d, 0, MPGADEC_CMD_GET_HEADER, &h, sizeof(h));
  ASSERT_EQ(h, get_audio_header(d));
  EXPECT_EQ(h->bits_per_sample, 0);
  // h points at the decoder's own header, so the fields filled by the start command show through
  // it without a second query; two channels of 16 bits give 4 bytes per period.
  d->auxinfo(d, 0, MPGADEC_CMD_START, nullptr, 0);
  EXPECT_EQ(h->bits_per_sample, 16);
  EXPECT_EQ(h->bytes_per_period, 4);
  EXPECT_EQ(d->auxinfo(d, 0, 0x12345, nullptr, 0), 0) << "unknown identifiers are ignored";
  d->done(d, 0);  // does nothing
  EXPECT_EQ(get_audio_state(d), 0);
  free_audio_decoder(d);
}

// A failed init leaves the decoder usable: the same one is tried on junk, on no data and then on
// junk followed by a frame, where the header sits 1,000 bytes in.
TEST(Commands, InitWithoutHeaderReturnsOne) {
  bufstream* d = new_audio_decoder();
  std::vector<uint8_t> junk(1000, 0x55);
  EXPECT_EQ(init_audio_decoder(d, junk.data(), static_cast<uint32_t>(junk.size())), 1);
  EXPECT_EQ(init_audio_decoder(d, nullptr, 0), 1);
  std::vector<uint8_t> s = silent_stream(kL2Stereo48k192, 1);
  junk.insert(junk.end(), s.begin(), s.end());
  EXPECT_EQ(init_audio_decoder(d, junk.data(), static_cast<uint32_t>(junk.size())), 0);
  free_audio_decoder(d);
  EXPECT_EQ(init_audio_decoder(nullptr, junk.data(), 4), 1);
  EXPECT_EQ(get_audio_header(nullptr), nullptr);
  EXPECT_EQ(free_audio_decoder(nullptr), 0);
}

// The allocator callbacks carry no context argument, so the counts live in globals and the test
// zeroes them first.
int g_mallocs = 0, g_frees = 0;
void* counting_malloc(size_t n) {
  g_mallocs++;
  return std::malloc(n);
}
void counting_free(void* p) {
  g_frees++;
  std::free(p);
}
void* both(const char* name) {
  if (std::string(name) == "malloc") return reinterpret_cast<void*>(counting_malloc);
  if (std::string(name) == "free") return reinterpret_cast<void*>(counting_free);
  return nullptr;
}
void* malloc_only(const char* name) {
  return std::string(name) == "malloc" ? reinterpret_cast<void*>(counting_malloc) : nullptr;
}

// The first open and free must use the caller's pair exactly once each. With malloc alone on offer
// the count stays at 1, which shows that half a pair is not used; mixing it with another free
// would mismatch the heap calls.
TEST(Allocator, TakenOnlyWhenBothAreAnswered) {
  g_mallocs = g_frees = 0;
  bufstream* d = open_MPEGin_Audio_stream_ex(both, 0, 0);
  ASSERT_NE(d, nullptr);
  free_audio_decoder(d);
  EXPECT_EQ(g_mallocs, 1);
  EXPECT_EQ(g_frees, 1);
  d = open_MPEGin_Audio_stream_ex(malloc_only, 0, 0);
  ASSERT_NE(d, nullptr);
  free_audio_decoder(d);
  EXPECT_EQ(g_mallocs, 1);
}

}  // namespace
}  // namespace mpgadec_test
