// The output media types of the demultiplexer's pins.
#include "DFMediaTypes.h"

#include <cstring>
#include <limits>
#include <numeric>

#include "Logging.h"

namespace {

// Turns what the stream parser learned about an elementary stream into a DirectShow media type.
// The builders set the major type, subtype and format type, get a zeroed format block through
// NewFormat, fill a local header structure and copy it into the block. Where the format carries
// decoder configuration, those bytes follow the header in the same block. VC-1 and H.263 share one
// VIDEOINFOHEADER2 builder, LPCM and AES3 share one WAVEFORMATEX builder, and the AVC1 builder
// runs the H.264 one and then patches its result. The type fields are set before the allocation,
// so after E_OUTOFMEMORY they are already changed although no block exists.
void Trace(const char* name) { Logging::Instance().Write(LOGCAT_TRACE, 1, "%s", name); }

// A zero-filled format block of `size` bytes (the type's previous block dropped); null when no
// memory was to be had, which leaves the type without a block.
BYTE* NewFormat(CMediaType* mt, ULONG size) {
  mt->ResetFormatBuffer();
  BYTE* block = mt->AllocFormatBuffer(size);
  // Zeroing matters because callers do not write the whole block: bytes after the configuration,
  // or a configuration that CopyConfig skips, must read as zero.
  if (block) std::memset(block, 0, size);
  return block;
}

// Saturates instead of wrapping, so an oversized dimension from a damaged header ends at the LONG
// limit and does not turn negative.
LONG ClampLong(int64_t v) {
  if (v > std::numeric_limits<LONG>::max()) return std::numeric_limits<LONG>::max();
  if (v < std::numeric_limits<LONG>::min()) return std::numeric_limits<LONG>::min();
  return LONG(v);
}

// Takes 64-bit edges so that callers can compute crops and sizes without overflow; each edge is
// clamped on its own, and nothing checks that left is below right.
void SetRect(RECT* r, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  r->left = ClampLong(left);
  r->top = ClampLong(top);
  r->right = ClampLong(right);
  r->bottom = ClampLong(bottom);
}

// The caller must have sized the block with the same GetConfigSize, since there is no bounds check
// here. An empty or null configuration copies nothing and leaves the zeros from NewFormat.
void CopyConfig(const SPL::BaseStreamDetector& d, BYTE* target) {
  if (d.GetConfigSize() && d.GetConfigData()) std::memcpy(target, d.GetConfigData(), d.GetConfigSize());
}

// Picture aspect of MPEG-1/2 video by aspect_ratio_information.
// Code 1 means square samples: the picture then has the shape of its w x h, not 1:1 (which
// would tell a renderer to show a 720 x 576 picture square).
void MpegPictureAspect(uint32_t code, uint32_t w, uint32_t h, DWORD* x, DWORD* y) {
  // The mask with 15 keeps any code inside the table. Codes 2, 3 and 4 are 4:3, 16:9 and 2.21:1;
  // the remaining rows give the other codes a usable ratio, so neither part is ever zero.
  static constexpr DWORD kAspect[16][2] = {{1, 1},  {1, 1},  {4, 3}, {16, 9}, {221, 100}, {16, 9}, {16, 9}, {16, 9},
                                           {4, 3},  {4, 3},  {4, 3}, {4, 3},  {4, 3},     {4, 3},  {4, 3},  {4, 3}};
  if ((code & 15) == 1 && w && h) {
    // For 720 x 576 the divisor is 144, giving 5:4. With a zero width or height the branch is
    // skipped and the table's 1:1 applies.
    const uint32_t g = std::gcd(w, h);
    *x = w / g;
    *y = h / g;
    return;
  }
  *x = kAspect[code & 15][0];
  *y = kAspect[code & 15][1];
}

// The common fields of MPEG-1/2 video's VIDEOINFOHEADER part (MPEG-1) or header (MPEG-2).
void FillMpegBitmap(const SPL_VES::VESStreamDetector& d, BITMAPINFOHEADER* bmi) {
  bmi->biSize = 40;
  bmi->biWidth = d.seqHdr.displayWidth;
  bmi->biHeight = d.seqHdr.displayHeight;
  bmi->biXPelsPerMeter = 2000;
  // The horizontal density is fixed at 2000, so the sample shape is expressed by scaling the
  // vertical one alone.
  bmi->biYPelsPerMeter = LONG(2000.0 * d.seqHdr.pelAspectRatio);
}

// Sample aspect ratios of H.264 by aspect_ratio_idc (Table E-1), (1, 1) for 0.
constexpr uint32_t kSar[14][2] = {{1, 1},   {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33}, {24, 11},
                                  {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11}, {64, 33}, {160, 99}};

// The VIDEOINFOHEADER2 type of VC-1 and H.263: w x h, the FourCC, the frame duration, and the
// configuration bytes after the block's marker byte.
HRESULT MakeVideoInfo2(const SPL::BaseStreamDetector& d, const GUID& subtype, DWORD fourcc, uint32_t w, uint32_t h,
                       REFERENCE_TIME frameDuration, CMediaType* mt) {
  mt->SetType(&MEDIATYPE_Video);
  mt->SetSubtype(&subtype);
  mt->SetFormatType(&FORMAT_VideoInfo2);
  mt->SetSampleSize(65535);
  // 112 bytes of VIDEOINFOHEADER2, one marker byte, then the configuration from offset 113.
  BYTE* block = NewFormat(mt, d.GetConfigSize() + 113);
  if (!block) return E_OUTOFMEMORY;
  VIDEOINFOHEADER2 v{};
  SetRect(&v.rcSource, 0, 0, w, h);
  v.rcTarget = v.rcSource;
  v.AvgTimePerFrame = frameDuration;
  v.bmiHeader.biSize = 40;
  v.bmiHeader.biWidth = ClampLong(w);
  v.bmiHeader.biHeight = ClampLong(h);
  v.bmiHeader.biPlanes = 1;
  v.bmiHeader.biBitCount = 24;
  v.bmiHeader.biCompression = fourcc;
  // Three bytes per pixel to match the 24 bits above; 1920 x 1080 gives 6220800. The product is
  // formed in 64 bits and only then cut to a DWORD.
  v.bmiHeader.biSizeImage = DWORD(uint64_t(w) * h * 3);
  v.bmiHeader.biXPelsPerMeter = 2000;
  v.bmiHeader.biYPelsPerMeter = 2000;
  std::memcpy(block, &v, sizeof(v));
  block[112] = 1;
  CopyConfig(d, block + 113);
  return S_OK;
}

// WAVEFORMATEX of 18 bytes for uncompressed audio.
HRESULT MakePcmWave(const GUID& subtype, uint32_t channels, uint32_t rate, uint32_t bits, CMediaType* mt) {
  mt->SetType(&MEDIATYPE_Audio);
  mt->SetSubtype(&subtype);
  mt->SetFormatType(&FORMAT_WaveFormatEx);
  BYTE* block = NewFormat(mt, sizeof(WAVEFORMATEX));
  if (!block) return E_OUTOFMEMORY;
  WAVEFORMATEX w{};
  w.wFormatTag = 0;
  w.nChannels = WORD(channels);
  w.nSamplesPerSec = rate;
  w.wBitsPerSample = WORD(bits);
  w.nBlockAlign = WORD(channels * bits / 8);
  // Multiplied in 64 bits before dividing, so high rates do not overflow. Two channels of 16 bits
  // at 48000 Hz give 192000 bytes per second and a block align of 4.
  w.nAvgBytesPerSec = DWORD(uint64_t(channels) * bits * rate / 8);
  std::memcpy(block, &w, sizeof(w));
  return S_OK;
}

}  // namespace

// --- MPEG-1/2 video -------------------------------------------------------------------------------
namespace SPL_VES {

HRESULT MakeType(const VESStreamDetector& d, CMediaType* mt) {
  // MPEG-1 streams have no sequence extension, so its presence decides between the two formats.
  return d.seqExt.IsValid() ? MakeTypeMPEG2(d, mt) : MakeTypeMPEG1(d, mt);
}

HRESULT MakeTypeMPEG2(const VESStreamDetector& d, CMediaType* mt) {
  Trace("SPL_VES::MakeTypeMPEG2 MPEG2VIDEOINFO");
  mt->SetType(&MEDIATYPE_Video);
  mt->SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
  mt->SetFormatType(&FORMAT_MPEG2Video);
  const uint32_t size = d.GetConfigSize();
  // 136 is the full MPEG2VIDEOINFO including its one-element dwSequenceHeader. The configuration
  // starts at that element, at offset 132, so four zero bytes remain after it.
  BYTE* block = NewFormat(mt, size + 136);
  if (!block) return E_OUTOFMEMORY;
  MPEG2VIDEOINFO v{};
  SetRect(&v.hdr.rcSource, 0, 0, d.seqHdr.displayWidth, d.seqHdr.displayHeight);
  v.hdr.rcTarget = v.hdr.rcSource;
  // The sequence header counts the bit rate in units of 400 bits per second: a value of 15000
  // becomes 6000000.
  v.hdr.dwBitRate = d.seqHdr.bit_rate_value * 400;
  v.hdr.AvgTimePerFrame = d.seqHdr.frameDuration;
  v.hdr.dwInterlaceFlags = d.seqExt.progressive_sequence ? 0 : 1;
  MpegPictureAspect(d.seqHdr.aspect_ratio_information, d.seqHdr.displayWidth, d.seqHdr.displayHeight,
                    &v.hdr.dwPictAspectRatioX, &v.hdr.dwPictAspectRatioY);
  FillMpegBitmap(d, &v.hdr.bmiHeader);
  v.cbSequenceHeader = size;
  v.dwProfile = d.seqExt.profile;
  v.dwLevel = d.seqExt.level;
  // Stops short of dwSequenceHeader, because the configuration takes that place and not the space
  // after the structure. cbSequenceHeader must equal the number of bytes copied there.
  std::memcpy(block, &v, offsetof(MPEG2VIDEOINFO, dwSequenceHeader));
  CopyConfig(d, block + offsetof(MPEG2VIDEOINFO, dwSequenceHeader));
  return S_OK;
}

HRESULT MakeTypeMPEG1(const VESStreamDetector& d, CMediaType* mt) {
  Trace("SPL_VES::MakeTypeMPEG1 MPEG1VIDEOINFO");
  mt->SetType(&MEDIATYPE_Video);
  mt->SetSubtype(&MEDIASUBTYPE_MPEG1Payload);
  mt->SetFormatType(&FORMAT_MPEGVideo);
  const uint32_t size = d.GetConfigSize();
  // 104 is the padded size of MPEG1VIDEOINFO. The sequence header begins at bSequenceHeader,
  // offset 96, so the block ends with spare zero bytes.
  BYTE* block = NewFormat(mt, size + 104);
  if (!block) return E_OUTOFMEMORY;
  MPEG1VIDEOINFO v{};
  SetRect(&v.hdr.rcSource, 0, 0, d.seqHdr.displayWidth, d.seqHdr.displayHeight);
  v.hdr.rcTarget = v.hdr.rcSource;
  v.hdr.dwBitRate = d.seqHdr.bit_rate_value * 400;
  v.hdr.AvgTimePerFrame = d.seqHdr.frameDuration;
  FillMpegBitmap(d, &v.hdr.bmiHeader);
  v.cbSequenceHeader = size;
  std::memcpy(block, &v, offsetof(MPEG1VIDEOINFO, bSequenceHeader));
  CopyConfig(d, block + offsetof(MPEG1VIDEOINFO, bSequenceHeader));
  return S_OK;
}

}  // namespace SPL_VES

// --- H.264 ------------------------------------------------------------------------------------------
namespace SPL_H264 {

HRESULT MakeType(const H264StreamDescriptor& d, CMediaType* mt, bool avc1) {
  Trace("SPL_H264::MakeType MPEG2VIDEOINFO");
  const H264HdrSeqParSet& sps = d.seqParSet;
  mt->SetType(&MEDIATYPE_Video);
  mt->SetSubtype(avc1 ? &MEDIASUBTYPE_AVC1 : &MEDIASUBTYPE_DMX_H264);
  mt->SetFormatType(&FORMAT_MPEG2Video);
  const uint32_t size = d.GetConfigSize();
  BYTE* block = NewFormat(mt, size + 136);
  if (!block) return E_OUTOFMEMORY;

  // Sizes are coded in 16-sample macroblocks, less one: 119 gives 1920. When fields are allowed a
  // map unit covers two macroblock rows, so 33 gives 34 * 16 * 2 = 1088. The 64-bit arithmetic
  // keeps extreme values from wrapping.
  const int64_t width = (int64_t(sps.pic_width_in_mbs_minus1) + 1) * 16;
  const int64_t height = (int64_t(sps.pic_height_in_map_units_minus1) + 1) * 16 * (sps.frame_mbs_only_flag ? 1 : 2);
  MPEG2VIDEOINFO v{};
  if (sps.frame_cropping_flag) {
    // Crop offsets count in steps of 2 samples across and, vertically, 2 lines for frame-only
    // streams or 4 otherwise. A bottom offset of 4 in a frame-only stream removes 8 lines, turning
    // 1088 into 1080.
    const int64_t u = sps.frame_mbs_only_flag ? 2 : 4;
    SetRect(&v.hdr.rcSource, 2 * int64_t(sps.frame_crop_left_offset), u * int64_t(sps.frame_crop_top_offset),
            width - 2 * int64_t(sps.frame_crop_right_offset), height - u * int64_t(sps.frame_crop_bottom_offset));
  } else {
    SetRect(&v.hdr.rcSource, 0, 0, width, height);
  }
  v.hdr.rcTarget = v.hdr.rcSource;
  v.hdr.bmiHeader.biSize = 40;
  // The bitmap size stays the coded size; only the rectangles carry the cropping.
  v.hdr.bmiHeader.biWidth = ClampLong(width);
  v.hdr.bmiHeader.biHeight = ClampLong(height);

  // Aspect: 4:3 unless the VUI gives a usable sample aspect ratio. The picture's shape is that of
  // the displayed (cropped) picture: a 1920x1080 stream is coded 1920x1088.
  v.hdr.dwPictAspectRatioX = 4;
  v.hdr.dwPictAspectRatioY = 3;
  // These defaults belong together: 2868 * 12 / 11 is 3128, the 12:11 sample shape that makes a
  // 704 x 576 picture 4:3.
  v.hdr.bmiHeader.biXPelsPerMeter = 2868;
  v.hdr.bmiHeader.biYPelsPerMeter = 3128;
  if (sps.vui_parameters_present_flag && sps.vui.aspect_ratio_info_present_flag) {
    const uint32_t idc = sps.vui.aspect_ratio_idc;
    uint64_t sar_w = 0, sar_h = 0;
    // Both parts end up zero or both non-zero. Indexes 14 to 254 leave them at zero, which makes
    // the divisor below 0 and keeps the defaults; 255 takes the explicit pair, with 1:1 if either
    // half is zero.
    if (idc < 14) {
      sar_w = kSar[idc][0];
      sar_h = kSar[idc][1];
    } else if (idc == 255) {
      sar_w = sps.vui.sar_width;
      sar_h = sps.vui.sar_height;
      if (!sar_w || !sar_h) sar_w = sar_h = 1;
    }
    // Crop offsets past the picture leave the coded size.
    const int64_t cropW = int64_t(v.hdr.rcSource.right) - v.hdr.rcSource.left;
    const int64_t cropH = int64_t(v.hdr.rcSource.bottom) - v.hdr.rcSource.top;
    const uint64_t shownW = uint64_t(cropW > 0 ? cropW : width), shownH = uint64_t(cropH > 0 ? cropH : height);
    // Sample shape times displayed size gives the picture shape: 1:1 samples at 1920 x 1080 have
    // the divisor 120 and yield 16:9.
    const uint64_t x = sar_w * shownW, y = sar_h * shownH;
    const uint64_t g = std::gcd(x, y);
    if (g) {  // a ratio of 0 : 0 keeps the defaults
      v.hdr.dwPictAspectRatioX = DWORD(x / g);
      v.hdr.dwPictAspectRatioY = DWORD(y / g);
      // The division cannot hit zero: a non-zero divisor g means that sar_h is non-zero too.
      v.hdr.bmiHeader.biYPelsPerMeter = ClampLong(int64_t(sar_w * 2868 / sar_h));
    }
  }
  v.hdr.AvgTimePerFrame = sps.GetFrameDuration();
  v.hdr.dwInterlaceFlags = d.slice.field_pic_flag ? 1 : 0;
  v.dwProfile = sps.profile_idc;
  v.dwLevel = sps.level_idc;
  v.cbSequenceHeader = size;
  std::memcpy(block, &v, offsetof(MPEG2VIDEOINFO, dwSequenceHeader));
  CopyConfig(d, block + offsetof(MPEG2VIDEOINFO, dwSequenceHeader));
  return S_OK;
}

HRESULT MakeTypeAVC1(uint8_t nalLengthSizeMinusOne, const uint8_t* sps, uint32_t spsSize, const uint8_t* pps,
                     uint32_t ppsSize, H264StreamDescriptor* d, CMediaType* mt) {
  if (!d || !mt || (!sps && spsSize) || (!pps && ppsSize)) return E_POINTER;
  // Each set is stored behind a 16-bit length, so a longer one cannot be represented.
  if (spsSize > 0xFFFF || ppsSize > 0xFFFF) return E_FAIL;
  // Both sets are parsed before anything is built, because MakeType takes size, profile and level
  // from seqParSet. Up to that call a failure leaves the media type untouched, though the
  // descriptor may already be changed.
  if (!d->seqParSet.ParsePayload(sps, spsSize)) return E_FAIL;
  if (!d->pictParSet.ParsePayload(pps, ppsSize)) return E_FAIL;
  // Two bytes of length for each set. With sets of 25 and 5 bytes the total is 34: the first
  // length is at 0, its data at 2, the second length at 27 and its data at 29.
  const uint32_t total = spsSize + ppsSize + 4;
  if (!d->SetConfigData(nullptr, total)) return E_OUTOFMEMORY;
  uint8_t* c = d->GetConfigData();
  // Lengths are written high byte first, whatever the byte order of the machine.
  c[0] = uint8_t(spsSize >> 8);
  c[1] = uint8_t(spsSize);
  if (spsSize) std::memcpy(c + 2, sps, spsSize);
  c[2 + spsSize] = uint8_t(ppsSize >> 8);
  c[3 + spsSize] = uint8_t(ppsSize);
  if (ppsSize) std::memcpy(c + 4 + spsSize, pps, ppsSize);
  d->SetDetected();
  const HRESULT hr = MakeType(*d, mt, false);
  if (FAILED(hr)) {
    DMX_LOG_FAILED(hr);
    return hr;
  }
  const DWORD lengthSize = DWORD(nalLengthSizeMinusOne) + 1;
  // For AVC1, dwFlags holds the size of the length field before each NAL unit, so 3 becomes 4. It
  // must be written after MakeType, which allocates the block and leaves this field zero.
  std::memcpy(mt->Format() + offsetof(MPEG2VIDEOINFO, dwFlags), &lengthSize, sizeof(lengthSize));
  d->nalLengthSize = lengthSize;
  mt->SetSubtype(&MEDIASUBTYPE_AVC1);
  return S_OK;
}

}  // namespace SPL_H264

// --- Other video ---------------------------------------------------------------------------------------
namespace SPL_MPEG4 {

HRESULT MakeType(const MPEG4StreamDescriptor& d, CMediaType* mt) {
  Trace("SPL_MPEG4::MakeType");
  mt->SetType(&MEDIATYPE_Video);
  mt->SetSubtype(&MEDIASUBTYPE_DMX_DIVX);
  mt->SetFormatType(&FORMAT_VideoInfo);
  mt->SetSampleSize(65535);
  BYTE* block = NewFormat(mt, d.GetConfigSize() + 88);
  if (!block) return E_OUTOFMEMORY;
  VIDEOINFOHEADER v{};
  const uint32_t w = d.vol.video_object_layer_width, h = d.vol.video_object_layer_height;
  SetRect(&v.rcSource, 0, 0, w, h);
  v.rcTarget = v.rcSource;
  // 333333 units of 100 ns, about 30 frames per second; a fixed value, not one read from the
  // stream.
  v.AvgTimePerFrame = 333333;
  v.bmiHeader.biSize = 40;
  v.bmiHeader.biWidth = LONG(w);
  v.bmiHeader.biHeight = LONG(h);
  v.bmiHeader.biPlanes = 1;
  v.bmiHeader.biXPelsPerMeter = 2000;
  v.bmiHeader.biYPelsPerMeter = 2000;
  std::memcpy(block, &v, sizeof(v));
  CopyConfig(d, block + 88);
  return S_OK;
}

}  // namespace SPL_MPEG4

namespace SPL_VC1 {

HRESULT MakeType(const VC1StreamDescriptor& d, CMediaType* mt) {
  Trace("SPL_VC1::MakeType");
  // The sequence layer stores half the size less one: 959 gives 1920 and 539 gives 1080.
  const uint32_t w = 2 * uint32_t(d.sequenceLayer.max_coded_width) + 2;
  const uint32_t h = 2 * uint32_t(d.sequenceLayer.max_coded_height) + 2;
  return MakeVideoInfo2(d, MEDIASUBTYPE_DMX_WVC1, MakeFourCC('W', 'V', 'C', '1'), w, h,
                        d.sequenceLayer.GetFrameDuration(), mt);
}

}  // namespace SPL_VC1

namespace SPL_H263 {

HRESULT MakeType(const H263StreamDescriptor& d, CMediaType* mt) {
  Trace("SPL_H263::MakeType");
  const int32_t w = d.picture.GetWidth(), h = d.picture.GetHeight();
  // A negative dimension is turned into 0 before the unsigned conversion, which would otherwise
  // make it huge. The frame duration is fixed at about 30 frames per second.
  return MakeVideoInfo2(d, MEDIASUBTYPE_DMX_H263, MakeFourCC('H', '2', '6', '3'), uint32_t(w > 0 ? w : 0),
                        uint32_t(h > 0 ? h : 0), 333333, mt);
}

}  // namespace SPL_H263

// --- Audio -----------------------------------------------------------------------------------------------
namespace SPL_AES {

HRESULT MakeType(const AESStreamDescriptor& d, CMediaType* mt, bool pes) {
  Trace("SPL_AES::MakeType");
  const AESHdr& h = d.header;
  mt->SetType(&MEDIATYPE_Audio);
  mt->SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEX w{};
  w.nChannels = WORD(h.GetChannels());
  w.nSamplesPerSec = h.samplingRate;
  w.nAvgBytesPerSec = h.bitRate / 8;
  w.nBlockAlign = WORD(h.frameLength);
  // The layer field keeps the header's own coding, which runs backwards: 3 is Layer I, 2 is Layer
  // II and 1 is Layer III. Layer III returns from this branch, so `pes` has no effect on it.
  if (h.layer == 1) {  // Layer III
    mt->SetSubtype(&MEDIASUBTYPE_MP3);
    BYTE* block = NewFormat(mt, sizeof(MPEGLAYER3WAVEFORMAT));
    if (!block) return E_OUTOFMEMORY;
    MPEGLAYER3WAVEFORMAT f{};
    f.wfx = w;
    f.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    f.wfx.cbSize = 12;
    f.wID = 1;
    f.nBlockSize = 1;
    f.nFramesPerBlock = 1;
    std::memcpy(block, &f, sizeof(f));
    return S_OK;
  }
  mt->SetSubtype(pes ? &MEDIASUBTYPE_MPEG2_AUDIO : &MEDIASUBTYPE_DMX_MPEG_AUDIO);
  BYTE* block = NewFormat(mt, sizeof(MPEG1WAVEFORMAT));
  if (!block) return E_OUTOFMEMORY;
  MPEG1WAVEFORMAT f{};
  f.wfx = w;
  f.wfx.wFormatTag = WAVE_FORMAT_MPEG;
  // The bytes that MPEG1WAVEFORMAT adds after the 18-byte WAVEFORMATEX.
  f.wfx.cbSize = 22;
  f.fwHeadLayer = h.layer == 3 ? 1 : 2;
  f.dwHeadBitrate = h.bitRate;
  // Turns the two-bit mode number into the flag the format expects: 0 (stereo) becomes 1, 1 (joint
  // stereo) 2, 2 (dual channel) 4 and 3 (mono) 8.
  f.fwHeadMode = WORD(1u << (h.mode & 3));
  f.fwHeadModeExt = h.modeExtension;
  // The library's header keeps no private bit, so that flag (1) stays clear.
  f.fwHeadFlags = WORD((h.copyright ? 2 : 0) | (h.original ? 4 : 0) | (h.protectionBit ? 8 : 0) | (h.version == 3 ? 16 : 0));
  std::memcpy(block, &f, sizeof(f));
  return S_OK;
}

}  // namespace SPL_AES

namespace SPL_AC3 {

HRESULT MakeType(const AC3StreamDescriptor& d, CMediaType* mt) {
  Trace("SPL_AC3::MakeType");
  mt->SetType(&MEDIATYPE_Audio);
  mt->SetSubtype(&MEDIASUBTYPE_DOLBY_AC3);
  mt->SetFormatType(&FORMAT_WaveFormatEx);
  // 18 bytes of WAVEFORMATEX plus the 5 extra bytes announced in cbSize, which stay zero.
  BYTE* block = NewFormat(mt, 23);
  if (!block) return E_OUTOFMEMORY;
  WAVEFORMATEX w{};
  w.wFormatTag = 0x2000;
  w.nChannels = d.header.channels;
  w.nSamplesPerSec = d.header.samplingRate;
  w.nAvgBytesPerSec = d.header.bitRate / 8;
  w.nBlockAlign = d.header.frameSize;
  w.cbSize = 5;
  std::memcpy(block, &w, sizeof(w));
  return S_OK;
}

}  // namespace SPL_AC3

namespace SPL_AAC {

HRESULT MakeType(const AACStreamDescriptor& d, CMediaType* mt) {
  // A non-zero latm selects the alternative subtype and format tag.
  return MakeType(d.header.samplingRate, d.header.channels, d.GetConfigData(), d.GetConfigSize(), d.latm != 0, mt);
}

HRESULT MakeType(uint32_t samplingRate, uint32_t channels, const uint8_t* config, uint32_t configSize, bool alternative,
                 CMediaType* mt) {
  Trace("SPL_AAC::MakeType");
  // cbSize has only 16 bits, so a longer configuration is refused before the media type is
  // touched.
  if (configSize > 0xFFFF) return E_INVALIDARG;
  mt->SetType(&MEDIATYPE_Audio);
  mt->SetSubtype(alternative ? &MEDIASUBTYPE_DMX_AAC_ALT : &MEDIASUBTYPE_AAC);
  mt->SetFormatType(&FORMAT_WaveFormatEx);
  BYTE* block = NewFormat(mt, sizeof(WAVEFORMATEX) + configSize);
  if (!block) return E_OUTOFMEMORY;
  WAVEFORMATEX w{};
  w.wFormatTag = alternative ? 0x01FF : 0x00FF;
  w.nChannels = WORD(channels);
  w.nSamplesPerSec = samplingRate;
  w.cbSize = WORD(configSize);
  std::memcpy(block, &w, sizeof(w));
  // With a null `config` and a non-zero size the block still has room for the bytes, and cbSize
  // still counts them, but they stay zero.
  if (config && configSize) std::memcpy(block + sizeof(w), config, configSize);
  return S_OK;
}

}  // namespace SPL_AAC

namespace SPL_LPCM {

HRESULT MakeType(const LPCMStreamDescriptor& d, CMediaType* mt) {
  Trace("SPL_LPCM::MakeType");
  return MakePcmWave(MEDIASUBTYPE_DVD_LPCM_AUDIO, d.header.channels, d.header.samplingRate, d.header.bitsPerSample, mt);
}

}  // namespace SPL_LPCM

namespace SPL_AES3 {

HRESULT MakeType(const AES3StreamDescriptor& d, CMediaType* mt) {
  Trace("SPL_AES3::MakeType");
  // The sample rate is a constant 48000 Hz here; only the channel count and sample width come from
  // the header.
  return MakePcmWave(MEDIASUBTYPE_DMX_AES3, d.header.channels, 48000, d.header.bitsPerSample, mt);
}

}  // namespace SPL_AES3
