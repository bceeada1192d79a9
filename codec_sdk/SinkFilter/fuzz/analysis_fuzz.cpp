// Arbitrary bytes through stream detection (its answer is ignored: the parse is forced) and
// the index builder as a video elementary, program or transport stream. The first byte picks
// the kind, the second the block size; media writes never reach past the bytes fed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "sink_index.h"
#include "spl/container_probes.h"
#include "spl/descriptors.h"

namespace {

struct Host : sinkidx::SinkIndexHost {
  int64_t fed = 0, written = 0;
  HRESULT WriteGop(int64_t from, int64_t to, int64_t) override {
    // A write never reaches past what was fed.
    if (to > fed || from > fed) std::abort();
    if (to > written) written = to;
    return S_OK;
  }
  int64_t IndexStartTime() override { return 0; }
  void IndexWritten(int64_t, uint32_t, bool) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int kind = data[0] % 3;
  const uint32_t block = 1 + data[1] * 37u;
  data += 2;
  size -= 2;
  const uint32_t n = static_cast<uint32_t>(size);
  SPL_VES::VESStreamDetector ves;
  (void)ves.Detect(data, n, 1);
  (void)SPL_PS::DetectPES::DetectProgramStream(data, n);
  SPL_TS::TSStreamDescriptor ts;
  const bool ts_found = ts.Detect(data, n);

  Host host;
  std::unique_ptr<SPL::ParserProcessorBase> processor;
  sinkidx::CSinkIndex ves_index;
  sinkidx::CSinkPSAttach ps_attach;
  sinkidx::CSinkTSAttach ts_attach;
  sinkidx::CSinkIndex* index = &ves_index;
  if (kind == 0) {
    auto p = std::make_unique<SPL_VES::VESParserProcessor>();
    p->Reset();
    ves_index.CreateBuilder(&p->GetStream(), &host);
    processor = std::move(p);
  } else if (kind == 1) {
    auto p = std::make_unique<SPL_PS::PSProgramStreamProcessor>();
    p->Reset();
    ps_attach.Setup(&p->GetStream(), 0, 0xE0, false, &host);
    index = &ps_attach.Index();
    processor = std::move(p);
  } else {
    auto p = std::make_unique<SPL_TS::TSTransportStreamProcessor>();
    p->Reset();
    SPL_TS::SetPacketSize(*p, ts_found ? ts.GetPacketSize() : 188);
    ts_attach.Setup(&p->GetStream(), 0x100, 0xE0, &host);
    index = &ts_attach.Index();
    processor = std::move(p);
  }
  // The pin's way: append, parse, drop what the parser finished with.
  std::vector<uint8_t> pending;
  int64_t position = 0;
  uint32_t skip = 0;
  for (uint32_t at = 0; at < n; at += block) {
    const uint32_t take = std::min(block, n - at);
    pending.insert(pending.end(), data + at, data + at + take);
    host.fed += take;
    const uint32_t drop = std::min<uint32_t>(skip, uint32_t(pending.size()));
    pending.erase(pending.begin(), pending.begin() + drop);
    position += drop;
    skip -= drop;
    processor->Process(position, pending.data(), uint32_t(pending.size()), 0, 0);
    const uint32_t used = std::min<uint32_t>(processor->GetConsumed(), uint32_t(pending.size()));
    pending.erase(pending.begin(), pending.begin() + used);
    position += used;
    skip += processor->GetLeftover();
  }
  processor->ProcessLast(position, pending.data(), uint32_t(pending.size()), 0, 0);
  processor->End();
  if (index->Builder()) {
    index->Builder()->OnPicture(0, nullptr);
    index->Builder()->AppendEntries(sinkidx::CSinkIndexBuilder::kKeepFile, true, 0);
  }
  ves_index.Detach();
  ps_attach.Detach();
  ts_attach.Detach();
  return 0;
}
