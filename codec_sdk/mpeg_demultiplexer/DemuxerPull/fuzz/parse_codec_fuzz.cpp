// Arbitrary bytes through the data path into the codec adapters: the first byte picks the
// filter's mode (demultiplexer or stream parser, subpictures on or off) and the read size, the
// rest is the input. The dispatcher detects the container or elementary stream over an
// in-memory reader (building the adapters and their pins), the whole input is fed as the pull
// thread feeds it into a recording dispatcher, then, after a reset as for a seek, its second
// half; the parsers' tails are parsed at the end. Every input must end without a fault.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "DataParser.h"
#include "parse_codec_reader.h"
#include "parse_codec_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const uint32_t kReads[4] = {0x10000, 4096, 333, 1 << 20};
  const uint8_t mode = data[0];
  const std::vector<uint8_t> bytes(data + 1, data + std::min<size_t>(size, 1 << 20));
  parse_test::TestOwner owner;
  owner.streamParser = (mode & 1) != 0;
  owner.config.subpictureSupport = (mode & 2) != 0;
  parse_test::RecordingDispatcher d(&owner);
  codec_test::BytesReader reader(bytes);
  if (d.Init(&reader, 0x400000) != S_OK) return 0;
  d.Reset();
  const uint32_t read = kReads[(mode >> 2) & 3];
  codec_test::FeedDispatcher(d, bytes, read);
  d.Reset();
  codec_test::FeedDispatcher(d, bytes, read, bytes.size() / 2);
  if (SPL::ParserProcessorBase* p = d.GetParser()->GetProcessor()) p->End();
  return 0;
}
