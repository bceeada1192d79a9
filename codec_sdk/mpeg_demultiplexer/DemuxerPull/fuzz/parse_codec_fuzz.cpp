// Arbitrary bytes through the data path into the codec adapters: the first byte picks the
// filter's mode (demultiplexer or stream parser, subpictures on or off) and the read size, the
// rest is the input. The dispatcher detects the container or elementary stream over an
// in-memory reader (building the adapters and their pins), the whole input is fed as the pull
// thread feeds it into a recording dispatcher, then, after a reset as for a seek, its second
// half; the parsers' tails are parsed at the end. Every input must end without a fault.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "DataParser.h"
#include "parse_core_support.h"
#include "sync_reader.h"

namespace {

// An IAsyncReader over a byte vector: only the synchronous reads and the length.
class BytesReader : public navtest::SyncReaderBase {
 public:
  explicit BytesReader(const std::vector<uint8_t>& bytes) : m_Bytes(bytes) {}
  HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
    if (position < 0 || length < 0 || uint64_t(position) > m_Bytes.size()) return E_INVALIDARG;
    const size_t n = std::min<size_t>(size_t(length), m_Bytes.size() - size_t(position));
    if (n) std::memcpy(buffer, m_Bytes.data() + position, n);
    return n == size_t(length) ? S_OK : S_FALSE;
  }
  HRESULT Length(LONGLONG* total, LONGLONG* available) override {
    if (total) *total = LONGLONG(m_Bytes.size());
    if (available) *available = LONGLONG(m_Bytes.size());
    return S_OK;
  }

 private:
  const std::vector<uint8_t>& m_Bytes;
};

// The pull thread's feed from `from`: a window growing by `read` bytes, unconsumed bytes
// offered again, the last window through the end-of-data pass.
void Feed(DMX::DataDispatcher& d, const std::vector<uint8_t>& bytes, size_t from, uint32_t read) {
  size_t pos = from, end = from;
  for (;;) {
    end = std::min(bytes.size(), end + read);
    uint32_t len = uint32_t(end - pos);
    if (end == bytes.size()) {
      d.ProcessLast(int64_t(pos), bytes.data() + pos, len);
      return;
    }
    if (d.ProcessData(int64_t(pos), bytes.data() + pos, &len) != S_OK) return;
    pos += len;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const uint32_t kReads[4] = {0x10000, 4096, 333, 1 << 20};
  const uint8_t mode = data[0];
  const std::vector<uint8_t> bytes(data + 1, data + std::min<size_t>(size, 1 << 20));
  parse_test::TestOwner owner;
  owner.streamParser = (mode & 1) != 0;
  owner.config.subpictureSupport = (mode & 2) != 0;
  parse_test::RecordingDispatcher d(&owner);
  BytesReader reader(bytes);
  if (d.Init(&reader, 0x400000) != S_OK) return 0;
  d.Reset();
  const uint32_t read = kReads[(mode >> 2) & 3];
  Feed(d, bytes, 0, read);
  d.Reset();
  Feed(d, bytes, bytes.size() / 2, read);
  if (SPL::ParserProcessorBase* p = d.GetParser()->GetProcessor()) p->End();
  return 0;
}
