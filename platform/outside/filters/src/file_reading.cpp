// What the stand-in sources that read their file find in it: the streams of an ASF header and
// the frames of MPEG audio (the WM ASF reader), the boxes of an ISO or QuickTime file (the
// MOV/3GP sources). The headers are read by the runtime's own tag readers; nothing is decoded.
#include <cstring>

#include "AsfHeader.h"
#include "MPEGAudioUtils.h"
#include "graph/graph.h"
#include "graph/system_filters.h"
#include "table.h"
#include "win32/filemap.h"

namespace filters_standin {

namespace {

constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002u);

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (uint32_t(Le16(p + 2)) << 16); }

StandinType AudioOf(const std::vector<uint8_t>& wfx) {
  StandinType t;
  t.major = MEDIATYPE_Audio;
  t.subtype = FourCCGuid(Le16(wfx.data()));
  t.format = FORMAT_WaveFormatEx;
  t.block.assign(wfx.begin(), wfx.end());
  return t;
}

// A VIDEOINFOHEADER around the stream's BITMAPINFOHEADER (and the bytes that follow it).
StandinType VideoOf(const std::vector<uint8_t>& bih) {
  StandinType t;
  t.major = MEDIATYPE_Video;
  t.subtype = FourCCGuid(Le32(bih.data() + 16));
  t.format = FORMAT_VideoInfo;
  t.width = LONG(Le32(bih.data() + 4));
  t.height = LONG(Le32(bih.data() + 8));
  const size_t head = offsetof(VIDEOINFOHEADER, bmiHeader);
  t.block.assign(head, 0);
  t.block.insert(t.block.end(), bih.begin(), bih.end());
  return t;
}

HRESULT ReadAsf(const uint8_t* data, uint64_t size, SourceFile* file) {
  AsfHeaderInfo info;
  const HRESULT hr = info.Parse(data, size);
  if (FAILED(hr)) return hr;
  for (const AsfStream& s : info.streams) {
    if (s.format.empty()) continue;
    file->outputs.push_back({s.audio ? AudioOf(s.format) : VideoOf(s.format)});
  }
  if (file->outputs.empty()) return VFW_E_UNSUPPORTED_STREAM;
  file->duration = info.duration > 0 ? info.duration : 0;
  return S_OK;
}

// MPEG audio: the first valid frame header after an ID3v2 tag gives the format (MP3 as
// WAVEFORMATEX tag 0x55, Layers I and II as tag 0x50); the frame scan gives the duration.
HRESULT ReadMpegAudio(const uint8_t* data, uint64_t size, SourceFile* file) {
  const MPEGAudioScan scan = ScanMPEGAudioData(data, size);
  if (scan.frames == 0 || scan.Seconds() <= 0.0f) return VFW_E_UNSUPPORTED_STREAM;
  uint64_t at = 0;
  if (size >= 10 && std::memcmp(data, "ID3", 3) == 0)
    at = 10 + ((uint64_t(data[6] & 0x7F) << 21) | (uint64_t(data[7] & 0x7F) << 14) | (uint64_t(data[8] & 0x7F) << 7) |
               uint64_t(data[9] & 0x7F));
  MPEGAudioHeader header;
  for (; at + 4 <= size; ++at) {
    if (data[at] != 0xFF) continue;
    header.Parse((uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) | (uint32_t(data[at + 2]) << 8) |
                 data[at + 3]);
    if (header.IsValid()) break;
  }
  if (at + 4 > size) return VFW_E_UNSUPPORTED_STREAM;
  WAVEFORMATEX wfx{};
  const bool layer3 = header.layer == 1;  // the field counts down: 1 is Layer III
  wfx.wFormatTag = layer3 ? 0x55 : 0x50;
  wfx.nChannels = header.channelMode == 3 ? 1 : 2;
  wfx.nSamplesPerSec = DWORD(header.GetSampleRate());
  wfx.nAvgBytesPerSec = header.GetBitrate() / 8;
  wfx.nBlockAlign = 1;
  std::vector<uint8_t> block(sizeof wfx);
  std::memcpy(block.data(), &wfx, sizeof wfx);
  file->outputs.push_back({AudioOf(block)});
  file->duration = LONGLONG(double(scan.Seconds()) * 1e7 + 0.5);
  return S_OK;
}

}  // namespace

HRESULT ReadSourceFile(const std::string& path, const CLSID& clsid, SourceFile* file) {
  *file = SourceFile();
  PlatformFileView view;
  const int error = view.Open(path);
  if (error == 2) return kFileNotFound;
  const uint8_t* data = error == 0 ? view.data() : nullptr;
  const uint64_t size = error == 0 ? view.size() : 0;
  if (clsid == CLSID_WMAsfReader) {
    const HRESULT hr = ReadAsf(data, size, file);
    if (hr != NS_E_INVALID_INPUT_FORMAT) return hr;  // ASF: its streams, or none it can offer
    return SUCCEEDED(ReadMpegAudio(data, size, file)) ? S_OK : NS_E_INVALID_INPUT_FORMAT;
  }
  // The MOV/3GP sources: an ISO or QuickTime box structure, or nothing.
  if (zandu::graph::StreamSubtypeOf(data, size_t(size < 512 ? size : 512)) != MEDIASUBTYPE_QTMovie)
    return VFW_E_UNSUPPORTED_STREAM;
  return S_FALSE;
}

}  // namespace filters_standin
