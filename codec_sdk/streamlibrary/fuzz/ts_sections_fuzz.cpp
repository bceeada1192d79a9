// Fuzz target over section assembly and the table parses: the input is cut into pieces
// (each led by a length byte whose top bit marks a section start) fed to a section's
// gathering; every complete section is parsed as a PAT, a PMT (with the descriptor kinds
// of every loop) and an object descriptor section, and the CRC is run over it.
#include <cstddef>
#include <cstdint>

#include "spl/ts_supervisor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 16384) return 0;
  SPL_TS::TSTable table;
  SPL_TS::TSTablePAT pat;
  SPL_TS::TSTablePMT pmt;
  SPL_TS::TSSection14496 od;
  SPL_MPEG4::MPEG4DescriptorSLConfig config;
  config.useAccessUnitStartFlag = data[0] & 1;
  config.useAccessUnitEndFlag = (data[0] >> 1) & 1;
  config.usePaddingFlag = (data[0] >> 2) & 1;
  config.OCRLength = (data[0] & 0x08) ? 40 : 0;
  config.useTimeStampsFlag = (data[0] >> 4) & 1;
  config.timeStampLength = (data[0] & 0x20) ? 33 : 0;
  for (size_t at = 1; at < size;) {
    const bool start = data[at] & 0x80;
    uint32_t n = data[at] & 0x7F;
    ++at;
    if (n > size - at) n = uint32_t(size - at);
    uint32_t taken = n;
    table.AddData(data + at, taken, start);
    at += n;
    if (!table.IsComplete()) continue;
    const uint8_t* s = table.GetBuffer();
    const uint32_t k = table.GetCollected();
    SPL_TS::TSTable::CheckCRC(s, k);
    pat.Parse(s, k);
    if (pmt.Parse(s, k)) {
      SPL_TS::TSTablePMTDescriptors kinds;
      kinds.Parse(pmt.programInfo, pmt.programInfoLength);
      for (const SPL_TS::TSTablePMTStream& e : pmt.streams) {
        SPL_TS::TSTablePMTDescriptors streamKinds;
        streamKinds.Parse(e.GetDescriptors(), e.esInfoLength);
      }
    }
    if (od.ParseSection(s, k, config)) od.FindESDescriptor(uint16_t(k));
    SPL_TS::TSSection14496 copy(od);
    table.FreeBuffer();
  }
  return 0;
}
