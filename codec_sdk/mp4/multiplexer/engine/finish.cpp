// The end of the file: the drain, each track's tables, the movie header, the mode's finishing,
// the final media-data size and the movie box at the end.
#include <cmath>
#include <cstring>
#include <cstdio>

#include "engine.h"
#include "win32/system.h"

namespace mp4mux {

namespace {

constexpr uint32_t kMovieTimeScale = 90000;

}  // namespace

int CMP4MuxerEngine::EndOfStream(uint32_t) {
  ++endedCount_;
  if (endedCount_ < inputCount_) return 0;
  ScopedSection lock(&lock_);
  if (finished_ || !buffers_ || !movie_) return 0;
  // The last input ends the file, also when it never had a sample: its stream gets no track
  // and the others are finished as usual.
  finished_ = true;
  return FinishFile();
}

int CMP4MuxerEngine::FinishFile() {
  int r = 0;
  if (!headerWritten_ && (r = WriteHeader()) < 0) return r;
  if ((r = buffers_->FlushAll()) < 0) return r;
  // Every pass takes at least one sample of each ready buffer and drops the emptied ones.
  while (buffers_->ReadyCount())
    if ((r = WriteChunks(true)) < 0) return r;
  // Inputs without a single sample make no file: a movie without media is not a success.
  if (!buffers_->TotalBytesTaken()) {
    host_->PrintError("M439:No audio or video was found in the inputs");
    return kMP4NotFound;
  }
  for (uint32_t i = 0; i < buffers_->StreamCount(); ++i) {
    const uint32_t id = buffers_->StreamIdAt(i);
    if (CMP4Buffer* b = buffers_->Find(id, false))
      if ((r = FinishTrack(id, b->HandlerType())) < 0) return r;
  }
  // The systems tracks' samples follow the last media chunk inside the media data.
  if (mode_ == MP4Mode::Systems && host_->Settings().format_type == MP4MUX_FORMAT_MP4 && (r = WriteSystemTracks()) < 0)
    return r;
  CMP4TrackAtom* video = movie_->FindTrackByHandler(FourCC("vide"));
  CMP4TrackAtom* sound = movie_->FindTrackByHandler(FourCC("soun"));
  if (auto* mvhd = movie_->Header()) {
    uint64_t longest = 0;
    for (auto& [id, t] : decodeTime_) longest = std::max(longest, t);
    mvhd->timeScale = kMovieTimeScale;
    const double d = std::ceil(double(longest) / 10000000.0 * kMovieTimeScale);
    mvhd->duration64 = uint64_t(d);
    mvhd->duration32 = uint32_t(std::min<double>(d, 4294967295.0));
  }
  if ((r = movie_->UpdateDurations()) < 0) return r;
  if ((mode_ == MP4Mode::Plain || mode_ == MP4Mode::Systems) && (r = PresentationEdits()) < 0) return r;
  if (mode_ == MP4Mode::Branded3gpp && (r = SetEditLists(video, sound)) < 0) return r;
  if (mode_ == MP4Mode::PSP && host_->Settings().format_type == MP4MUX_FORMAT_MP4 && (r = FinishPsp(video, sound)) < 0)
    return r;
  if (mode_ == MP4Mode::IPod && (r = FinishIpod(video, sound)) < 0) return r;
  const uint64_t pos = host_->Statistic().bytes_appended;
  const uint64_t payload = pos - firstMediaByte_;
  const bool large = LargeMediaData();
  if (!large && payload + 8 > mediaLimit32_) {
    host_->PrintError("M433:The media data would pass 4 GiB, more than the 32-bit size of this file kind holds");
    return kBadState;
  }
  mediaData_->SetSize(payload, large);
  if ((r = WriteBox(mediaData_.get(), mediaDataOffset_, true)) < 0) return r;
  if ((r = movie_->CalculateSize()) < 0) return r;
  if (host_->MovieFirst()) r = WriteMovieFirst();
  else r = WriteBox(movie_.get(), pos, false);
  if (r < 0) return r;
  ResetFile();
  return r;
}

int CMP4MuxerEngine::WriteMovieFirst() {
  // Every chunk moves by the movie box's size; moving may widen an offset table and so grow
  // the box, so the shift is repeated until the size holds.
  uint64_t shifted = 0;
  for (int pass = 0; pass < 4; ++pass) {
    int r = movie_->CalculateSize();
    if (r < 0) return r;
    const uint64_t size = movie_->GetSize();
    if (size == shifted) break;
    for (CMP4TrackAtom* t : movie_->Tracks())
      if (CMP4SampleTableAtom* stbl = t->SampleTable())
        if (CMP4ChunkOffsetAtom* stco = stbl->ChunkOffsets()) stco->ShiftOffsets(size - shifted);
    shifted = size;
  }
  if (movie_->GetSize() != shifted) return kBadState;
  return WriteBox(movie_.get(), mediaDataOffset_, false, true);
}

int CMP4MuxerEngine::FinishTrack(uint32_t streamId, uint32_t handler) {
  bool constantDurations = true, constantSizes = true;
  // A stream that never had a sample keeps an empty track.
  if (index_->GetConstantFlags(streamId, &constantDurations, &constantSizes) < 0) return 0;
  int r = movie_->FinishTrackTables(streamId, constantDurations, constantSizes);
  if (r < 0) return r;
  if (CMP4Buffer* b = buffers_->Find(streamId, false))
    if ((r = movie_->SetTrackBitrate(streamId, double(b->TotalDuration()) / 10000000.0, b->BytesTaken(), b->MaxBitrate())) < 0)
      return r;
  if (handler == FourCC("vide") && !SkipCompositionOffsets(streamId)) {
    uint32_t k = 0;
    for (const auto& [duration, offset] : composition_[streamId]) {
      const int c = movie_->AddCompositionOffset(streamId, ++k, offset);
      if (c < 0) return c;
    }
  }
  return r;
}

bool CMP4MuxerEngine::SkipCompositionOffsets(uint32_t streamId) {
  auto& list = composition_[streamId];
  if (list.empty()) return false;
  for (int attempt = 1;; ++attempt) {
    if (attempt == 11) return true;
    bool negative = false, allZero = true;
    for (const auto& [duration, offset] : list) {
      if (offset < 0) {
        negative = true;
        break;
      }
      if (offset) allZero = false;
    }
    if (!negative) return allZero;
    for (auto& [duration, offset] : list) offset = int32_t(int64_t(offset) + duration);
  }
}

namespace {

// The edit list of a track, in a new or the existing edit box; null when one cannot be made.
CMP4EditListAtom* EditList(CMP4TrackAtom* t) {
  if (!t->FindChild(FourCC("edts")) && t->CreateChild(FourCC("edts")) < 0) return nullptr;
  auto* edts = t->Child<CMP4EditAtom>(FourCC("edts"));
  if (!edts) return nullptr;
  if (!edts->FindChild(FourCC("elst")) && edts->CreateChild(FourCC("elst")) < 0) return nullptr;
  return edts->Child<CMP4EditListAtom>(FourCC("elst"));
}

// Where a track's presentation begins in its media: a video track whose composition offsets
// were raised shows its first picture that much after its first decode time.
uint64_t PresentationStart(const CMP4TrackAtom* t) {
  if (t->GetHandlerType() != FourCC("vide")) return 0;
  const CMP4SampleTableAtom* stbl = t->SampleTable();
  return stbl ? stbl->FirstPresentationTime() : 0;
}

// One edit-list entry over the track's whole duration, from its first presented sample.
int WholeTrackEdit(CMP4TrackAtom* t) {
  CMP4EditListAtom* elst = EditList(t);
  if (!elst) return kNoMemory;
  elst->AddEntry(t->GetDuration(), PresentationStart(t), 1, 0);
  return 0;
}

// The user-metadata box of a movie or track, created when missing, with its kind.
CMP4ExtendedAtom* UserMetadata(CMP4TableContainer* parent, uint32_t kind) {
  if (!parent->FindChild(FourCC("uuid")) && parent->CreateChild(FourCC("uuid")) < 0) return nullptr;
  auto* box = parent->Child<CMP4ExtendedAtom>(FourCC("uuid"));
  if (box) box->SetUserType(kind);
  return box;
}

}  // namespace

int CMP4MuxerEngine::FinishIpod(CMP4TrackAtom* video, CMP4TrackAtom* sound) {
  int r = 0;
  if (video && (r = WholeTrackEdit(video)) < 0) return r;
  if (sound && (r = WholeTrackEdit(sound)) < 0) return r;
  return 0;
}

int CMP4MuxerEngine::FinishPsp(CMP4TrackAtom* video, CMP4TrackAtom* sound) {
  uint32_t videoRate = 0, videoBitrate = 0, soundRate = 0, soundBitrate = 0;
  if (video) {
    videoRate = video->GetTimeScale();
    // The rate before the players' substitute time scale.
    if (video->GetSecondTimeScale() != videoRate) videoRate = video->GetSecondTimeScale();
    videoBitrate = index_->GetAverageBitrate(video->GetTrackID(), 1000);
    if (profileBox_)
      if (MP4SampleEntry* e = video->GetSampleEntry(1)) profileBox_->SetMpeg4ProfileLevel(e->profile);
  }
  if (sound) {
    soundRate = sound->GetTimeScale();
    soundBitrate = index_->GetAverageBitrate(sound->GetTrackID(), 1000);
  }
  int r = 0;
  if (profileBox_) {
    profileBox_->SetFrameRate(videoRate, soundRate, video ? video->GetLastSampleDelta() : 0);
    if (video && video->Header())
      profileBox_->SetVideoSize(uint16_t(video->Header()->width), uint16_t(video->Header()->height));
    profileBox_->SetBitrates(videoBitrate, soundBitrate);
    if (video && sound) profileBox_->SetTrackIds(sound->GetTrackID(), video->GetTrackID());
    // A patch of the box the head reserved.
    if ((r = WriteBox(profileBox_.get(), profileBoxOffset_, false)) < 0) return r;
  }
  CMP4ExtendedAtom* movieData = UserMetadata(movie_.get(), FourCC("auth"));
  if (!movieData) return kNoMemory;
  const char* title = host_->Settings().text;
  if (title[0] && (r = movieData->SetTitle(title, std::strlen(title))) < 0) return r;
  SYSTEMTIME now;
  GetLocalTime(&now);
  char date[32];
  const int n = std::snprintf(date, sizeof date, "%.4d/%.2d/%.2d %.2d:%.2d:%.2d", int(now.wYear), int(now.wMonth),
                              int(now.wDay), int(now.wHour), int(now.wMinute), int(now.wSecond));
  if ((r = movieData->SetDateText(date, size_t(n))) < 0) return r;
  for (CMP4TrackAtom* t : {video, sound}) {
    if (!t) continue;
    if ((r = WholeTrackEdit(t)) < 0) return r;
    if (!UserMetadata(t, FourCC("trak"))) return kNoMemory;
  }
  return 0;
}

int CMP4MuxerEngine::PresentationEdits() {
  // Without an edit list the raised composition offsets would start the pictures after the
  // sound; tracks that present from their first decode time need none.
  for (CMP4TrackAtom* t : movie_->Tracks())
    if (PresentationStart(t))
      if (const int r = WholeTrackEdit(t); r < 0) return r;
  return 0;
}

int CMP4MuxerEngine::SetEditLists(CMP4TrackAtom* video, CMP4TrackAtom* sound) {
  int r = 0;
  if (video && (r = WholeTrackEdit(video)) < 0) return r;
  if (sound) {
    CMP4EditListAtom* elst = EditList(sound);
    if (!elst) return kNoMemory;
    if (video) {
      sound->SetDuration(video->GetDuration());
    } else {
      // The track header counts in the movie's time scale.
      const uint64_t t = decodeTime_[sound->GetTrackID()];
      sound->SetDuration(uint64_t(std::ceil(double(t) / 10000000.0 * kMovieTimeScale)));
    }
    elst->AddEntry(sound->GetDuration(), 0, 1, 0);
  }
  return 0;
}

}  // namespace mp4mux
