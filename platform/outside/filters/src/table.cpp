// The default rows: what each stand-in filter accepts, offers and answers.
#include "table.h"

#include "FGFilterIds.h"
#include "dshow/register.h"

namespace filters_standin {

namespace {

// The subtype of H.264 video that the toolkit's MPEG demultiplexer gives its pins.
constexpr GUID kDemuxerH264 = {0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}};

// Builds a media type that constrains only the major type and, if given, the subtype; the other
// fields keep StandinType's defaults. Callers that leave out the subtype, as Renderer does, get
// GUID_NULL, which DirectShow treats as a wildcard in a partial media type.
StandinType Accept(const GUID& major, const GUID& subtype = GUID_NULL) {
  StandinType t;
  t.major = major;
  t.subtype = subtype;
  return t;
}

// The aspect ratio defaults to 0:0, meaning the caller states none. It matters when the pixel size
// alone does not give the picture shape: 720x576 is 1.25 to 1, so the MPEG splitter rows pass 16
// and 9 explicitly.
StandinType Video(const GUID& subtype, const GUID& format, LONG width, LONG height, DWORD ax = 0, DWORD ay = 0) {
  StandinType t;
  t.major = MEDIATYPE_Video;
  t.subtype = subtype;
  t.format = format;
  t.width = width;
  t.height = height;
  t.aspectX = ax;
  t.aspectY = ay;
  return t;
}

// Sets no sample rate or channel count, so those stay at whatever StandinType starts with; only
// the format block's kind is fixed here.
StandinType Audio(const GUID& subtype) {
  StandinType t;
  t.major = MEDIATYPE_Audio;
  t.subtype = subtype;
  t.format = FORMAT_WaveFormatEx;
  return t;
}

// The output type shared by the video decoder rows. It carries no picture size, unlike the types
// built by Video; the decodedVideo flag marks it as decoder output instead.
StandinType DecodedVideo() {
  StandinType t;
  t.major = MEDIATYPE_Video;
  t.subtype = MEDIASUBTYPE_RGB32;
  t.format = FORMAT_VideoInfo;
  t.decodedVideo = true;
  return t;
}

// Starts from Audio so that decoded sound keeps the same wave format block as compressed sound and
// differs only in the PCM subtype and the flag.
StandinType DecodedAudio() {
  StandinType t = Audio(MEDIASUBTYPE_PCM);
  t.decodedAudio = true;
  return t;
}

// Reads exactly four characters without checking the length, so pass a literal of at least four.
// DirectShow's FOURCC subtypes hold the first character in the low byte, which makes "avc1"
// 0x31637661 here, the reverse of what BigEndianCode gives.
GUID FourCC(const char* c) { return FourCCGuid(MakeFourCC(c[0], c[1], c[2], c[3])); }
DWORD BigEndianCode(const char* c) {
  // The first character lands in the top byte: "avc1" gives 0x61766331. The cast to BYTE comes
  // before the widening because char may be signed, and a character above 0x7F would otherwise
  // sign-extend and overwrite the higher bytes.
  return (DWORD(BYTE(c[0])) << 24) | (DWORD(BYTE(c[1])) << 16) | (DWORD(BYTE(c[2])) << 8) | DWORD(BYTE(c[3]));
}

// The outer vector of outputs has one entry per pin and the inner one lists the types that pin
// offers. So {{a, b}} is one pin with two choices, as in the MPEG1Splitter row, while {{a}, {b}}
// is two pins, as in mpegSplitterOutputs. Features, extensions and the MOV answers are not
// parameters; callers set them on the returned row.
StandinFilterRow Row(const CLSID& clsid, const char* name, StandinFilterKind kind, DWORD merit,
                     std::vector<StandinType> accepts, std::vector<std::vector<StandinType>> outputs) {
  StandinFilterRow r;
  r.clsid = clsid;
  r.name = name;
  r.kind = kind;
  r.merit = merit;
  r.accepts = std::move(accepts);
  r.outputs = std::move(outputs);
  return r;
}

StandinFilterRow Transform(const CLSID& clsid, const char* name, DWORD merit, std::vector<StandinType> accepts,
                           StandinType out) {
  // One output pin offering one type.
  return Row(clsid, name, StandinFilterKind::kTransform, merit, std::move(accepts), {{out}});
}

// Accepts the whole major type and has no output pins, since a renderer ends its branch of the
// graph.
StandinFilterRow Renderer(const CLSID& clsid, const char* name, DWORD merit, const GUID& major) {
  return Row(clsid, name, StandinFilterKind::kRenderer, merit, {Accept(major)}, {});
}

StandinFilterRow MovSource(const CLSID& clsid, const char* name, DWORD features) {
  // The accept list is empty because a source has no input pin. Video is on the first output pin
  // and sound on the second.
  StandinFilterRow r = Row(clsid, name, StandinFilterKind::kSource, MERIT_DO_NOT_USE, {},
                           {{Video(FourCC("avc1"), FORMAT_VideoInfo, 640, 360)}, {Audio(MEDIASUBTYPE_AAC)}});
  // The file-reading flag is added for every caller, so AltMovSource, which passes 0, still has
  // it.
  r.features = features | kStandinReadsFile;
  // These codes are in big-endian order, unlike the pin's subtype above, although both are spelled
  // "avc1". Keep the two in step when changing the codec.
  r.videoCode = BigEndianCode("avc1");
  r.audioCode = BigEndianCode("mp4a");
  r.qtRate = 44100;
  r.qtFourCC = BigEndianCode("avc1");
  r.duration = 100000000;  // 10 s
  return r;
}

// The WM ASF reader reads ASF files (their header's streams) and MPEG audio; the system
// registers it for the Windows Media extensions.
StandinFilterRow AsfReader() {
  StandinFilterRow r = Row(CLSID_WMAsfReader, "WMAsfReader", StandinFilterKind::kSource, MERIT_DO_NOT_USE, {},
                           {{Audio(MEDIASUBTYPE_MP3)}});
  r.features = kStandinReadsFile;
  r.extensions = {".asf", ".wma", ".wmv"};
  return r;
}

}  // namespace

// Builds a new table on each call and returns it by value, so a caller can change its copy without
// affecting later calls.
std::vector<StandinFilterRow> DefaultRows() {
  const std::vector<StandinType> mpegVideo = {Accept(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO),
                                              Accept(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Packet),
                                              Accept(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload)};
  // Shared with the outputs below by the MPEG2Splitter and OutsideMPEGSplitter rows. Both also
  // have MERIT_NORMAL, so merit does not rank one above the other.
  const std::vector<StandinType> mpegSplitterInput = {Accept(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM),
                                                      Accept(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT),
                                                      Accept(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1System)};
  const std::vector<std::vector<StandinType>> mpegSplitterOutputs = {
      {Video(MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, 720, 576, 16, 9)}, {Audio(MEDIASUBTYPE_MPEG2_AUDIO)}};
  std::vector<StandinType> divx;
  // Upper and lower case are listed separately because a FOURCC subtype compares by its bytes:
  // "divx" and "DIVX" are different GUIDs. A mixed spelling such as "DivX" would need its own
  // entry.
  for (const char* c : {"divx", "DIVX", "dvx1", "DVX1", "dx50", "DX50", "DIV3", "div3", "DIV4", "div4", "DIV5",
                        "div5", "DIV6", "div6", "DXM4", "dxm4"})
    divx.push_back(Accept(MEDIATYPE_Video, FourCC(c)));

  // Merit decides which rows take part in automatic graph building: DirectShow passes over filters
  // at MERIT_DO_NOT_USE, so of the video renderers here only VideoRenderer is a candidate, and the
  // others must be added explicitly. The DMOWrapper row has no types of its own, as those belong
  // to the media object it holds.
  std::vector<StandinFilterRow> rows = {
      // Readers and splitters of the system.
      AsfReader(),
      Row(CLSID_AviSplitter, "AviSplitter", StandinFilterKind::kSplitter, MERIT_NORMAL,
          {Accept(MEDIATYPE_Stream, MEDIASUBTYPE_Avi)}, {{Video(FourCC("XVID"), FORMAT_VideoInfo, 320, 240)}}),
      Row(CLSID_MPEG1Splitter, "MPEG1Splitter", StandinFilterKind::kSplitter, MERIT_NORMAL,
          {Accept(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio), Accept(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1System)},
          {{Audio(MEDIASUBTYPE_MPEG1AudioPayload), Audio(MEDIASUBTYPE_MP3)}}),
      Row(CLSID_MMSPLITTER, "MPEG2Splitter", StandinFilterKind::kSplitter, MERIT_NORMAL, mpegSplitterInput,
          mpegSplitterOutputs),
      // Decoders of the system.
      Transform(CLSID_CMpegVideoCodec, "MPEGVideoDecoder", MERIT_NORMAL,
                {Accept(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Packet), Accept(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload)},
                DecodedVideo()),
      Transform(CLSID_CMpegAudioCodec, "MPEGAudioDecoder", MERIT_NORMAL,
                {Accept(MEDIATYPE_Audio, MEDIASUBTYPE_MP3), Accept(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload),
                 Accept(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Payload), Accept(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Packet),
                 Accept(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO)},
                DecodedAudio()),
      Transform(CLSID_MpegLayer3Decoder, "MPEGLayer3Decoder", MERIT_NORMAL, {Accept(MEDIATYPE_Audio, MEDIASUBTYPE_MP3)},
                DecodedAudio()),
      Row(CLSID_DMOWrapperFilter, "DMOWrapper", StandinFilterKind::kDmoWrapper, MERIT_DO_NOT_USE, {}, {}),
      // The media object the wrapper can hold (a row, registered like a class when present).
      Transform(CLSID_CMP3DecMediaObject, "MP3DecoderDMO", MERIT_DO_NOT_USE, {Accept(MEDIATYPE_Audio, MEDIASUBTYPE_MP3)},
                DecodedAudio()),
      Transform(CLSID_DVVideoCodec, "DVVideoDecoder", MERIT_NORMAL,
                {Accept(MEDIATYPE_Video, MEDIASUBTYPE_dvsd), Accept(MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd)},
                DecodedVideo()),
      // Renderers of the system.
      Renderer(CLSID_VideoRenderer, "VideoRenderer", MERIT_PREFERRED, MEDIATYPE_Video),
      Renderer(CLSID_VideoMixingRenderer, "VMR7", MERIT_DO_NOT_USE, MEDIATYPE_Video),
      Renderer(CLSID_VideoMixingRenderer9, "VMR9", MERIT_DO_NOT_USE, MEDIATYPE_Video),
      Renderer(CLSID_DSoundRender, "DSoundRenderer", MERIT_PREFERRED, MEDIATYPE_Audio),
      // Other makers' filters.
      MovSource(CLSID_QTSourceFilter, "MovSource", kStandinMovCodecs | kStandinQtInfo | kStandinQtVideo),
      MovSource(CLSID_AltMovSourceFilter, "AltMovSource", 0),
      Transform(CLSID_OutsideMpeg2VideoDecoder, "MPEG2VideoDecoder", MERIT_NORMAL, mpegVideo, DecodedVideo()),
      Transform(CLSID_OutsideDolbyDecoder, "DolbyDecoder", MERIT_NORMAL,
                {Accept(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3), Accept(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DOLBY_AC3)},
                DecodedAudio()),
      Row(CLSID_OutsideMpegSplitter, "OutsideMPEGSplitter", StandinFilterKind::kSplitter, MERIT_NORMAL,
          mpegSplitterInput, mpegSplitterOutputs),
      Transform(CLSID_DivXDecoder, "DivXDecoder", MERIT_NORMAL, divx, DecodedVideo()),
      Renderer(CLSID_VideoAnalyserFilter, "VideoAnalyser", MERIT_DO_NOT_USE, MEDIATYPE_Video),
      Renderer(CLSID_MusicAnalyserFilter, "MusicAnalyser", MERIT_DO_NOT_USE, MEDIATYPE_Audio),
      // Stand-ins for the toolkit's own decoders, for tests that need them to refuse a stream.
      Transform(CLSID_ZanduLayer2AudioDecoder, "Layer2Decoder", MERIT_DO_NOT_USE,
                {Accept(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload),
                 Accept(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Payload), Accept(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Packet),
                 Accept(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO)},
                DecodedAudio()),
      Transform(CLSID_ZanduAvcVideoDecoder, "AvcDecoder", MERIT_DO_NOT_USE,
                {Accept(MEDIATYPE_Video, MEDIASUBTYPE_H264), Accept(MEDIATYPE_Video, MEDIASUBTYPE_AVC1),
                 Accept(MEDIATYPE_Video, FourCC("avc1")), Accept(MEDIATYPE_Video, kDemuxerH264)},
                DecodedVideo()),
      Transform(CLSID_ZanduAacAudioDecoder, "AacDecoder", MERIT_DO_NOT_USE,
                {Accept(MEDIATYPE_Audio, MEDIASUBTYPE_AAC), Accept(MEDIATYPE_Audio, FourCC("mp4a"))}, DecodedAudio()),
  };
  // Transform takes no features, so these flags are added afterwards by class id. The loop
  // variable must be a reference, or the flags would go to a copy. A row removed from the table is
  // simply not matched here.
  for (StandinFilterRow& r : rows) {
    if (r.clsid == CLSID_OutsideDolbyDecoder) r.features |= kStandinModuleConfig;
    if (r.clsid == CLSID_DVVideoCodec) r.features |= kStandinDvDecoder;
  }
  return rows;
}

}  // namespace filters_standin
