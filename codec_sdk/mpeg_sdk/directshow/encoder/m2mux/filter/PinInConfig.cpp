// The input pin's parameter set (the stream's settings and observed facts), its overrides,
// the stream-type change, and the media types and connection of the pin.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "DebugLog.h"
#include "ParamHelpers.h"
#include "PinIn.h"
#include "R35.h"
#include "R35Ids.h"

namespace m2mux {

using ModuleConfig::CLimitImpl;
using ModuleConfig::CParamImpl;

namespace {

// One table row: the number kept in the settings block and the text shown for it. CreateParams
// casts the number to the parameter's enum, so the numbers must agree with the enum.
struct Named {
  int32_t value;
  const char* text;
};
constexpr Named kPinTypes[] = {
    {10, "H264 Video"}, {12, "H264 DedarAdoz"}, {14, "MPEG-4"}, {6, "MPEG-4 v5"}, {5, "MPEG-4 v4"},
    {1, "MPEG-2 Video"}, {2, "MPEG-2 Audio"}, {8, "MPEG-1 Video"}, {7, "MPEG-1 Audio"}, {3, "AC3"},
    {11, "AAC"}, {13, "PCM"}, {9, "MPEG-2 Program"}, {15, "DVD Subtitles"}, {32, "PES DVD Subtitles"},
    {0, "Free"}, {16, "Private Data"}, {17, "VC-1"}, {18, "IG PES"}, {20, "PES MPEG Audio"}, {19, "PCR Only"},
};
// These codes are what CompleteConnect derives from the connection's frame duration: 400000 gives
// code 3, listed here as 25. A duration it does not recognise gives 0, Unknown.
constexpr Named kFrameRates[] = {{0, "Unknown"}, {1, "23.97"}, {2, "24"}, {3, "25"}, {4, "29.97"},
                                 {5, "30"}, {6, "50"}, {7, "59.94"}, {8, "60"}};

// Binds an int32_t field through the I4 wrapper so that the parameter reports VT_I4 rather than
// the variant type of a plain int. The field is handed over by address, and callers set a range on
// the result before they pass it to AddParam.
CParamImpl<I4>* I4Param(ConfigStreamImpl* self, const GUID& id, bool ro, int32_t def, int32_t* field, const char* name,
                        bool shown) {
  return new CParamImpl<I4>(self, &id, ro, I4(def), As<I4>(field), name, shown);
}

// Case counts in these codes: DIVX and divx make different GUIDs, and MapMediaType sends them to
// different stream types.
const GUID kFourCC(uint32_t code) { return FourCCGuid(code); }
const GUID kWave50 = FourCCGuid(0x50);
const GUID kWave55 = FourCCGuid(0x55);
const GUID kWave2000 = FourCCGuid(0x2000);
const GUID kWaveFF = FourCCGuid(0xFF);

// The array reference of five takes exactly four characters plus the terminator, so a literal of
// another length does not compile.
uint32_t CC(const char (&s)[5]) { return MakeFourCC(s[0], s[1], s[2], s[3]); }

}  // namespace

// Hands over the block and the version, and creates no parameters; CreateParams does that. Stored
// data with a version other than kVersion is refused by CheckStoredVersion.
ConfigStreamImpl::ConfigStreamImpl(ConfigStream* block)
    : CModuleConfigImpl<ConfigStream>(nullptr, &CLSID_R35Stream, block, kVersion, ModuleConfig::ShownFlag::Dword) {}

// Each parameter gets the address of its field in the settings block, so the block must outlive
// the parameters. The name is the exception: its BSTR lives outside the block and is passed in by
// the caller.
void ConfigStreamImpl::CreateParams(BSTR* nameField) {
  ConfigStream& c = *Settings();
  auto* type = new CParamImpl<BrMuxer::PinType>(this, &sp::StreamType, true, BrMuxer::kFree,
                                                As<BrMuxer::PinType>(&c.streamType), "Stream Type", true);
  for (const Named& n : kPinTypes) type->AddValidValue(new CLimitImpl<BrMuxer::PinType>(BrMuxer::PinType(n.value), n.text));
  AddParam(type);
  auto* pes = I4Param(this, sp::PESPacketSize, false, 0, &c.pesPacketSize, "PES packet size in Bytes", true);
  // The upper bound is the largest value a 16-bit length can express.
  pes->SetRange(I4(0), I4(65535));
  AddParam(pes);
  auto* pad = I4Param(this, sp::PaddingSmall, false, 0, &c.paddingInSmallPackets, "Padding in small packets", false);
  YesNo(pad);
  AddParam(pad);
  auto* pcr = I4Param(this, sp::PutPCR, false, 1, &c.putPCR, "Put PCR", false);
  YesNo(pcr);
  AddParam(pcr);
  AddParam(new CParamImpl<int>(this, &sp::AutoCreated, false, 0, &c.autoCreated, "Auto created", false));
  // The default of 4194304 bytes is 4 MiB and must stay inside the range set on the next line.
  auto* ibs = I4Param(this, sp::InputBufferSize, false, 4194304, &c.inputBufferSize, "Input Buffer Size(Byte)", true);
  ibs->SetRange(I4(100000), I4(45000000));
  AddParam(ibs);
  AddParam(I4Param(this, sp::InitialShift, false, 0, &c.initialTimeShift, "Initial time shift(ms)", true));
  AddParam(I4Param(this, sp::StreamId, false, 0, &c.streamId, "Stream ID", true));
  auto* pesId = I4Param(this, sp::PESId, false, 0, &c.pesId, "Stream PES ID", true);
  pesId->SetRange(I4(0), I4(255));
  AddParam(pesId);
  auto* sub = I4Param(this, sp::SubId, true, 0, &c.subId, "Stream Sub ID", false);
  sub->SetRange(I4(0), I4(255));
  AddParam(sub);
  AddParam(I4Param(this, sp::AnnouncedBitrate, true, 0, &c.announcedBitrate, "Announced Bitrate", true));
  AddParam(I4Param(this, sp::RealBitrate, true, 0, &c.realBitrate, "Real Bitrate", true));
  AddParam(I4Param(this, sp::CorrectBitrate, false, 0, &c.correctBitrate, "Correct Bitrate", true));
  AddParam(I4Param(this, sp::CorrectEBSize, false, 0, &c.correctEBSize, "Correct EB size", true));
  AddParam(I4Param(this, sp::Frequency, true, 0, &c.frequency, "Frequency (Hz)", true));
  auto* rate = new CParamImpl<BrMuxer::FrameRate>(this, &sp::FrameRate, true, BrMuxer::FrameRate(0),
                                                  As<BrMuxer::FrameRate>(&c.announcedFrameRate), "Announced frame rate", true);
  for (const Named& n : kFrameRates) rate->AddValidValue(new CLimitImpl<BrMuxer::FrameRate>(BrMuxer::FrameRate(n.value), n.text));
  AddParam(rate);
  // The cast reinterprets the field's address without converting anything, so currentPinPTS must
  // remain a 64-bit integer.
  AddParam(new CParamImpl<long long>(this, &sp::CurrentPTS, true, 0, reinterpret_cast<long long*>(&c.currentPinPTS),
                                     "Current Pin PTS", true));
  // The ES info pair never stays in the block: SetValue takes both halves (see CPin_In).
  AddParam(I4Param(this, sp::ESInfoLength, false, 0, &c.esInfoLengthParam, "ES Info Length", false));
  AddParam(new CParamImpl<unsigned char*>(this, &sp::ESInfo, false, nullptr, &c.esInfoParam, "Pointer to ES info", false));
  AddParam(new CParamImpl<unsigned char*>(this, &sp::MediaTypeBlock, true, nullptr,
                                          reinterpret_cast<unsigned char**>(&c.mediaType), "mediatype filled internally", false));
  AddParam(I4Param(this, sp::Ended, false, 0, &c.streamEnded, "", false));
  AddParam(new ModuleConfig::CParamStr(this, &sp::StreamName, true, nameField, u"Free Pin", "Stream Name", false));
  AddParam(I4Param(this, sp::IsConnected, true, 0, &c.isConnected, "Is Connected", false));
  AddParam(I4Param(this, sp::ChangingType, false, 0, &c.changingType, "Changing Type", false));
  AddParam(new CParamImpl<int>(this, &sp::StreamNumber, true, -1, &c.streamNumber, "Stream Number", false));
}

// An id with no parameter behind it is ignored, so callers need not check first.
void ConfigStreamImpl::Show(const GUID& id, bool shown) {
  if (ModuleConfig::CBaseParam* p = FindParam(&id)) p->SetShown(shown ? TRUE : FALSE);
}

// ---- overrides ----

HRESULT CPin_In::SetI4(const GUID& id, int32_t v) {
  // Calls the base setter by its qualified name. The pin's own SetValue is bypassed, and with it
  // the PID adjustment, the compatibility reset and the refusals made there.
  VARIANT var{};
  var.vt = VT_I4;
  var.lVal = v;
  return ConfigStreamImpl::SetValue(&id, &var);
}

// Turns one descriptor into a list entry. If Assign or Add refuses it, the method returns before
// the count or the block is touched, and the caller gets no result to tell it so.
void CPin_In::AddDescriptor(const uint8_t* bytes, int32_t length) {
  auto raw = std::make_unique<NS_DESCR::CRaw_descriptor>();
  if (!raw->Assign(bytes, uint32_t(length))) return;
  if (!descriptors.Add(*raw)) return;
  descriptors.Serialise();
  rawDescriptors.push_back(std::move(raw));
  ++descriptorCount;
  // Taken again after every addition, because pointer and length must describe the whole
  // serialised list and not just the newest entry.
  cfg.esInfo = descriptors.Bytes();
  cfg.esInfoLength = int32_t(descriptors.Length());
}

// Ids that need the filter, or a second value, are handled first; the rest go straight to the base
// setter.
HRESULT CPin_In::SetValue(const GUID* id, VARIANT* value) {
  if (!id || !value) return E_POINTER;
  // Pointer and length arrive in separate calls, in either order, and the second one completes the
  // pair. Length 5 followed by pointer p runs AddDescriptor(p, 5) and clears both halves. When the
  // pointer comes first only the address is kept, so its bytes must stay valid until the length
  // arrives.
  if (*id == sp::ESInfo) {
    unsigned char* p = nullptr;
    VARIANT copy{};
    // The conversion works on a copy, which leaves the caller's variant as it was.
    VariantCopy(&copy, value);
    const HRESULT hr = ::VariantToValue(&copy, &p);
    VariantClear(&copy);
    if (FAILED(hr)) return E_INVALIDARG;
    if (esLength > 0) {
      AddDescriptor(p, esLength);
      esLength = 0;
      esPointer = nullptr;
    } else {
      esPointer = p;
    }
    return S_OK;
  }
  if (*id == sp::ESInfoLength) {
    LONG n = 0;
    if (!VariantLong(value, n)) return E_INVALIDARG;
    // A descriptor list entry holds 1 to 63 bytes; anything else is refused whole.
    if (n < 1 || n > 63) return E_INVALIDARG;
    if (esPointer) {
      AddDescriptor(esPointer, n);
      esPointer = nullptr;
      esLength = 0;
    } else {
      esLength = n;
    }
    return S_OK;
  }
  // While connected, the type follows from the media type that CompleteConnect mapped, so it
  // cannot be set from outside.
  if (*id == sp::StreamType && IsConnected()) return E_FAIL;
  // The value is an interface pointer from which the filter finds the target program. A program
  // that already carries an MPEG-2 program stream takes no other stream. That test runs before the
  // same-program shortcut, so it also applies to the pin's current program.
  if (*id == sp::MoveToProgram) {
    if (value->vt != VT_UNKNOWN || !value->punkVal) return E_FAIL;
    CProgram* target = filter->ProgramOf(value->punkVal);
    if (!target) return E_FAIL;
    for (const ProgramStream& s : target->Streams())
      if (s.sender && s.sender->Type() == BrMuxer::kMpeg2Program) return E_FAIL;
    if (target == program) return S_OK;
    const HRESULT hr = filter->MoveStreamToProgram(*this, *target);
    if (FAILED(hr)) return hr;
    // The base setter sees the value only after the move has succeeded.
    return ConfigStreamImpl::SetValue(id, value);
  }
  if (*id == sp::PESPacketSize) {
    LONG v = 0;
    if (VariantLong(value, v)) {
      // Compatibility 1 is tied to a packet size of 2028 and compatibility 2 to 2304. Setting 2304
      // under mode 2 keeps the mode, while 2048 drops it to none. The size itself goes to the base
      // setter in both cases.
      const int32_t compat = filter->Settings()->compatibility;
      if ((compat == 1 && v != 2028) || (compat == 2 && v != 2304)) filter->SetCompatibilityNone();
    }
    return ConfigStreamImpl::SetValue(id, value);
  }
  if (*id == sp::StreamId) {
    const HRESULT hr = ConfigStreamImpl::SetValue(id, value);
    // The filter has the last word on the PID, so the value read back can differ from the one that
    // was set.
    if (SUCCEEDED(hr)) cfg.streamId = filter->UniquePID(*this, cfg.streamId);
    return hr;
  }
  return ConfigStreamImpl::SetValue(id, value);
}

// Answers a few ids from the pin's live state instead of the settings block. VariantClear releases
// whatever the variant held, so callers must pass an initialised one.
HRESULT CPin_In::GetValue(const GUID* id, VARIANT* value) {
  if (!id || !value) return E_POINTER;
  if (*id == sp::Ended) {
    VariantClear(value);
    value->vt = VT_INT;
    // An internal pin reports 0 here even when its ended flag is set.
    value->intVal = ended.load() && !internal ? 1 : 0;
    return S_OK;
  }
  if (*id == sp::StreamName) {
    VariantClear(value);
    value->vt = VT_BSTR;
    // The caller receives its own copy of the string and must free it.
    value->bstrVal = SysAllocString(name.c_str());
    return value->bstrVal ? S_OK : E_OUTOFMEMORY;
  }
  if (*id == sp::SubId) {
    VariantClear(value);
    value->vt = VT_I4;
    // The sub ID is reported for AC3 and PCM alone; other types read 0 whatever the field holds.
    value->lVal = cfg.streamType == BrMuxer::kAC3 || cfg.streamType == BrMuxer::kPCM ? cfg.subId : 0;
    return S_OK;
  }
  if (*id == sp::IsConnected) {
    VariantClear(value);
    value->vt = VT_I4;
    value->lVal = IsConnected() || internal ? 1 : 0;
    return S_OK;
  }
  return ConfigStreamImpl::GetValue(id, value);
}

HRESULT CPin_In::OnParamsChanged(LONG count, const GUID* ids, DWORD) {
  if (count > 0 && !ids) return E_POINTER;
  // Ids are committed one at a time, from last to first, so that a PID change can be compared
  // before and after its own commit.
  for (LONG i = count - 1; i >= 0; --i) {
    const GUID& g = ids[i];
    if (g == sp::ESInfo || g == sp::ESInfoLength) {
      // A stored pointer is never taken up (it would point into another run's memory).
      cfg.esInfoParam = nullptr;
      cfg.esInfoLengthParam = 0;
      continue;
    }
    if (g == sp::StreamId) {
      // Must be read before CommitParams, which may overwrite the field. The program hears of the
      // change only when the two values differ.
      const int32_t old = cfg.streamId;
      CommitParams(1, &g);
      if (old != cfg.streamId) filter->StreamPIDChanged(*program, old, cfg.streamId);
      continue;
    }
    CommitParams(1, &g);
  }
  return S_OK;
}

// Stores the type and recomputes the shown flags from it, the output mode and the internal mark.
// CompleteConnect passes the mapped type, Disconnect passes 0. The work is done in full even when
// the type stays the same; the result only reports whether it differed.
bool CPin_In::SetStreamType(int32_t t) {
  const bool changed = cfg.streamType != t;
  cfg.streamType = t;
  const bool v = IsVideoClass(t);
  // A byte of 0 from StreamTypeByte means there is none to set, and the previous pmtStreamType is
  // kept.
  if (const uint8_t byte = StreamTypeByte(t, uint8_t(filter->AACStreamType()))) cfg.pmtStreamType = byte;
  Show(sp::FrameRate, v);
  Show(sp::RealBitrate, v);
  Show(sp::InputBufferSize, true);
  const bool T = filter->Settings()->output == 2 || filter->Settings()->output == 3;
  const bool Pd = t != 0;
  // Starting values for an ordinary stream, which the branches below adjust. For type 15, for
  // example, the stream ID is shown whatever the output mode, while the bitrate, PES ID and
  // frequency are hidden.
  bool P = true, D = true, A = true, I = T, E = true, S = true, C = true, F = !v;
  if (t == 0 || t == 9) {
    P = A = I = E = S = C = F = false;
    D = Pd;
  } else if (t == 5 || t == 10 || t == 12 || t == 14) {
    F = false;
  } else if (t == 11) {
    F = true;
  } else if (t == 13) {
    P = D = false;
    F = true;
    // For PCM the padding setting is switched on and also hidden, since its flag was cleared
    // above.
    SetI4(sp::PaddingSmall, 1);
  } else if (t == 15) {
    A = false;
    I = true;
    E = false;
    F = false;
  }
  // Comes after the type branches so that it overrides them: an internal pin hides packet size,
  // bitrate and initial shift for every type.
  if (internal) {
    P = A = S = false;
    D = Pd;
  }
  Show(sp::PESPacketSize, P);
  Show(sp::PaddingSmall, D);
  Show(sp::AnnouncedBitrate, A);
  Show(sp::StreamId, I);
  Show(sp::PESId, E);
  Show(sp::InitialShift, S);
  Show(sp::CurrentPTS, C);
  Show(sp::Frequency, F);
  SetI4(sp::ChangingType, 1);
  // Runs last, after the flags and both SetI4 calls, so that one pass covers them all.
  ApplyPending(0);
  return changed;
}

// ---- media types ----

int32_t CPin_In::MapMediaType(const CMediaType& mt) {
  // Maps major type and subtype to a stream type number, with 0 for a format the pin does not
  // take. It also writes pmtStreamType and dvdLpcm on some paths, so a caller that is only asking
  // must save and restore them, as CheckMediaType does.
  const GUID& major = mt.majortype;
  const GUID& sub = mt.subtype;
  if (major == MEDIATYPE_MPEG2_PES) {
    if (sub == MEDIASUBTYPE_MPEG2_AUDIO) return 20;
    if (sub == MEDIASUBTYPE_DVD_SUBPICTURE) return 32;
  }
  if (major == MEDIATYPE_IG && sub == MEDIASUBTYPE_IG) return 18;
  if (major == MEDIATYPE_Stream) {
    if (sub == MEDIASUBTYPE_MPEG2_PROGRAM) {
      cfg.pmtStreamType = 0;
      return 9;
    }
    if (sub == GUID_NULL) return 55;
  }
  if (major == MEDIATYPE_DVD_ENCRYPTED_PACK) {
    if (sub == MEDIASUBTYPE_MPEG2_VIDEO) return 1;
    if (sub == MEDIASUBTYPE_DVD_SUBPICTURE) return 0;
    if (sub == MEDIASUBTYPE_DOLBY_AC3 || sub == kWave2000) return 3;
  }
  if (major == MEDIATYPE_Video) {
    if (sub == MEDIASUBTYPE_H264_Demux || sub == kFourCC(CC("AVC1")) || sub == kFourCC(CC("h264"))) return 10;
    if (sub == kFourCC(CC("divx")) || sub == kFourCC(CC("mp4v")) || sub == kFourCC(CC("MP4V")) ||
        sub == kFourCC(CC("DX50")))
      return 14;
    if (sub == kFourCC(CC("VSSH"))) return 12;
    if (sub == kFourCC(CC("WVC1"))) return 17;
    if (sub == MEDIASUBTYPE_MPEG1Payload) return 8;
    if (sub == MEDIASUBTYPE_MPEG2_VIDEO) return 1;
    if (sub == MEDIASUBTYPE_DVD_SUBPICTURE) return 15;
    // The subtype alone does not settle the version here; biCompression in the format block does.
    // DIVX gives 5, DIV5 gives 6, and anything else, or a missing or short block, gives 0.
    if (sub == kFourCC(CC("DIV3")) || sub == kFourCC(CC("DIVX"))) {
      if (mt.formattype != FORMAT_VideoInfo || !mt.pbFormat || mt.cbFormat < sizeof(VIDEOINFOHEADER)) return 0;
      VIDEOINFOHEADER vih;
      std::memcpy(&vih, mt.pbFormat, sizeof vih);
      if (vih.bmiHeader.biCompression == CC("DIVX")) return 5;
      if (vih.bmiHeader.biCompression == CC("DIV5")) return 6;
      return 0;
    }
    return 0;
  }
  // Cleared before the audio tests so that only the DVD LPCM subtype leaves it set. Both PCM kinds
  // map to 13, and this flag is what tells them apart.
  dvdLpcm = false;
  if (major == MEDIATYPE_Audio) {
    if (sub == kWave55 || sub == MEDIASUBTYPE_MPEG2_AUDIO) return 2;
    if (sub == kWave50) return 7;
    if (sub == MEDIASUBTYPE_DOLBY_AC3 || sub == kWave2000) return 3;
    if (sub == kWaveFF) return 11;
    if (sub == MEDIASUBTYPE_PCM) return 13;
    if (sub == MEDIASUBTYPE_DVD_LPCM_AUDIO) {
      dvdLpcm = true;
      return 13;
    }
    if (sub == MEDIASUBTYPE_MPEG1Payload) return 7;
  }
  return 0;
}

HRESULT CPin_In::CheckMediaType(const CMediaType* mt) {
  if (!mt) return E_POINTER;
  // A proposed type may never become the connection, so the two fields MapMediaType can write are
  // put back after the trial.
  const bool keepLpcm = dvdLpcm;
  const int32_t keepByte = cfg.pmtStreamType;
  const int32_t t = MapMediaType(*mt);
  dvdLpcm = keepLpcm;
  cfg.pmtStreamType = keepByte;
  if (t == 0) return S_FALSE;
  // Types 18 and 13 cannot do without a format block; CompleteConnect refuses them on the same
  // ground.
  if ((t == 18 || t == 13) && (!mt->pbFormat || mt->cbFormat == 0)) return S_FALSE;
  return S_OK;
}

HRESULT CPin_In::GetMediaType(int position, CMediaType* mt) {
  if (!mt) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  // The major type can be a pointer because it refers to a global constant. The subtype is held by
  // value because FourCCGuid builds it on the spot.
  struct Offer {
    const GUID* major;
    GUID sub;
  };
  static const Offer kFree[] = {
      {&MEDIATYPE_Video, FourCCGuid(MakeFourCC('D', 'I', 'V', 'X'))}, {&MEDIATYPE_Audio, FourCCGuid(0x55)},
      {&MEDIATYPE_Audio, FourCCGuid(0x50)}, {&MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO},
      {&MEDIATYPE_Video, MEDIASUBTYPE_H264_Demux}, {&MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload},
      {&MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3}, {&MEDIATYPE_Audio, FourCCGuid(0x2000)},
      {&MEDIATYPE_Video, FourCCGuid(MakeFourCC('V', 'S', 'S', 'H'))},
      {&MEDIATYPE_Video, FourCCGuid(MakeFourCC('W', 'V', 'C', '1'))}, {&MEDIATYPE_Audio, FourCCGuid(0xFF)},
  };
  // The offers depend on the current stream type. Type 3 has two, so positions 0 and 1 succeed and
  // position 2 gets VFW_S_NO_MORE_ITEMS. A free pin walks through the whole kFree table in its
  // order.
  std::vector<Offer> offers;
  switch (cfg.streamType) {
    case 0: offers.assign(std::begin(kFree), std::end(kFree)); break;
    case 1: offers = {{&MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO}}; break;
    case 2: offers = {{&MEDIATYPE_Audio, FourCCGuid(0x55)}}; break;
    case 3: offers = {{&MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3}, {&MEDIATYPE_Audio, FourCCGuid(0x2000)}}; break;
    // Both versions share one subtype; MapMediaType separates them later by the format block.
    case 5: case 6: offers = {{&MEDIATYPE_Video, FourCCGuid(MakeFourCC('D', 'I', 'V', 'X'))}}; break;
    case 7: offers = {{&MEDIATYPE_Audio, FourCCGuid(0x50)}}; break;
    case 8: offers = {{&MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload}}; break;
    case 9: offers = {{&MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM}}; break;
    case 10: offers = {{&MEDIATYPE_Video, MEDIASUBTYPE_H264_Demux}}; break;
    case 12: offers = {{&MEDIATYPE_Video, FourCCGuid(MakeFourCC('V', 'S', 'S', 'H'))}}; break;
    case 13: offers = {{&MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}; break;
    case 14: offers = {{&MEDIATYPE_Video, FourCCGuid(MakeFourCC('d', 'i', 'v', 'x'))}}; break;
    case 15: offers = {{&MEDIATYPE_Video, MEDIASUBTYPE_DVD_SUBPICTURE}}; break;
    case 55: offers = {{&MEDIATYPE_Stream, GUID_NULL}}; break;
    // A type without a case leaves the list empty, so position 0 already reports the end.
    default: break;
  }
  if (size_t(position) >= offers.size()) return VFW_S_NO_MORE_ITEMS;
  mt->InitMediaType();
  mt->SetType(offers[size_t(position)].major);
  mt->SetSubtype(&offers[size_t(position)].sub);
  return S_OK;
}

HRESULT CPin_In::CheckConnect(IPin* pin) {
  // Connections may change only while the filter is stopped. Otherwise the graph is sent an abort
  // event and the attempt fails.
  if (!filter->IsStopped()) {
    filter->NotifyEvent(EC_ERRORABORT, 0, 0);
    return E_FAIL;
  }
  return CBaseInputPin::CheckConnect(pin);
}

HRESULT CPin_In::CompleteConnect(IPin* receive_pin) {
  // Facts from an earlier connection are cleared first, because the new format block may not
  // supply all of them.
  sender->SetStoredFrameDuration(0);
  cfg.unitsPerSecond = 0;
  cfg.announcedFrameRate = 0;
  cfg.announcedBitrate = 0;
  cfg.frequency = 0;
  width = height = channels = bitsPerSample = 0;
  const CMediaType& mt = CurrentMediaType();
  const int32_t t = MapMediaType(mt);
  const ConfigBrMux& s = *filter->Settings();
  // Types 13, 15 and 32 need output 1, type 18 needs output 3, and DMB mode 1 admits just 10 and
  // 11. Testing this before the base call means a refusal leaves the stream type and isConnected
  // as they were.
  if ((t == 13 || t == 15 || t == 32) && s.output != 1) return E_FAIL;
  if (t == 18 && s.output != 3) return E_FAIL;
  if (s.dmbCompatibility == 1 && t != 10 && t != 11) return E_FAIL;
  HRESULT hr = CBaseInputPin::CompleteConnect(receive_pin);
  if (FAILED(hr)) return hr;
  cfg.isConnected = 1;
  SetStreamType(t);
  const bool video = IsVideoClass(t);
  if (video) {
    // Provisional values that hold when the format block gives nothing better. Durations are in
    // units of 100 ns, so 400000 is 40 ms, or 25 frames a second, and 240000 is 24 ms.
    cfg.announcedBitrate = 2000000;
    sender->SetFrameDuration(400000);
  } else {
    sender->SetFrameDuration(240000);
    cfg.announcedBitrate = t == 11 ? 128000 : 256000;
  }
  // The stream's PID.
  int32_t pid = filter->UniquePID(*this, cfg.streamId);
  // Output 3 replaces the PID found above: video gets one fixed value, while type 18 and audio
  // each pick from a range of 32. Types outside these groups keep the unique PID.
  if (s.output == 3) {
    if (video) {
      pid = 0x1011;
    } else if (t == 18) {
      cfg.streamId = 0;
      pid = filter->RangePick(*this, 0x1400, 0x141F);
    } else if (IsAudioClass(t)) {
      cfg.streamId = 0;
      pid = filter->RangePick(*this, 0x1100, 0x111F);
    }
  }
  // SetI4 avoids the UniquePID step in SetValue, so the PID chosen above is stored as it stands.
  SetI4(sp::StreamId, pid);
  ApplyPending(0);
  filter->StreamUpdated(*this);
  const BYTE* fb = mt.pbFormat;
  // A null pointer counts as length 0, so one test covers both forms of a missing block.
  const ULONG fl = fb ? mt.cbFormat : 0;
  if (fl == 0) {
    if (t == 18 || t == 13) return E_FAIL;
  } else {
    // Estimates a bitrate from the picture size. For 720 by 576, 414720 / 19200 is 21.6, floored
    // to 21; times 500000 that gives 10500000, or 5250000 for the types with the lower factor.
    const auto computed = [&](int64_t w, int64_t h) {
      const int64_t per = (t == 5 || t == 6 || t == 10 || t == 12 || t == 14) ? 250000 : 500000;
      // In double: sizes up to INT32_MAX square would overflow 64 bits.
      return int32_t(std::clamp(std::floor(double(w) * double(h) / 19200.0) * double(per), 0.0, double(INT32_MAX)));
    };
    // Sizes from the block as 64-bit differences, held within 0 to INT32_MAX (a damaged
    // rectangle cannot overflow them).
    const auto fit = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, INT32_MAX)); };
    const auto sized = [&](const RECT& r, int64_t bw, int64_t bh, bool fallback) {
      width = fit(int64_t(r.right) - r.left);
      height = fit(int64_t(r.bottom) - r.top);
      // An empty or reversed rectangle has become 0 by now, so both cases fall back to the bitmap
      // header. Its height is negative for top-down pictures, hence the sign change.
      if (fallback && (width == 0 || height == 0)) {
        width = fit(bw);
        height = fit(bh < 0 ? -bh : bh);
      }
    };
    // Stays at -1 unless a video header supplies a duration, and the frame rate step below is then
    // skipped.
    int64_t frameDuration = -1;
    // An MPEG-2 format block begins with a VIDEOINFOHEADER2, so copying that prefix serves both
    // format types.
    if ((mt.formattype == FORMAT_MPEG2Video || mt.formattype == FORMAT_VideoInfo2) && fl >= sizeof(VIDEOINFOHEADER2)) {
      VIDEOINFOHEADER2 v;
      std::memcpy(&v, fb, sizeof v);
      sized(v.rcSource, v.bmiHeader.biWidth, v.bmiHeader.biHeight, mt.formattype == FORMAT_MPEG2Video);
      cfg.announcedBitrate = int32_t(v.dwBitRate);
      // A rate of 0, or one too large for int32_t, is replaced by the estimate, which needs the
      // sizes set just above.
      if (v.dwBitRate == 0 || int64_t(v.dwBitRate) > INT32_MAX) cfg.announcedBitrate = computed(width, height);
      frameDuration = v.AvgTimePerFrame;
    } else if ((mt.formattype == FORMAT_MPEGVideo || mt.formattype == FORMAT_VideoInfo) && fl >= sizeof(VIDEOINFOHEADER)) {
      VIDEOINFOHEADER v;
      std::memcpy(&v, fb, sizeof v);
      sized(v.rcSource, v.bmiHeader.biWidth, v.bmiHeader.biHeight, mt.formattype == FORMAT_VideoInfo);
      const int32_t M = computed(width, height);
      const int64_t given = int64_t(v.dwBitRate);
      // For this format a stated rate more than 20 times the estimate is also rejected. With an
      // estimate of 10500000, anything above 210000000 gives way to it.
      if (mt.formattype == FORMAT_VideoInfo)
        cfg.announcedBitrate = (given == 0 || given > 20 * int64_t(M)) ? M : int32_t(std::min<int64_t>(given, INT32_MAX));
      else
        cfg.announcedBitrate = given == 0 || given > INT32_MAX ? M : int32_t(given);
      frameDuration = v.AvgTimePerFrame;
    } else if (mt.formattype == FORMAT_WaveFormatEx && fl >= sizeof(WAVEFORMATEX)) {
      WAVEFORMATEX w;
      std::memcpy(&w, fb, sizeof w);
      if (t == 13) {
        if (w.nSamplesPerSec != 48000 && w.nSamplesPerSec != 96000) return E_FAIL;
        // A sample frame of no bytes cannot be cut into chunks.
        if (w.nChannels == 0 || w.wBitsPerSample < 8) return E_FAIL;
      }
      cfg.frequency = int32_t(std::min<DWORD>(w.nSamplesPerSec, INT32_MAX));
      // Bytes per second become bits, multiplied in 64 bits so the product cannot overflow: 192000
      // gives 1536000. A rate of 0 keeps the provisional bitrate.
      if (w.nAvgBytesPerSec > 0) cfg.announcedBitrate = int32_t(std::min<int64_t>(int64_t(w.nAvgBytesPerSec) * 8, INT32_MAX));
      channels = w.nChannels;
      bitsPerSample = w.wBitsPerSample;
    }
    if (mt.majortype == MEDIATYPE_Video && frameDuration >= 0) {
      const uint32_t d = uint32_t(frameDuration);
      int32_t r = 0;
      // Only exact durations are recognised. Both roundings of 29.97, 333666 and 333667, give code
      // 4. An unlisted duration gets code 0 but still reaches the sender unchanged.
      switch (d) {
        case 166666: r = 8; break;
        case 166833: r = 7; break;
        case 200000: r = 6; break;
        case 333333: r = 5; break;
        case 333666: case 333667: r = 4; break;
        case 400000: r = 3; break;
        case 416666: r = 2; break;
        case 417188: r = 1; break;
        default: r = 0; break;
      }
      cfg.announcedFrameRate = r;
      sender->SetFrameDuration(frameDuration);
    }
  }
  // Must follow the format block, since it reads the size, frame rate, frequency and channels
  // stored from it.
  if (!CheckCompatibility(s.compatibility)) return E_FAIL;
  // Placed last so that a connection refused above does not add a spare pin.
  if (s.createPinsAutomatically) filter->AddInputPin(-1, nullptr);
  return hr;
}

// Tests the connected stream against a compatibility mode. A free pin or mode 0 passes; any other
// mode fails under output 2, without a format block, or when the mode number is unknown.
bool CPin_In::CheckCompatibility(int32_t mode) const {
  const int32_t t = cfg.streamType;
  if (t == 0 || mode == 0) return true;
  if (filter->Settings()->output == 2) return false;
  const CMediaType& mt = CurrentMediaType();
  if (!mt.pbFormat || mt.cbFormat == 0) return false;
  const int32_t r = cfg.announcedFrameRate;
  const bool video = IsVideoClass(t);
  const auto is = [&](int w, int h) { return width == w && height == h; };
  // Mode 2 ties each picture size to a frame rate code: 480 by 576 passes with code 3 and fails
  // with code 4. Audio must be type 7 at 44100 Hz with at least two channels.
  if (mode == 2) {
    if (video)
      return (t == 1 || t == 8) && ((r == 4 && (is(480, 480) || is(704, 480))) || (r == 3 && (is(480, 576) || is(704, 576))));
    return t == 7 && cfg.frequency == 44100 && channels >= 2;
  }
  if (mode == 1) {
    if (video)
      return (t == 1 || t == 8) &&
             ((r == 4 && (is(720, 480) || is(704, 480) || is(352, 480) || is(352, 240))) ||
              (r == 3 && (is(720, 576) || is(704, 576) || is(352, 576) || is(352, 288))));
    // Stricter than CompleteConnect, which also lets PCM at 96000 Hz through; under mode 1 that
    // stream fails here.
    if (IsAudioClass(t) || t == 13) return cfg.frequency == 48000;
    return t == 15;
  }
  return false;
}

// The same rule as in CompleteConnect, except that a free pin passes.
bool CPin_In::CheckDMB(int32_t mode) const {
  const int32_t t = cfg.streamType;
  return !(mode == 1 && t != 0 && t != 10 && t != 11);
}

HRESULT CPin_In::Disconnect() {
  if (!filter->IsStopped()) {
    filter->NotifyEvent(EC_ERRORABORT, 0, 0);
    return E_FAIL;
  }
  dlog::Scope mark(">%08X %d: CPin_In(%d)::Disconnect", uint32_t(number));
  cfg.isConnected = 0;
  const HRESULT hr = CBaseInputPin::Disconnect();
  // ResetToDefaults would return the stream number to its default of -1, so the number is carried
  // across the reset.
  const int32_t keepNumber = cfg.streamNumber;
  ResetToDefaults();
  cfg.streamNumber = keepNumber;
  // Follows the reset so that the shown flags end up matching a free pin.
  SetStreamType(0);
  return hr;
}

HRESULT CPin_In::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Once marked as removed, the pin hands out no further interfaces, not even those of the base
  // class.
  if (removed.load()) return E_UNEXPECTED;
  // One pointer answers all three ids, which holds only as long as IModuleConfig derives from
  // IPersistStream.
  if (riid == IID_IPersist || riid == IID_IPersistStream || riid == IID_IModuleConfig) {
    *ppv = static_cast<IModuleConfig*>(this);
    AddRef();
    return S_OK;
  }
  if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition) {
    // Seeking is left to the upstream pin, so an unconnected pin has no such interface.
    // GetConnected adds no reference, so there is none to release here.
    IPin* up = GetConnected();
    return up ? up->QueryInterface(riid, ppv) : E_NOINTERFACE;
  }
  return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

}  // namespace m2mux
