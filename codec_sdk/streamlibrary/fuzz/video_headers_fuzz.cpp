// Fuzz target over the video consumers: every start code of the input offered to each
// consumer with exactly the bytes to the end (a copy of that size, so a read past it is
// found), the start-code scan, the H.264 slice state, NAL-unit entry and length-prefixed
// processor, and one format's plain and in-place processors, which must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "spl/h263.h"
#include "spl/h264.h"
#include "spl/mpeg4.h"
#include "spl/vc1.h"
#include "spl/ves.h"
#include "spl_test/feed.h"

namespace {

template <class Stream>
struct Positions : SPL::BaseNotify {
  explicit Positions(Stream& s) : stream(s) { s.Subscribe(this); }
  void Notify(SPL::StreamStateHelper*) override {
    seen.push_back(stream.GetEvent()->GetPosition() * 8 + int(stream.GetState()));
  }
  Stream& stream;
  std::vector<int64_t> seen;
};

// The data-parser feed scaled down, its reads still longer than the parser's minimum.
template <class Plain, class InPlace>
void BothProcessors(const uint8_t* data, size_t size, uint32_t read) {
  Plain plain;
  Positions a(plain.GetStream());
  spl_test::FeedLikeDataParser(plain, data, size, read * 8, read, read * 2);
  InPlace inplace;
  Positions b(inplace.GetStream());
  spl_test::FeedInChunks(inplace, data, size, spl_test::Chunking(size, uint32_t(size), 97));
  if (a.seen != b.seen) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  SPL_VES::VESParserConsumer ves;
  SPL_MPEG4::MPEG4ParserConsumer mpeg4;
  SPL_VC1::VC1ParserConsumer vc1;
  SPL_H263::H263ParserConsumer h263;
  for (size_t at = 0; at + 3 <= size; ++at) {
    if (!SPL_H263::H263HdrPicture::IsStartCode(data + at)) continue;
    std::vector<uint8_t> tail(data + at, data + size);
    h263.ParseAtSync(int64_t(at), tail.data(), uint32_t(tail.size()));
  }
  for (size_t at = 0; at + 3 <= size; ++at) {
    if (data[at] != 0 || data[at + 1] != 0 || data[at + 2] != 1) continue;
    std::vector<uint8_t> tail(data + at, data + size);
    ves.ParseAtSync(int64_t(at), tail.data(), uint32_t(tail.size()));
    mpeg4.ParseAtSync(int64_t(at), tail.data(), uint32_t(tail.size()));
    vc1.ParseAtSync(int64_t(at), tail.data(), uint32_t(tail.size()));
  }
  {
    std::vector<uint8_t> block(data, data + size);
    SPL_VES::VESParser p;
    p.SetData(block.data(), uint32_t(block.size()));
    bool end = false;
    uint32_t last = 0;
    while (const uint8_t* q = p.FindNextStartCode(&end)) {
      if (q < block.data() || q + 4 > block.data() + block.size() || p.GetOffset() <= last) std::abort();
      last = p.GetOffset();
    }
    if (p.GetOffset() > block.size()) std::abort();
  }

  // H.264: the consumer at every start code, the slice state over its slices, the NAL-unit
  // entry over the input as one unit, and the length-prefixed processor in chunks.
  SPL_H264::H264ParserConsumer h264;
  SPL_H264::H264StateSlices slices;
  for (size_t at = 0; at + 3 <= size; ++at) {
    if (data[at] != 0 || data[at + 1] != 0 || data[at + 2] != 1) continue;
    std::vector<uint8_t> tail(data + at, data + size);
    SPL::BaseEvent* e = h264.ParseAtSync(int64_t(at), tail.data(), uint32_t(tail.size()));
    if (e && e == h264.ParseAtSync(int64_t(at), tail.data(), uint32_t(tail.size())) &&
        dynamic_cast<SPL::BaseEventParser<SPL_H264::H264HdrSlice>*>(e))
      slices.ProcessSlice(h264.slice, h264.seqParSet);
    slices.GetPictureOrder();
  }
  {
    std::vector<uint8_t> unit(data, data + size);
    h264.ParseNALUnit(0, unit.data(), uint32_t(unit.size()));
  }
  // The first byte picks the format whose two processors are compared.
  switch (data[0] % 5) {
    case 0: BothProcessors<SPL_VES::VESParserProcessor, SPL_VES::VESParserProcessorInPlace>(data, size, 512); break;
    case 1: BothProcessors<SPL_H264::H264ParserProcessor, SPL_H264::H264ParserProcessorInPlace>(data, size, 8192); break;
    case 2: BothProcessors<SPL_MPEG4::MPEG4ParserProcessor, SPL_MPEG4::MPEG4ParserProcessorInPlace>(data, size, 1024); break;
    case 3: BothProcessors<SPL_VC1::VC1ParserProcessor, SPL_VC1::VC1ParserProcessorInPlace>(data, size, 512); break;
    default: BothProcessors<SPL_H263::H263ParserProcessor, SPL_H263::H263ParserProcessorInPlace>(data, size, 512);
  }
  SPL_H264::H264ParserProcessorNALU nalu;
  size_t at = 0;
  for (uint32_t c : spl_test::Chunking(size, uint32_t(size) + 1, 300)) {
    std::vector<uint8_t> chunk(data + at, data + at + c);
    nalu.Process(int64_t(at), chunk.data(), c, uint8_t(c % 7 == 0), uint8_t(c % 3 != 0));
    at += c;
  }
  nalu.End();
  return 0;
}
