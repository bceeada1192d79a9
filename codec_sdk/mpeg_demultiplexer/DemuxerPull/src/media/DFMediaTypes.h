// Output media types: one builder per elementary stream format, from the descriptor the stream
// parser library filled while detecting the stream into the caller's (fresh) CMediaType.
// Results: S_OK; E_OUTOFMEMORY when the format block cannot be allocated (the type is then left
// without one); E_FAIL from the AVC1 builder when a parameter set does not parse.
#pragma once

#include <cstdint>

#include "dshow/base.h"
#include "spl/descriptors.h"

// Subtypes of the output pins that the platform does not name.
inline constexpr GUID MEDIASUBTYPE_DMX_H264 = {0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}};
inline constexpr GUID MEDIASUBTYPE_DMX_DIVX = FourCCGuid(MakeFourCC('d', 'i', 'v', 'x'));
inline constexpr GUID MEDIASUBTYPE_DMX_WVC1 = FourCCGuid(MakeFourCC('W', 'V', 'C', '1'));
inline constexpr GUID MEDIASUBTYPE_DMX_H263 = FourCCGuid(MakeFourCC('h', '2', '6', '3'));
inline constexpr GUID MEDIASUBTYPE_DMX_MPEG_AUDIO = FourCCGuid(0x00000050);
inline constexpr GUID MEDIASUBTYPE_DMX_AAC_ALT = FourCCGuid(0x000001FF);
inline constexpr GUID MEDIASUBTYPE_DMX_AES3 = {0x028E1122, 0x4387, 0x4870, {0xBA, 0xD3, 0x6B, 0x1D, 0x65, 0x78, 0xEA, 0x1F}};

namespace SPL_VES {
// MPEG-2 type when the descriptor's sequence extension is valid, else the MPEG-1 type.
HRESULT MakeType(const VESStreamDetector& descriptor, CMediaType* mt);
HRESULT MakeTypeMPEG2(const VESStreamDetector& descriptor, CMediaType* mt);
HRESULT MakeTypeMPEG1(const VESStreamDetector& descriptor, CMediaType* mt);
}  // namespace SPL_VES

namespace SPL_H264 {
// The H.264 type (the AVC1 subtype when `avc1` is set).
HRESULT MakeType(const H264StreamDescriptor& descriptor, CMediaType* mt, bool avc1 = false);
// For parameter sets from outside the stream (NAL units without start codes): fills the empty
// `descriptor`, then gives the AVC1 type whose sequence header holds the length-prefixed sets.
HRESULT MakeTypeAVC1(uint8_t nalLengthSizeMinusOne, const uint8_t* sps, uint32_t spsSize, const uint8_t* pps,
                     uint32_t ppsSize, H264StreamDescriptor* descriptor, CMediaType* mt);
}  // namespace SPL_H264

namespace SPL_MPEG4 {
HRESULT MakeType(const MPEG4StreamDescriptor& descriptor, CMediaType* mt);
}
namespace SPL_VC1 {
HRESULT MakeType(const VC1StreamDescriptor& descriptor, CMediaType* mt);
}
namespace SPL_H263 {
HRESULT MakeType(const H263StreamDescriptor& descriptor, CMediaType* mt);
}
namespace SPL_AES {
// `pes`: the MPEG-2 audio subtype for Layer I and II.
HRESULT MakeType(const AESStreamDescriptor& descriptor, CMediaType* mt, bool pes);
}
namespace SPL_AC3 {
HRESULT MakeType(const AC3StreamDescriptor& descriptor, CMediaType* mt);
}
namespace SPL_AAC {
HRESULT MakeType(const AACStreamDescriptor& descriptor, CMediaType* mt);
HRESULT MakeType(uint32_t samplingRate, uint32_t channels, const uint8_t* config, uint32_t configSize, bool alternative,
                 CMediaType* mt);
}  // namespace SPL_AAC
namespace SPL_LPCM {
HRESULT MakeType(const LPCMStreamDescriptor& descriptor, CMediaType* mt);
}
namespace SPL_AES3 {
HRESULT MakeType(const AES3StreamDescriptor& descriptor, CMediaType* mt);
}
