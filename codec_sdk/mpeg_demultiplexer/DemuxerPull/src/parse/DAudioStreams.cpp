#include "DAudioStreams.h"

#include <new>

#include "DCodecSupport.h"
#include "DFMediaTypes.h"
#include "DataDispatcher.h"
#include "PinDeliverer.h"
#include "SRRegistry.h"

namespace DMX {

namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// Per raw format: pin name, media type, nominal bit rate of the record, audio kind of the pin.
struct RawAudioFormat {
  const char16_t* name;
  uint32_t bitrate;
  uint32_t kind;
};

RawAudioFormat FormatOf(const SPL_AAC::AACStreamDescriptor& d, CMediaType* mt) {
  SPL_AAC::MakeType(d, mt);
  return {u"AAC", kAllOnes, kAudioKindAAC};
}
RawAudioFormat FormatOf(const SPL_AC3::AC3StreamDescriptor& d, CMediaType* mt) {
  SPL_AC3::MakeType(d, mt);
  return {u"AC3", d.header.bitRate, kAudioKindAC3};
}
RawAudioFormat FormatOf(const SPL_AES::AESStreamDescriptor& d, CMediaType* mt) {
  SPL_AES::MakeType(d, mt, false);
  return {u"AES", d.header.bitRate, kAudioKindMpeg};
}

}  // namespace

template <class C>
void DStreamLPCM<C>::ParseLPCMHeader(int64_t, const uint8_t* data, uint32_t size) {
  SPL_LPCM::LPCMHdr h;
  if (!h.Parse(data, size)) return;
  m_llDuration += h.duration;
  this->m_rtCalculated = m_llDuration;
}

template class DStreamLPCM<DPSPESStream>;
template class DStreamLPCM<DSSESStream>;
template class DStreamLPCM<DStreamEPVA>;

template <class Base, class Descriptor>
HRESULT DStreamAudioOnly<Base, Descriptor>::CreatePin(DataDispatcher* dispatcher, const Descriptor& descriptor) {
  m_pDispatcher = dispatcher;
  CMediaType mt;
  const RawAudioFormat f = FormatOf(descriptor, &mt);
  // The raw adapters have no identity: every field 0.
  const SPL::StreamID id;
  auto* record = new (std::nothrow) SRStreamAudio(id, f.bitrate);
  return CreateOutput(dispatcher, record, mt, &m_pPin, [&](DemuxerPinOwner* owner, HRESULT* hr) -> DemuxerPinOutput* {
    return new (std::nothrow) DemuxerPinOutputAudio(owner, hr, f.name, *this->GetStreamID(), 0, f.kind, record);
  });
}

template <class Base, class Descriptor>
bool DStreamAudioOnly<Base, Descriptor>::AddData(int64_t position, const uint8_t* data, uint32_t size,
                                                 SPL::ConsumeResult* r, uint8_t) {
  r->consumed = int32_t(size);
  r->remaining = kAllOnes;
  r->continuation = this;
  if (!m_pPin || size == 0) return true;
  if (m_pDispatcher) m_pDispatcher->OnData(m_pPin, position, data, size, 1, m_rtPTS, kNoTime);
  m_rtPTS = kNoTime;
  return true;
}

template class DStreamAudioOnly<SPL_AAC::AACStream, SPL_AAC::AACStreamDescriptor>;
template class DStreamAudioOnly<SPL_AC3::AC3Stream, SPL_AC3::AC3StreamDescriptor>;
template class DStreamAudioOnly<SPL_AES::AESStream, SPL_AES::AESStreamDescriptor>;

}  // namespace DMX
