/*
 * Turns a recognised elementary stream format into an output pin of the filter. Each format
 * callback gives Detected a pin type, a stream type and two factories, one for the media type and
 * one for the registry entry. Detected gathers the offered types and a copy of the descriptor, and
 * Build then constructs the pin and the stream object and hands them over. Objects sit in
 * unique_ptrs until the registry, the stream object or the filter takes them, so the release calls
 * must stay right after the step that passes each one on.
 */
#include "DCommonStreamDetector.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "DAudioStreams.h"
#include "DVideoStreams.h"
#include "DFMediaTypes.h"
#include "DataDispatcher.h"
#include "DemuxerPinOutput.h"
#include "Logging.h"
#include "SRRegistry.h"

namespace DMX {

// The text is built narrow and widened at the end, so the kind word has to be plain ASCII; it is
// cut at 63 characters and a null kind gives an empty word. For "Video" on PID 256 of program 1
// the result is "Video (PID 256 @ Prog# 1)". A short buffer truncates the name but still ends it
// with a zero.
void FormatPinName(WCHAR* buffer, size_t chars, const char16_t* kind, const SPL::StreamID& id) {
  if (!buffer || chars == 0) return;
  char word[64] = {};
  for (size_t i = 0; kind && kind[i] && i + 1 < sizeof(word); ++i) word[i] = char(kind[i]);
  char text[DPSStreamDetector::kPinNameChars];
  if (id.transport)
    std::snprintf(text, sizeof(text), "%s (PID %d @ Prog# %d)", word, int(id.pid), int(id.programNumber));
  else if (id.subStreamId == 0)
    std::snprintf(text, sizeof(text), "%s (ID %d @ Prog# %d)", word, int(id.streamId), int(id.programNumber));
  else
    std::snprintf(text, sizeof(text), "%s (ID %d/%d @ Prog# %d)", word, int(id.streamId), int(id.subStreamId),
                  int(id.programNumber));
  size_t i = 0;
  // The cast through uint8_t keeps a byte above 127 from being sign-extended into a different wide
  // character.
  for (; text[i] && i + 1 < chars; ++i) buffer[i] = WCHAR(uint8_t(text[i]));
  buffer[i] = 0;
}

namespace {

// {E06D802D-DB46-11CF-B4D1-00805F6CBBEA}
constexpr GUID kSubpictureSubtype = {0xE06D802D, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};

// The offered types of a kind: the type, and, when PES types are offered, copies whose major
// type is MPEG-2 PES.
void AppendPESCopy(std::vector<CMediaType>& types, const CMediaType& mt) {
  // The subtype and format block stay those of mt; the major type is what tells the two apart when
  // a downstream filter connects.
  types.push_back(mt);
  types.back().SetType(&MEDIATYPE_MPEG2_PES);
}

// The subpicture type: a zero-filled 720x480 MPEG2VIDEOINFO without sequence header.
HRESULT MakeSubpictureType(CMediaType* mt) {
  mt->SetType(&MEDIATYPE_Video);
  mt->SetSubtype(&kSubpictureSubtype);
  mt->SetFormatType(&FORMAT_MPEG2Video);
  mt->ResetFormatBuffer();
  // The block is allocated before the structure is filled in, so running out of memory ends here
  // and Detected drops the format without making a pin.
  BYTE* block = mt->AllocFormatBuffer(sizeof(MPEG2VIDEOINFO));
  if (!block) return E_OUTOFMEMORY;
  MPEG2VIDEOINFO v{};
  v.hdr.rcSource.left = 0;
  v.hdr.rcSource.top = 0;
  v.hdr.rcSource.right = 720;
  v.hdr.rcSource.bottom = 480;
  v.hdr.dwBitRate = 2000000;
  // In units of 100 ns, so 333333 is about 33.3 ms a frame, or 30 frames a second.
  v.hdr.AvgTimePerFrame = 333333;
  v.hdr.bmiHeader.biSize = 40;
  v.hdr.bmiHeader.biWidth = 720;
  v.hdr.bmiHeader.biHeight = 480;
  std::memcpy(block, &v, sizeof(v));
  return S_OK;
}

}  // namespace

template <class C, class E, class D>
bool DCommonStreamDetector<C, E, D>::Active() const {
  // The filter test matters to the callers: Build passes GetFilter() to the pin constructor and
  // OnSubpicture calls through it, both relying on this check having passed.
  return m_pDispatcher && m_pDispatcher->GetFilter() && m_pDispatcher->IsInitialising();
}

template <class C, class E, class D>
bool DCommonStreamDetector<C, E, D>::CreatePayloadStream() {
  // A return of true does not mean that a format was found; it is the same whether or not a
  // callback fired.
  this->CheckDetected(1);
  return true;
}

// The steps after the media types, the descriptor copy and the registry entry: the pin name,
// the pin and its offered types, the stream object, the registration and the attachment. A
// failed step ends it; what was built and not yet handed over goes.
template <class C, class E, class D>
template <class Pin, class Stream, class... PinArgs>
void DCommonStreamDetector<C, E, D>::Build(const char16_t* kind, const SPL::StreamID& id, uint32_t privateLength,
                                           const std::vector<CMediaType>& types, bool registerAfterFirst,
                                           std::unique_ptr<SPL::BaseStreamDetector> copy,
                                           std::unique_ptr<SRStream> entry, PinArgs... pinArgs) {
  // A missing entry or an empty type list ends the work before anything is constructed, which is
  // why the loop below can count on an index 0.
  if (!entry || types.empty()) return;
  FormatPinName(m_szPinName, kPinNameChars, kind, id);
  HRESULT hr = S_OK;
  // The pin is given a raw pointer to the entry. As a local it is destroyed before the entry
  // parameter, so on an early return the entry outlives the pin that refers to it.
  std::unique_ptr<Pin> pin(
      new (std::nothrow) Pin(m_pDispatcher->GetFilter(), &hr, m_szPinName, id, privateLength, pinArgs..., entry.get()));
  if (!pin || FAILED(hr)) return;
  bool registered = false;
  // Registration hands over the entry at once, but the pin stays in its unique_ptr until the end
  // of Build. The returns below therefore look at the registered flag and release the pin if the
  // filter already has it.
  auto Register = [&] {
    m_pDispatcher->AddPin(pin.get(), entry.get());
    entry.release();  // the registry's now
    registered = true;
  };
  // The first type is added before registration in both modes. With registerAfterFirst the pin is
  // registered between types[0] and types[1]; otherwise it waits until the stream object exists. A
  // failure at index 0 thus discards pin and entry together.
  for (size_t i = 0; i < types.size(); ++i) {
    if (FAILED(pin->AddMediaType(types[i]))) {
      if (registered) pin.release();  // the filter's already
      return;
    }
    if (i == 0 && registerAfterFirst) Register();
  }
  Stream* stream = new Stream(id, copy.get(), m_pDispatcher, pin.get(), privateLength);
  if (!stream) {
    // The pin keeps its registration (when it was made) and gets no data.
    if (registered) pin.release();
    return;
  }
  copy.release();  // the stream object's now
  if (!registered) Register();
  pin.release();  // the filter's now
  // Attaching comes last, so that packets routed to the stream object meet a pin that already has
  // its types and its registration.
  Attach(stream);
}

// The common path of the format callbacks. The factories run after the null test on d, which lets
// the callbacks' lambdas dereference d without a test of their own. An exception from a factory,
// an allocation or Build is logged under the callback's name and goes no further, so the parser
// that raised the callback carries on.
template <class C, class E, class D>
template <class Pin, class Stream, class Desc, class MakeType, class MakeEntry, class... PinArgs>
void DCommonStreamDetector<C, E, D>::Detected(const char* callback, const char16_t* kind, const SPL::StreamID& id,
                                              uint32_t privateLength, const Desc* d, PESCopies pes,
                                              bool registerAfterFirst, MakeType&& makeType, MakeEntry&& makeEntry,
                                              PinArgs... pinArgs) {
  if (!Active() || !d) return;
  try {
    CMediaType mt;
    if (FAILED(makeType(&mt))) return;
    // The order of this list is the order in which the pin offers its types. MPEG audio with PES
    // copies gives four: the type, its PES copy, the MPEG-2 audio subtype and its PES copy. Other
    // formats that ask for copies give two, and without m_bOfferPES there is just the first.
    std::vector<CMediaType> types{mt};
    if (m_bOfferPES && pes != PESCopies::None) {
      AppendPESCopy(types, mt);
      if (pes == PESCopies::MpegAudio) {
        // The same with the MPEG-2 audio subtype, and its PES copy.
        CMediaType mpeg2 = mt;
        mpeg2.SetSubtype(&MEDIASUBTYPE_MPEG2_AUDIO);
        types.push_back(mpeg2);
        AppendPESCopy(types, mpeg2);
      }
    }
    // Both objects are owned before Build is called, so a throw while the entry is being made also
    // frees the descriptor copy.
    std::unique_ptr<SPL::BaseStreamDetector> copy(new Desc(*d));
    std::unique_ptr<SRStream> entry(makeEntry());
    Build<Pin, Stream>(kind, id, privateLength, types, registerAfterFirst, std::move(copy), std::move(entry),
                       pinArgs...);
  } catch (...) {
    DMX_ERROR(1, "DCommonStreamDetector::%s EXCEPTION", callback);
  }
}

// The sequence header codes the bit rate in units of 400 bit/s, hence the factor: a bit_rate_value
// of 15000 is recorded as 6000000 bit/s.
template <class C, class E, class D>
void DCommonStreamDetector<C, E, D>::OnMPEGVideo(SPL_VES::VESStreamDetector* d) {
  Detected<DemuxerPinOutputVideo<PinDelivererVideoMPEG>, DStreamVES<D>>(
      "OnMPEGVideo", u"Video", OwnID(), 0, d, PESCopies::One, false,
      [&](CMediaType* mt) { return SPL_VES::MakeType(*d, mt); },
      [&] { return new SRStreamVES(OwnID(), d->seqHdr.bit_rate_value * 400, d->seqHdr.frameDuration, *d); });
}

// The one callback that asks for PESCopies::MpegAudio, and so the one whose pin can offer a second
// audio subtype.
template <class C, class E, class D>
void DCommonStreamDetector<C, E, D>::OnMPEGAudio(SPL_AES::AESStreamDescriptor* d) {
  Detected<DemuxerPinOutputAudio, DStreamAES<D>>(
      "OnMPEGAudio", u"Audio", OwnID(), 0, d, PESCopies::MpegAudio, false,
      [&](CMediaType* mt) { return SPL_AES::MakeType(*d, mt, false); },
      [&] { return new SRStreamPES(OwnID(), d->header.bitRate); }, kAudioKindMpeg);
}

template <class C, class E, class D>
void DCommonStreamDetector<C, E, D>::OnAAC(SPL_AAC::AACStreamDescriptor* d) {
  auto makeType = [&](CMediaType* mt) { return SPL_AAC::MakeType(*d, mt); };
  auto makeEntry = [&] { return new SRStreamPES(OwnID(), 64000); };
  // The test for null only protects the read of latm. A null d takes the else branch and is turned
  // away in Detected. LATM streams get the simple pin, the others the audio pin with the AAC kind;
  // types and registry entry are made alike for both.
  if (d && d->latm)
    Detected<DemuxerPinOutputSimple, DStreamAAC<D>>("OnAAC", u"AAC", OwnID(), 0, d, PESCopies::One, false, makeType,
                                                    makeEntry);
  else
    Detected<DemuxerPinOutputAudio, DStreamAAC<D>>("OnAAC", u"AAC", OwnID(), 0, d, PESCopies::One, false, makeType,
                                                   makeEntry, kAudioKindAAC);
}

// One type is offered here even if the detector offers PES types. The stream object is the
// container's carrier D itself, with no parsing wrapper around it, and the recorded bit rate is a
// fixed 64000.
template <class C, class E, class D>
void DCommonStreamDetector<C, E, D>::OnAES3(SPL_AES3::AES3StreamDescriptor* d) {
  Detected<DemuxerPinOutputSimple, D>(
      "OnAES3", u"AES3", OwnID(), 0, d, PESCopies::None, false,
      [&](CMediaType* mt) { return SPL_AES3::MakeType(*d, mt); }, [&] { return new SRStreamPES(OwnID(), 64000); });
}

// Pin, entry and stream object are identified by the sub-stream, not by OwnID(), so several
// sub-streams of one PES stream can each have a pin. The private length 4 reaches both the pin and
// the stream object.
template <class C, class E, class D>
void DCommonStreamDetector<C, E, D>::OnSubStreamAC3(SPL_AC3::AC3StreamDescriptor* d, const SPL::StreamID& sub) {
  Detected<DemuxerPinOutputAudio, DStreamAC3<D>>(
      "OnSubStreamAC3", u"AC3", sub, 4, d, PESCopies::One, false,
      [&](CMediaType* mt) { return SPL_AC3::MakeType(*d, mt); },
      [&] { return new SRStreamPES(sub, d->header.bitRate); }, kAudioKindAC3);
}

template <class C, class E, class D>
void DCommonStreamDetector<C, E, D>::OnAC3(SPL_AC3::AC3StreamDescriptor* d) {
  Detected<DemuxerPinOutputAudio, DStreamAC3<D>>(
      "OnAC3", u"AC3", OwnID(), 0, d, PESCopies::One, false, [&](CMediaType* mt) { return SPL_AC3::MakeType(*d, mt); },
      [&] { return new SRStreamPES(OwnID(), d->header.bitRate); }, kAudioKindAC3);
}

// The bit rate is computed from the header: 2 channels of 16 bits at 48000 Hz give 1536000 bit/s.
// The cast makes the product unsigned from the first factor on.
template <class C, class E, class D>
void DCommonStreamDetector<C, E, D>::OnSubStreamLPCM(SPL_LPCM::LPCMStreamDescriptor* d, const SPL::StreamID& sub) {
  Detected<DemuxerPinOutputSimple, DStreamLPCM<D>>(
      "OnSubStreamLPCM", u"LPCM", sub, 7, d, PESCopies::One, false,
      [&](CMediaType* mt) { return SPL_LPCM::MakeType(*d, mt); },
      [&] {
        const SPL_LPCM::LPCMHdr& h = d->header;
        return new SRStreamPES(sub, uint32_t(h.channels) * h.bitsPerSample * h.samplingRate);
      });
}

// No PES copies are offered for H.264, whatever m_bOfferPES says; the recorded bit rate comes from
// the detected sequence parameter set.
template <class C, class E, class D>
void DCommonStreamDetector<C, E, D>::OnH264(SPL_H264::H264StreamDescriptor* d) {
  Detected<DemuxerPinOutputVideo<PinDelivererVideoH264>, DStreamH264<D>>(
      "OnH264", u"H264", OwnID(), 0, d, PESCopies::None, false,
      [&](CMediaType* mt) { return SPL_H264::MakeType(*d, mt); },
      [&] { return new SRStreamH264(OwnID(), d->seqParSet.GetBitrate(), *d); });
}

// Registers the pin right after its first type, as OnVC1 does, and uses the plain carrier D; the
// bit rate in the entry is a fixed 1000.
template <class C, class E, class D>
void DCommonStreamDetector<C, E, D>::OnMPEG4(SPL_MPEG4::MPEG4StreamDescriptor* d) {
  Detected<DemuxerPinOutputVideo<PinDelivererVideoMPEG4>, D>(
      "OnMPEG4", u"MPEG4", OwnID(), 0, d, PESCopies::One, true,
      [&](CMediaType* mt) { return SPL_MPEG4::MakeType(*d, mt); },
      [&] { return new SRStreamMPEG4(OwnID(), 1000, *d); });
}

template <class C, class E, class D>
void DCommonStreamDetector<C, E, D>::OnVC1(SPL_VC1::VC1StreamDescriptor* d) {
  Detected<DemuxerPinOutputVideo<PinDelivererVideoVC1>, D>(
      "OnVC1", u"VC1", OwnID(), 0, d, PESCopies::One, true, [&](CMediaType* mt) { return SPL_VC1::MakeType(*d, mt); },
      [&] {
        // The entry is held by a unique_ptr while the layers are copied into it, so that a
        // throwing copy does not leak it; Detected takes ownership of the returned pointer.
        std::unique_ptr<SRStreamVC1> vc1(new SRStreamVC1(OwnID(), 1000, d->sequenceLayer.GetFrameDuration()));
        vc1->m_SequenceLayer = d->sequenceLayer;
        vc1->m_EntryPoint = d->entryPoint;
        return vc1.release();
      });
}

template <class C, class E, class D>
void DCommonStreamDetector<C, E, D>::OnSubpicture(SPL_SUBP::SUBPStreamDescriptor* d, const SPL::StreamID& sub) {
  // Checked here as well as in Detected, because the settings are read through the dispatcher's
  // filter before Detected runs.
  if (!Active()) return;
  const EConfig* settings = m_pDispatcher->GetFilter()->GetSettings();
  if (!settings || !settings->subpictureSupport) return;
  // The descriptor adds nothing to the media type: MakeSubpictureType gives the same 720x480 type
  // for each subpicture stream.
  Detected<DemuxerPinOutputSimple, D>("OnSubpicture", u"Subpicture", sub, 1, d, PESCopies::One, false,
                                      MakeSubpictureType, [&] { return new SRStreamVoid(sub, 1000); });
}

// The header declares these same three as extern templates, and the member definitions live here.
// A further container type needs a line in both places, or it fails to link.
template class DCommonStreamDetector<SPL_PS::PSProgramStream, SPL_PS::PSPESStream, DPSPESStream>;
template class DCommonStreamDetector<SPL_SS::SSSystemStream, SPL_SS::SSESStream, DSSESStream>;
template class DCommonStreamDetector<SPL_PVA::PVAStream, SPL_PVA::PVAEStream, DStreamEPVA>;

}  // namespace DMX
