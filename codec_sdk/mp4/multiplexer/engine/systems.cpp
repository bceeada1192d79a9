// The MPEG-4 systems tracks at the end of a systems-mode file: the object descriptor stream
// (track 2) whose one sample names the media streams, and the scene description stream
// (track 1) whose one BIFS sample places them (unless the host's own scene stream is track 1);
// the initial object descriptor's profile levels.
#include <cstring>

#include "engine.h"
#include "mp4_descriptors.h"

namespace mp4mux {

namespace {

constexpr uint8_t kVideoObjectId = 20;
constexpr uint8_t kSoundObjectId = 10;
constexpr uint32_t kSceneTrack = 1;
constexpr uint32_t kObjectTrack = 2;
constexpr uint32_t kSystemTimeScale = 600;
// The minimal ES descriptor both system descriptors are parsed from.
constexpr uint8_t kMinimalEs[5] = {0x03, 0x03, 0x00, 0x00, 0x00};

// The BIFS scene for the media present.
const uint8_t kSceneSound[] = {0xc0, 0x10, 0x12, 0x81, 0x30, 0x2a, 0x05, 0x7c};
const uint8_t kSceneVideo[] = {0xc0, 0x10, 0x12, 0x60, 0x42, 0x82, 0x28, 0x29, 0xd0, 0x4f, 0x00};
const uint8_t kSceneBoth[] = {0xc0, 0x10, 0x12, 0x81, 0x30, 0x2a, 0x05, 0x72,
                              0x60, 0x42, 0x82, 0x28, 0x29, 0xd0, 0x4f, 0x00};

}  // namespace

int CMP4MuxerEngine::AddSystemSample(uint32_t trackId, uint32_t handler, const uint8_t* data, uint32_t size,
                                     int* bitrateResult) {
  mux_statistic& st = host_->Statistic();
  const uint64_t offset = st.bytes_appended;
  MP4SampleRecord rec;
  rec.trackId = trackId;
  rec.handlerType = handler;
  rec.sampleNumber = 1;
  rec.offset = offset;
  rec.size = size;
  rec.duration = 1.0;
  rec.startTime = 0.0;
  rec.endTime = 1.0;
  int r = index_->AccumulateSample(&rec, false);
  if (r < 0) return r;
  if ((r = movie_->AddTrackSample(trackId, 1, offset, 0, size, 1.0, 0, 0)) < 0) return r;
  if ((r = movie_->SetTrackTimeScale(trackId, kSystemTimeScale)) < 0) return r;
  *bitrateResult = movie_->SetTrackBitrate(trackId, 1.0, handler == FourCC("odsm") ? size : 0, 0);
  auto out = std::make_unique<mux_output_sample>();
  out->size = size;
  out->data.reset(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(out->data.get(), data, size);
  out->times.reset(new int64_t[2]{0, 1});
  out->timesPresent = 1;
  if ((r = host_->QueueOutput(std::move(out))) < 0) return r;
  (void)FinishTrack(trackId, handler);
  return 0;
}

int CMP4MuxerEngine::WriteSystemTracks() {
  // The update as the media tracks' ES descriptors give it (its length is the decoding buffer
  // size), and its file form, in which each ES descriptor becomes a reference into 'mpod'.
  mp4::descriptor::ObjectDescriptorUpdate update, fileUpdate;
  CMP4TrackAtom* video = movie_->FindTrackByHandler(FourCC("vide"));
  CMP4TrackAtom* sound = movie_->FindTrackByHandler(FourCC("soun"));
  std::vector<uint32_t> referenced;  // ES_IDs in the order of the update
  std::vector<size_t> refsPerObject;
  for (auto [track, odId, handler] : {std::tuple{video, kVideoObjectId, FourCC("vide")},
                                      std::tuple{sound, kSoundObjectId, FourCC("soun")}}) {
    if (!track) continue;
    auto od = std::make_unique<SPL_MPEG4::MPEG4DescriptorOD>();
    od->id = odId;
    od->valid = 1;
    std::unique_ptr<SPL_MPEG4::MPEG4DescriptorES> es;
    size_t refs = 0;
    if (movie_->GetESDescriptor(handler, &es) >= 0 && es) {
      es->OCR_ES_Id = 1;
      es->OCRstreamFlag = 1;
      if (!od->esDescriptors.Append(*es)) return kNoMemory;
      int r = track->SetSyncReference(*es);
      if (r < 0) return r;
      referenced.push_back(es->ES_ID);
      refs = 1;
    }
    refsPerObject.push_back(refs);
    auto ff = std::make_unique<mp4::descriptor::FileFormatOD>();
    ff->objectDescriptorId = odId;
    ff->id = odId;
    ff->valid = 1;
    update.AddDescriptor(std::move(od));
    fileUpdate.AddDescriptor(std::move(ff));
    if (auto* iods = movie_->ObjectDescriptor()) iods->AddTrackId(track->GetTrackID());
  }

  // Track 2: the object descriptor stream.
  int r = movie_->SetTrackSystemHandler(kObjectTrack, FourCC("odsm"));
  if (r < 0) return r;
  if ((r = movie_->SetTrackMedia(kObjectTrack, FourCC("nmhd"), FourCC("odsm"), nullptr, 0, 0)) < 0) return r;
  CMP4TrackAtom* objects = movie_->GetTrack(kObjectTrack, false);
  if (!objects) return kNoMemory;
  SPL_MPEG4::MPEG4DescriptorES systemEs;
  uint32_t taken = 0;
  systemEs.Parse(kMinimalEs, sizeof kMinimalEs, &taken);
  systemEs.ES_ID = kObjectTrack;
  systemEs.OCR_ES_Id = 1;
  systemEs.OCRstreamFlag = 1;
  if ((r = objects->SetSyncReference(systemEs)) < 0) return r;
  uint8_t buffer[256] = {};
  SPL::BitstreamWriter writer;
  writer.Init(buffer, sizeof buffer);
  update.Write(writer);
  const uint32_t length = std::min<uint32_t>(uint32_t(writer.GetPosition()), sizeof buffer);
  if (auto* stsd = objects->Descriptions()) stsd->SetBufferSize(length);
  // The 'mpod' references: the first referenced track gets index 1.
  if (!objects->FindChild(FourCC("tref")) && (r = objects->CreateChild(FourCC("tref"))) < 0) return r;
  auto* tref = objects->Child<CMP4TrackReferenceAtom>(FourCC("tref"));
  if (!tref) return kNoMemory;
  if (!tref->FindChild(FourCC("mpod")) && (r = tref->CreateChild(FourCC("mpod"))) < 0) return r;
  auto* mpod = tref->Child<CMP4TrackReferenceTypeAtom>(FourCC("mpod"));
  if (!mpod) return kNoMemory;
  size_t next = 0;
  for (size_t k = 0; k < fileUpdate.descriptors.size(); ++k) {
    auto* ff = static_cast<mp4::descriptor::FileFormatOD*>(fileUpdate.descriptors[k].get());
    for (size_t j = 0; j < refsPerObject[k]; ++j) {
      auto ref = std::make_unique<mp4::descriptor::ESIDRef>();
      ref->referenceIndex = uint16_t(mpod->AddTrackId(referenced[next++]));
      ff->AddESIDRef(std::move(ref));
    }
  }
  std::vector<uint8_t> sample(length);
  SPL::BitstreamWriter fileWriter;
  fileWriter.Init(sample.data(), uint32_t(sample.size()));
  fileUpdate.Write(fileWriter);
  sample.resize(std::min<size_t>(fileWriter.GetPosition(), sample.size()));
  int bitrate = 0;
  if ((r = AddSystemSample(kObjectTrack, FourCC("odsm"), sample.data(), uint32_t(sample.size()), &bitrate)) < 0)
    return r;
  if (bitrate < 0) return bitrate;

  // Track 1: the scene description stream; a host's own scene stream is that track, and
  // its samples are already in the media data.
  if (CMP4TrackAtom* own = movie_->GetTrack(kSceneTrack, false); own && own->GetHandlerType() == FourCC("sdsm")) {
    SPL_MPEG4::MPEG4DescriptorES sceneEs;
    sceneEs.Parse(kMinimalEs, sizeof kMinimalEs, &taken);
    sceneEs.ES_ID = kSceneTrack;
    sceneEs.OCR_ES_Id = 0;
    if ((r = own->SetSyncReference(sceneEs)) < 0) return r;
    return SystemProfileLevels(video != nullptr, sound != nullptr, bitrate);
  }
  if ((r = movie_->SetTrackSystemHandler(kSceneTrack, FourCC("sdsm"))) < 0) return r;
  uint32_t width = 0, height = 0;
  if (video && video->Header()) {
    width = video->Header()->width & 0xFFFF;
    height = video->Header()->height & 0xFFFF;
  }
  // Three 1-bits, the width and the height as 16 bits, padded to 5 bytes.
  const uint64_t bits = (uint64_t(7) << 32 | uint64_t(width) << 16 | height) << 5;
  const uint8_t config[5] = {uint8_t(bits >> 32), uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8),
                             uint8_t(bits)};
  if ((r = movie_->SetTrackMedia(kSceneTrack, FourCC("nmhd"), FourCC("sdsm"), config, sizeof config, 0)) < 0) return r;
  CMP4TrackAtom* scene = movie_->GetTrack(kSceneTrack, false);
  if (!scene) return kNoMemory;
  SPL_MPEG4::MPEG4DescriptorES sceneEs;
  sceneEs.Parse(kMinimalEs, sizeof kMinimalEs, &taken);
  sceneEs.ES_ID = kSceneTrack;
  sceneEs.OCR_ES_Id = 0;
  if ((r = scene->SetSyncReference(sceneEs)) < 0) return r;
  if (auto* stsd = scene->Descriptions()) stsd->SetBufferSize(3);
  const uint8_t* bifs = video && sound ? kSceneBoth : video ? kSceneVideo : sound ? kSceneSound : nullptr;
  const uint32_t bifsSize = video && sound ? sizeof kSceneBoth : video ? sizeof kSceneVideo : sound ? sizeof kSceneSound : 0;
  if ((r = AddSystemSample(kSceneTrack, FourCC("sdsm"), bifs, bifsSize, &bitrate)) < 0) return r;
  if (bitrate < 0) return bitrate;
  return SystemProfileLevels(video != nullptr, sound != nullptr, bitrate);
}

int CMP4MuxerEngine::SystemProfileLevels(bool video, bool sound, int result) {
  if (auto* iods = movie_->ObjectDescriptor()) {
    iods->profileLevels[0] = 1;  // object descriptor
    iods->profileLevels[1] = 1;  // scene
    iods->profileLevels[4] = 1;  // graphics
    if (!sound) iods->profileLevels[2] = 0;
    if (!video) iods->profileLevels[3] = 0;
  }
  return result;
}

}  // namespace mp4mux
