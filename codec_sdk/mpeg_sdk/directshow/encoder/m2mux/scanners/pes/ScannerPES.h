// Input that already arrives as PES packets: passed on packet by packet with the times of
// each packet's own header (the previous one's when it carries none).
#pragma once

#include "ScannerBase.h"
#include "spl/carriers.h"
#include "spl/ps_headers.h"
#include "spl/ps_parsers.h"

namespace m2mux {

class CScannerPES : public SPL_PS::PSPESStream, public CScannerBase {
 public:
  explicit CScannerPES(IScannerOwner& o);
  uint8_t* Scan(uint8_t** scanPos, uint32_t bytes) override;
  int Flush(uint8_t** scanPos, int32_t bytes) override;
  int Reset() override;

  // A 90 kHz stamp in 100 ns units.
  static int64_t FromClock(int64_t v) { return (v / 9) * 1000; }

 private:
  // Emits the packet [unitStart, end) with prevPacket's times.
  int EmitPes(uint8_t* end);

  SPL_PS::PSProgramStreamParser parser{1, 15};
  SPL_PS::PSProgramStreamParserConsumer consumer;
  SPL_PS::PSPesPacket prevPacket;
};

}  // namespace m2mux
