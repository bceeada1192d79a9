// What the stand-in sources that read their file find in it: the streams of an ASF header and
// the frames of MPEG audio (the WM ASF reader), the tracks of an ISO or QuickTime file (the
// MOV/3GP sources). The headers are read by the runtime's own tag readers and the toolkit's MP4
// demultiplexer engine; nothing is decoded.
#include <cstring>

#include "AsfHeader.h"
#include "MPEGAudioUtils.h"
#include "demuxer.h"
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

// The parser's reader over the mapped file; a read past its end fails.
class MemoryDmuxReader final : public DmuxReader {
 public:
  MemoryDmuxReader(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}
  uint64_t GetSize() override { return size_; }
  int ReadAt(void* destination, uint32_t count, uint64_t offset, uint32_t* done) override {
    if (done) *done = 0;
    if (offset > size_ || count > size_ - offset) return 1;
    if (count) std::memcpy(destination, data_ + offset, count);
    if (done) *done = count;
    return 0;
  }
  int SeekTo(uint64_t) override { return 0; }

 private:
  const uint8_t* data_;
  uint64_t size_;
};

// An ISO or QuickTime file: per video and sound track the demultiplexer describes, its sample
// entry's codec (the entry type as a FOURCC subtype; MPEG-4 audio as AAC, MPEG audio in MP4 as
// MP3) with its size, or its rate, channels and decoder configuration; the longest track's
// duration; the codes the private interfaces answer (entry types, first character most
// significant; the first sound track's rate). A file the demultiplexer cannot parse, or without
// such a track, is refused.
HRESULT ReadIsoMedia(const uint8_t* data, uint64_t size, SourceFile* file) {
  if (!data || size == 0) return VFW_E_UNSUPPORTED_STREAM;
  MemoryDmuxReader reader(data, size);
  CMP4Demuxer parser;
  if (parser.Init() != 0 || parser.AssignReader(&reader) != 0) return E_OUTOFMEMORY;
  if (parser.Parse() < 0 || !parser.Movie()) return VFW_E_UNSUPPORTED_STREAM;
  for (CMP4TrackAtom* track : parser.Movie()->Tracks()) {
    const DmuxStream* stream = parser.FindByTrack(track->GetTrackID());
    const MP4SampleEntry* e = track->GetSampleEntry(1);
    if (!stream || !e) continue;
    const std::vector<uint8_t>& config = stream->desc.config;
    const uint32_t f = e->format;
    const DWORD littleEndian = MakeFourCC(char(f >> 24), char(f >> 16), char(f >> 8), char(f));
    if (stream->video) {
      BITMAPINFOHEADER bih{};
      bih.biSize = sizeof bih;
      bih.biWidth = e->width;
      bih.biHeight = e->height;
      bih.biPlanes = 1;
      bih.biBitCount = e->depth ? e->depth : 24;
      bih.biCompression = littleEndian;
      std::vector<uint8_t> block(sizeof bih);
      std::memcpy(block.data(), &bih, sizeof bih);
      file->outputs.push_back({VideoOf(block)});
      if (!file->videoCode) file->videoCode = f;
      continue;
    }
    const CMP4SampleDescriptionAtom* stsd = track->Descriptions();
    const uint8_t oti = stsd && stsd->esds ? stsd->esds->objectTypeIndication : e->objectTypeIndication;
    WORD tag = 0;
    if (f == MP4FourCC("mp4a")) tag = oti == 0x69 || oti == 0x6B ? 0x55 : 0xFF;
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = tag;
    wfx.nChannels = e->channelCount;
    wfx.nSamplesPerSec = e->rate > 0 && e->rate < 4294967296.0f ? DWORD(e->rate) : 0;
    wfx.wBitsPerSample = e->sampleSize;
    wfx.nBlockAlign = WORD(wfx.nChannels * wfx.wBitsPerSample / 8);
    wfx.nAvgBytesPerSec = wfx.nBlockAlign * wfx.nSamplesPerSec;
    const size_t extra = config.size() > 0xFFFF - sizeof wfx ? 0 : config.size();
    wfx.cbSize = WORD(extra);
    std::vector<uint8_t> block(sizeof wfx + extra);
    std::memcpy(block.data(), &wfx, sizeof wfx);
    if (extra) std::memcpy(block.data() + sizeof wfx, config.data(), extra);
    StandinType audio = AudioOf(block);
    if (!tag) audio.subtype = FourCCGuid(littleEndian);
    file->outputs.push_back({audio});
    if (!file->audioCode) {
      file->audioCode = f;
      file->rate = LONG(wfx.nSamplesPerSec);
    }
  }
  if (file->outputs.empty()) return VFW_E_UNSUPPORTED_STREAM;
  DmuxFileInfo info;
  parser.GetFileInfo(&info);
  file->duration = info.longestDuration > 0 ? LONGLONG(double(info.longestDuration) * 1e7 + 0.5) : 0;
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
  // The MOV/3GP sources: an ISO or QuickTime box structure with tracks it can describe.
  if (zandu::graph::StreamSubtypeOf(data, size_t(size < 512 ? size : 512)) != MEDIASUBTYPE_QTMovie)
    return VFW_E_UNSUPPORTED_STREAM;
  return ReadIsoMedia(data, size, file);
}

}  // namespace filters_standin
