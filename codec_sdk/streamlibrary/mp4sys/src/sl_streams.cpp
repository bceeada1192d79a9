/*
 * Strips the PES and sync-layer headers from each packet, signals what remains as payload and
 * keeps its composition time.
 */
#include "spl/sl_streams.h"

namespace SPL_PS {

bool PSPESStreamSL::OnPacket(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  if (!OnPacketHeader(e, r)) return false;
  const PSPesPacket* h = static_cast<SPL::BaseEventParser<PSPesPacket>*>(e)->header;
  const uint32_t H = h->GetHeaderSize();
  const uint32_t C = r->consumed > 0 ? uint32_t(r->consumed) : 0;
  const uint32_t size = C > H ? C - H : 0;
  payload.Set(e->GetPosition() + H, e->GetData() + H, size, e->GetFlag());
  if (size == 0) return false;
  compositionTime = kNoTime;
  if (!slHeader.ParseWithConfig(payload.GetData(), size, slConfig)) {
    // Emptied so that unparsed SL header bytes are not taken for payload.
    payload.Set(payload.GetPosition(), payload.GetData(), 0, payload.GetFlag());
    return true;
  }
  // 90000 ticks give 10000 * 1000 = 10,000,000 units, one second.
  if (slHeader.compositionTimeStampFlag) compositionTime = int64_t(slHeader.compositionTimeStamp / 9 * 1000);
  const uint32_t k = slHeader.headerSize < size ? slHeader.headerSize : size;
  // Trimmed before either signal, so a subscriber to the packet state already finds the final
  // payload and time.
  payload.Set(payload.GetPosition() + k, payload.GetData() + k, size - k, payload.GetFlag());
  Signal(PES_PACKET, e);
  Signal(PES_PAYLOAD, &payload);
  return true;
}

bool PSPESStreamSL::AddData(int64_t p, const uint8_t* d, uint32_t n, SPL::ConsumeResult* r, uint8_t flag) {
  if (!PSPESStream::AddData(p, d, n, r, flag)) return false;
  if (flag) accessUnitMark = 1;
  return true;
}

}  // namespace SPL_PS
