// Stream detection and output pin creation: the detecting stream a container makes for every
// new elementary stream. It is the library's detecting stream with the per-format callbacks
// filled in: when a format is recognised (only while the data parser's initial scan runs) the
// callback builds the media type, a copy of the descriptor, the registry entry, the pin name,
// the output pin with its offered types and the stream object that parses the payload and feeds
// the pin, registers pin and entry with the filter and attaches the stream object to the
// container, which routes the stream's packets to it from then on.
//
// Instances (defined in DCommonStreamDetector.cpp): program stream over DPSPESStream (offering
// the PES type copies), MPEG-1 system stream over DSSESStream and PVA over DStreamEPVA.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "DCarriers.h"
#include "spl/containers.h"
#include "dshow/base.h"
#include "win32/types.h"

namespace DMX {

class SRStream;

// The pin name of a kind word and a stream identity, as ffprobe names the stream:
// "%ls (PID %d @ Prog# %d)", "%ls (ID %d @ Prog# %d)" or "%ls (ID %d/%d @ Prog# %d)". UTF-16 text.
void FormatPinName(WCHAR* buffer, size_t chars, const char16_t* kind, const SPL::StreamID& id);

template <class C, class E, class D>
class DCommonStreamDetector : public SPL::CommonStreamDetector<C, E> {
 public:
  static constexpr size_t kPinNameChars = 260;

  DCommonStreamDetector(const SPL::StreamID& id, int32_t kind, C* container, DataDispatcher* dispatcher,
                        bool offerPESTypes)
      : SPL::CommonStreamDetector<C, E>(id, container, kind), m_pDispatcher(dispatcher), m_bOfferPES(offerPESTypes) {}

  // Detection once more with force set, so the callbacks fire for whatever can still be
  // recognised; the typed streams come from the callbacks, not from the library.
  bool CreatePayloadStream() override;

  void OnMPEGVideo(SPL_VES::VESStreamDetector* d) override;
  void OnMPEGAudio(SPL_AES::AESStreamDescriptor* d) override;
  void OnAAC(SPL_AAC::AACStreamDescriptor* d) override;
  void OnAES3(SPL_AES3::AES3StreamDescriptor* d) override;
  void OnSubStreamAC3(SPL_AC3::AC3StreamDescriptor* d, const SPL::StreamID& sub) override;
  void OnAC3(SPL_AC3::AC3StreamDescriptor* d) override;
  void OnSubStreamLPCM(SPL_LPCM::LPCMStreamDescriptor* d, const SPL::StreamID& sub) override;
  void OnH264(SPL_H264::H264StreamDescriptor* d) override;
  void OnMPEG4(SPL_MPEG4::MPEG4StreamDescriptor* d) override;
  void OnVC1(SPL_VC1::VC1StreamDescriptor* d) override;
  void OnSubpicture(SPL_SUBP::SUBPStreamDescriptor* d, const SPL::StreamID& sub) override;

  DataDispatcher* GetDataDispatcher() const { return m_pDispatcher; }
  bool OffersPESTypes() const { return m_bOfferPES; }
  const WCHAR* GetPinName() const { return m_szPinName; }

 private:
  // Whether callbacks may build pins now (the dispatcher's initial scan runs).
  bool Active() const;
  const SPL::StreamID& OwnID() const { return *SPL::BaseStream::GetStreamID(); }
  enum class PESCopies { None, One, MpegAudio };
  // A recognised format: its media types (with the PES copies when offered), a copy of its
  // descriptor, its registry entry, then Build. Only while the initial scan runs.
  template <class Pin, class Stream, class Desc, class MakeType, class MakeEntry, class... PinArgs>
  void Detected(const char* callback, const char16_t* kind, const SPL::StreamID& id, uint32_t privateLength,
                const Desc* d, PESCopies pes, bool registerAfterFirst, MakeType&& makeType, MakeEntry&& makeEntry,
                PinArgs... pinArgs);
  // The steps after the media types, the descriptor copy and the registry entry.
  template <class Pin, class Stream, class... PinArgs>
  void Build(const char16_t* kind, const SPL::StreamID& id, uint32_t privateLength, const std::vector<CMediaType>& types,
             bool registerAfterFirst, std::unique_ptr<SPL::BaseStreamDetector> copy, std::unique_ptr<SRStream> entry,
             PinArgs... pinArgs);
  // Files a finished stream object with the container (it becomes the stream's carrier).
  void Attach(E* stream) { this->GetContainer()->AddStream(stream); }

  DataDispatcher* m_pDispatcher;
  WCHAR m_szPinName[kPinNameChars] = {};
  bool m_bOfferPES;
};

extern template class DCommonStreamDetector<SPL_PS::PSProgramStream, SPL_PS::PSPESStream, DPSPESStream>;
extern template class DCommonStreamDetector<SPL_SS::SSSystemStream, SPL_SS::SSESStream, DSSESStream>;
extern template class DCommonStreamDetector<SPL_PVA::PVAStream, SPL_PVA::PVAEStream, DStreamEPVA>;

using DPSStreamDetector = DCommonStreamDetector<SPL_PS::PSProgramStream, SPL_PS::PSPESStream, DPSPESStream>;
using DSSStreamDetector = DCommonStreamDetector<SPL_SS::SSSystemStream, SPL_SS::SSESStream, DSSESStream>;
using DPVAStreamDetector = DCommonStreamDetector<SPL_PVA::PVAStream, SPL_PVA::PVAEStream, DStreamEPVA>;

}  // namespace DMX
