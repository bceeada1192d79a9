// The movie box's track operations: media set-up, samples entered into the tables, the end
// of a track, bit rates and descriptors; and the metadata container.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "mp4_containers.h"

namespace {
// The parameter is an array of five characters, so a literal that does not have exactly four
// letters fails to compile.
constexpr uint32_t T(const char (&t)[5]) { return MP4FourCC(t); }

// Time scales that are not a multiple of 100 are raised to the next one (29970 -> 30000).
uint32_t RoundedTimeScale(uint32_t ts) { return ts % 100 ? (ts / 100 + 1) * 100 : ts; }
}  // namespace

// --- meta ---------------------------------------------------------------------------------
int CMP4MetaAtom::CalculateSize() {
  int r = CMP4ContainerAtom::CalculateSize();
  // The version and flags word is not part of the container's own size.
  AddSize(4);
  return r;
}

// Does not go through the container's Write, because the version and flags word must stand between
// the box header and the first child.
int CMP4MetaAtom::Write(CMP4BaseStream* s) {
  int r = CMP4BaseAtom::Write(s);
  if (!r) r = WriteU32(s, versionAndFlags);
  for (auto& c : children_) {
    if (r) break;
    if ((r = c->Write(s)) < 0) return r;
    // Children write themselves to the stream, so their sizes are added to this box's count by
    // hand.
    bytesWritten_ += c->GetSize();
  }
  return r ? r : EndWrite();
}

int CMP4MetaAtom::Read(CMP4BaseStream* s) {
  // The word in front of the children is taken first; otherwise the container would read it as the
  // start of a child box.
  if (Left() < 4) return kMP4ReadMismatch;
  int r = ReadU32(s, &versionAndFlags);
  return r ? r : CMP4ContainerAtom::Read(s);
}

int CMP4MetaAtom::CreateChild(uint32_t type) {
  if (type == T("hdlr")) {
    CMP4HandlerReferenceAtom* h = nullptr;
    int r = MakeChild(&h);
    // The default handler type is set only when there is no current header. With one, the handler
    // is left as it was made.
    if (r >= 0 && !currentHeader_) h->SetHandlerType(T("meta"));
    return r;
  }
  if (type == T("xml ")) return MakeChild<CMP4XMLAtom>();
  // Without a current header an unsupported type returns 0 although no child was made, so a result
  // of 0 does not prove that the child exists.
  return currentHeader_ ? kMP4UnknownChild : 0;
}

void CMP4MetaAtom::RegisterRequiredTypes() {
  AddRequiredType(T("hdlr"));
  AddRequiredType(T("xml "));
}

// --- track accessors ------------------------------------------------------------------------
CMP4MediaInformationAtom* CMP4TrackAtom::MediaInformation() const {
  // This and the accessors below return null as soon as a level of the box tree is missing, so
  // callers test just the final pointer.
  auto* mdia = Media();
  return mdia ? mdia->Child<CMP4MediaInformationAtom>(T("minf")) : nullptr;
}
CMP4MediaHeaderAtom* CMP4TrackAtom::MediaHeader() const {
  auto* mdia = Media();
  return mdia ? mdia->Child<CMP4MediaHeaderAtom>(T("mdhd")) : nullptr;
}
CMP4HandlerReferenceAtom* CMP4TrackAtom::Handler() const {
  auto* mdia = Media();
  return mdia ? mdia->Child<CMP4HandlerReferenceAtom>(T("hdlr")) : nullptr;
}
CMP4SampleDescriptionAtom* CMP4TrackAtom::Descriptions() const {
  auto* stbl = SampleTable();
  return stbl ? stbl->Descriptions() : nullptr;
}

MP4SampleEntry* CMP4TrackAtom::GetSampleEntry(uint32_t n) const {
  auto* stsd = Descriptions();
  return stsd ? stsd->GetEntry(n) : nullptr;
}

// Gives 0 for a track without a media box, 1 when there is no first sample entry, and otherwise
// the entry's second rate cut to a whole number.
uint32_t CMP4TrackAtom::GetSecondTimeScale() const {
  if (!Media()) return 0;
  auto* e = GetSampleEntry(1);
  return e ? uint32_t(e->secondRate) : 1;
}

uint32_t CMP4TrackAtom::GetLastSampleDelta() const {
  auto* stbl = SampleTable();
  auto* stts = stbl ? stbl->Child<CMP4TimeToSampleAtom>(T("stts")) : nullptr;
  return stts ? stts->GetLastSampleDelta() : 0;
}

int CMP4TrackAtom::SetSyncReference(const SPL_MPEG4::MPEG4DescriptorES& es) {
  // An id of zero means the stream has no separate clock reference, so no box is made.
  if (!es.OCR_ES_Id) return 0;
  if (!FindChild(T("tref"))) {
    int r = CreateChild(T("tref"));
    if (r < 0) return r;
  }
  auto* tref = Child<CMP4TrackReferenceAtom>(T("tref"));
  if (!tref) return 0;
  // An existing sync reference is kept as it is; a second call neither replaces it nor adds
  // another id.
  if (tref->FindChild(T("sync"))) return 0;
  int r = tref->CreateChild(T("sync"));
  if (r < 0) return r;
  if (auto* sync = tref->Child<CMP4TrackReferenceTypeAtom>(T("sync"))) sync->AddTrackId(es.OCR_ES_Id);
  return 0;
}

// --- sample table building --------------------------------------------------------------------
int CMP4SampleTableAtom::AddSample(uint32_t number, uint64_t offset, uint64_t keyFrameOffset, uint32_t size,
                                   double duration, uint32_t frameType) {
  auto* stsd = Descriptions();
  MP4SampleEntry* entry = stsd ? stsd->GetEntry(1) : nullptr;
  // The first sample entry is needed for its rate, which turns the duration into ticks.
  if (!entry) return kMP4NoMemory;
  auto* stts = Child<CMP4TimeToSampleAtom>(T("stts"));
  auto* stsz = Child<CMP4SampleSizeAtom>(T("stsz"));
  auto* stsc = Child<CMP4SampleToChunkAtom>(T("stsc"));
  auto* stco = ChunkOffsets();
  // All tables are looked up before the first one is changed, so a missing table does not leave a
  // sample half entered.
  if (!stts || !stsz || !stsc || !stco) return kMP4NoMemory;
  // The duration is in seconds, and adding one half rounds to the nearest tick: 0.02 at a rate of
  // 48000 gives 960.
  const double ticks = double(entry->rate) * duration + 0.5;
  // A negative, too large or NaN value becomes 0, because casting it would be undefined.
  const uint32_t delta = ticks > 0 && ticks < 4294967295.0 ? uint32_t(ticks) : 0;
  int r = stts->AddDelta(number, delta);
  if (r >= 0) r = stsz->AddSize(number, size);
  if (r < 0) return r;
  // A sample whose offset equals the key frame offset is a sync sample. The table is created with
  // the first of these, so a track that never has one gets no "stss"; BuildESDescriptor relies on
  // that.
  if (offset == keyFrameOffset) {
    if (!FindChild(T("stss")) && (r = CreateChild(T("stss"))) < 0) return r;
    r = Child<CMP4SyncSampleAtom>(T("stss"))->AddSample(number);
  }
  if (Profile().branded3gpp)
    if (auto* sdtp = Child<CMP4SampleDependencyAtom>(T("sdtp"))) r = sdtp->AddSample(frameType);
  // The sample-to-chunk table decides whether this sample's offset is entered as a chunk offset as
  // well.
  if (stsc->AddSample(number, offset, size)) stco->AddOffset(offset);
  return r;
}

int CMP4SampleTableAtom::AddCompositionOffset(uint32_t number, int32_t offset) {
  // The table is made on first use, so tracks without composition offsets do not carry one.
  if (!FindChild(T("ctts"))) {
    int r = CreateChild(T("ctts"));
    if (r < 0) return r;
  }
  auto* stsd = Descriptions();
  uint32_t ts = stsd ? stsd->GetTimeScale() : 0;
  // The scale before raising is kept and passed on as the second rate. For PSP, 10000 and 15000
  // both become 30000, and the offset is counted in the raised scale.
  uint32_t ts2 = ts;
  if (Profile().psp && (ts == 10000 || ts == 15000)) ts = 30000;
  ts = RoundedTimeScale(ts);
  if (stsd) stsd->SetRates(ts, ts2);
  // Extended precision, truncated toward zero.
  const long double ticks = (long double)offset * 0.0000001L * ts + 0.5L;
  // The offset is in units of 100 nanoseconds: 333667 at a scale of 30000 is 1001.001 ticks and is
  // stored as 1001. A value that does not fit 32 bits is stored as 0.
  const int32_t value = ticks > -2147483648.0L && ticks < 2147483647.0L ? int32_t(ticks) : 0;
  return Child<CMP4CompositionTimeToSampleAtom>(T("ctts"))->AddOffset(number, value);
}

// Walks the decode deltas and composition offsets side by side and returns the smallest sum of
// decode time and offset. With deltas of 1000 and offsets 3000 and 500, the samples fall at 3000
// and 1500, so the result is 1500.
uint64_t CMP4SampleTableAtom::FirstPresentationTime() const {
  auto* stts = Child<CMP4TimeToSampleAtom>(T("stts"));
  auto* ctts = Child<CMP4CompositionTimeToSampleAtom>(T("ctts"));
  if (!stts || !ctts) return 0;
  // The runs are used when there are any, else the table. The same choice is made for the offsets.
  const auto& deltas = stts->Runs().empty() ? stts->Table() : stts->Runs();
  const auto& offsets = ctts->Runs().empty() ? ctts->Table() : ctts->Runs();
  // The largest value stands for no sample seen yet and is turned into 0 on return.
  uint64_t decode = 0, first = UINT64_MAX;
  size_t run = 0;
  uint32_t left = deltas.empty() ? 0 : deltas[0].count;
  for (const MP4CountDelta& o : offsets)
    for (uint32_t k = 0; k < o.count; ++k) {
      while (!left && run + 1 < deltas.size()) left = deltas[++run].count;
      if (!left) return first == UINT64_MAX ? 0 : first;  // offsets past the last sample
      first = std::min(first, decode + o.value);
      // Decode time moves on after the comparison, so each sample is measured from its own start.
      decode += deltas[run].value;
      --left;
    }
  return first == UINT64_MAX ? 0 : first;
}

void CMP4SampleTableAtom::FinishTables(bool constantDurations, bool constantSizes) {
  if (auto* stsc = Child<CMP4SampleToChunkAtom>(T("stsc"))) stsc->Finish();
  if (auto* stts = Child<CMP4TimeToSampleAtom>(T("stts"))) {
    // The table is finished before the constant duration setting is applied to it.
    stts->Finish();
    stts->ApplyConstantDuration(constantDurations);
  }
  if (auto* stsz = Child<CMP4SampleSizeAtom>(T("stsz"))) stsz->ApplyConstantSize(constantSizes);
}

// --- ES descriptor of a track -------------------------------------------------------------------
int CMP4MediaAtom::BuildESDescriptor(std::unique_ptr<SPL_MPEG4::MPEG4DescriptorES>* out) const {
  // The descriptor is filled in here and handed over only at the end, so *out is untouched on
  // failure.
  auto es = std::make_unique<SPL_MPEG4::MPEG4DescriptorES>();
  static const uint8_t kEmpty[5] = {0x03, 0x03, 0x00, 0x00, 0x00};
  uint32_t taken = 0;
  es->Parse(kEmpty, 5, &taken);
  auto* minf = Child<CMP4MediaInformationAtom>(T("minf"));
  auto* stbl = minf ? minf->SampleTable() : nullptr;
  auto* stsd = stbl ? stbl->Descriptions() : nullptr;
  if (!stsd) return kMP4NoMemory;
  const MP4SampleEntry* entry = stsd->GetEntry(1);
  auto& dc = es->decoderConfig;
  // Without a sample entry both fields are 0 and the build goes on.
  dc.objectTypeIndication = entry ? entry->objectTypeIndication : 0;
  dc.streamType = entry ? uint8_t(entry->streamType) : 0;
  dc.valid = 1;
  const uint8_t* config = nullptr;
  const uint32_t n = stsd->GetDecoderConfig(&config);
  // The parser wants the configuration as a descriptor, so a tag and a single length byte are put
  // in front. A configuration over 255 bytes does not fit that byte and is left out.
  if (n && n <= 255) {
    std::vector<uint8_t> wrapped = {0x05, uint8_t(n)};
    wrapped.insert(wrapped.end(), config, config + n);
    uint32_t consumed = 0;
    dc.decoderSpecificInfo.Parse(wrapped.data(), uint32_t(wrapped.size()), &consumed, dc.objectTypeIndication,
                                 dc.streamType);
  }
  auto& sl = es->slConfig;
  sl.predefined = 0;
  sl.useAccessUnitStartFlag = sl.useAccessUnitEndFlag = 1;
  // A sync table means that only some samples are random access points. Without one every sample
  // counts as such, so exactly one of the two flags is set.
  sl.useRandomAccessPointFlag = stbl->FindChild(T("stss")) ? 1 : 0;
  sl.hasRandomAccessUnitsOnlyFlag = sl.useRandomAccessPointFlag ? 0 : 1;
  sl.usePaddingFlag = 0;
  sl.timeStampResolution = stsd->GetTimeScale();
  sl.OCRResolution = 0;
  sl.timeStampLength = 32;
  sl.OCRLength = 0;
  sl.valid = 1;
  *out = std::move(es);
  return 0;
}

// --- movie operations -----------------------------------------------------------------------
int CMP4MovieAtom::SetTrackMedia(uint32_t trackId, uint32_t mediaType, uint32_t codec, const uint8_t* config,
                                 uint32_t configSize, uint32_t mode) {
  // Sets the handler, media header, sample entry, time scale and dimensions of a track in one go.
  // The boxes they live in are all checked before the first change.
  CMP4TrackAtom* track = GetTrack(trackId, true);
  if (!track) return kMP4NoMemory;
  auto* hdlr = track->Handler();
  auto* minf = track->MediaInformation();
  auto* stsd = track->Descriptions();
  auto* mdhd = track->MediaHeader();
  if (!hdlr || !minf || !stsd || !mdhd || !track->Header()) return kMP4NoMemory;
  hdlr->SetHandlerType(codec);
  int r = minf->EnsureMediaHeader(mediaType);
  if (r < 0) return r;
  track->Header()->volume = mediaType == T("soun") ? 1.0f : 0.0f;
  // Kept and returned at the end, so a result above zero from SetEntry reaches the caller.
  const int result = stsd->SetEntry(codec, config, configSize, mode);
  if (result < 0) return result;
  uint32_t ts = stsd->GetTimeScale();
  uint32_t ts2 = ts;
  // These two PSP video scales are replaced before the rounding, which would leave them alone as
  // multiples of 100.
  if (Profile().psp && mediaType == T("vide") && (ts == 10000 || ts == 15000)) ts = 30000;
  ts = RoundedTimeScale(ts);
  mdhd->timeScale = ts;
  // The sample description gets the same raised scale as the media header, so ticks and header
  // agree; ts2 carries the scale before raising, such as 15000 beside 30000.
  stsd->SetRates(ts, ts2);
  MP4SampleEntry* e = stsd->GetEntry(1);
  if (!e) return kMP4NoMemory;
  // The size comes from the entry that SetEntry has just made, so this has to follow it.
  track->Header()->SetDimensions(e->width, e->height);
  return result;
}

int CMP4MovieAtom::SetTrackSystemHandler(uint32_t trackId, uint32_t type) {
  CMP4TrackAtom* track = GetTrack(trackId, true);
  if (!track || !track->MediaInformation() || !track->Handler()) return kMP4NoMemory;
  int r = 0;
  if (type == T("odsm") || type == T("sdsm")) {
    r = track->MediaInformation()->EnsureMediaHeader(T("nmhd"));
    if (r >= 0) track->Handler()->SetHandlerType(type);
  }
  // Done for any type, and also after a failed media header; types other than the two above change
  // nothing else.
  SetNextTrackID(trackId);
  return r < 0 ? r : 0;
}

int CMP4MovieAtom::SetTrackTimeScale(uint32_t trackId, uint32_t timeScale) {
  CMP4TrackAtom* track = GetTrack(trackId, false);
  if (!track || !track->SampleTable() || !track->MediaHeader()) return kMP4NoMemory;
  // The scale is taken as given, without the rounding of SetTrackMedia, and the second rate is set
  // to 0.
  if (auto* stsd = track->Descriptions()) stsd->SetRates(timeScale, 0);
  track->MediaHeader()->timeScale = timeScale;
  return 0;
}

int CMP4MovieAtom::SetTrackDimensions(uint32_t trackId, uint32_t width, uint32_t height) {
  CMP4TrackAtom* track = GetTrack(trackId, false);
  if (!track || !track->SampleTable() || !track->Header()) return kMP4NoMemory;
  track->Header()->SetDimensions(width, height);
  // The track header takes the full values, while the sample description has 16 bits for each and
  // gets the low half.
  if (auto* stsd = track->Descriptions()) stsd->SetDimensions(uint16_t(width), uint16_t(height));
  return 0;
}

int CMP4MovieAtom::AddTrackSample(uint32_t trackId, uint32_t number, uint64_t offset, uint64_t keyFrameOffset,
                                  uint32_t size, double duration, uint32_t frameType, uint32_t) {
  CMP4TrackAtom* track = GetTrack(trackId, true);
  auto* stbl = track ? track->SampleTable() : nullptr;
  if (!stbl) return kMP4NoMemory;
  // The last argument of this method has no name and is ignored; the rest go to the sample table
  // unchanged.
  return stbl->AddSample(number, offset, keyFrameOffset, size, duration, frameType);
}

int CMP4MovieAtom::AddCompositionOffset(uint32_t trackId, uint32_t number, int32_t offset) {
  CMP4TrackAtom* track = GetTrack(trackId, true);
  auto* stbl = track ? track->SampleTable() : nullptr;
  if (!stbl) return kMP4NoMemory;
  return stbl->AddCompositionOffset(number, offset);
}

int CMP4MovieAtom::FinishTrackTables(uint32_t trackId, bool constantDurations, bool constantSizes) {
  CMP4TrackAtom* track = GetTrack(trackId, true);
  auto* stbl = track ? track->SampleTable() : nullptr;
  if (!stbl) return kMP4NoMemory;
  stbl->FinishTables(constantDurations, constantSizes);
  return 0;
}

int CMP4MovieAtom::SetTrackBitrate(uint32_t trackId, double seconds, uint64_t bytes, uint32_t maxBitrate) {
  CMP4TrackAtom* track = GetTrack(trackId, true);
  if (!track || !track->Header() || !track->MediaHeader()) return kMP4NoMemory;
  // With no data there is nothing to average, so the bit rates stay as they are.
  if (bytes == 0) return 0;
  const double average = double(bytes * 8) / seconds;
  // A length of zero seconds gives infinity, which is stored as 0. A million bytes over 8 seconds
  // give 1000000 bits per second.
  const uint32_t avg = std::isfinite(average) && average > 0 && average < 4294967295.0 ? uint32_t(average) : 0;
  if (auto* stsd = track->Descriptions()) stsd->SetBitrates(avg, maxBitrate);
  return 0;
}

int CMP4MovieAtom::GetESDescriptor(uint32_t handler, std::unique_ptr<SPL_MPEG4::MPEG4DescriptorES>* out) {
  CMP4TrackAtom* track = FindTrackByHandler(handler);
  if (!track || !track->Media()) return kMP4NoMemory;
  // The media box cannot supply the track id, so ES_ID is filled in afterwards with its low 16
  // bits.
  int r = track->Media()->BuildESDescriptor(out);
  if (r < 0) return r;
  (*out)->ES_ID = uint16_t(track->GetTrackID());
  return 0;
}

int CMP4MovieAtom::ReleaseSampleTables() {
  for (auto* t : Tracks()) {
    auto* stbl = t->SampleTable();
    // Stops at the first track without a sample table; the tables of the tracks before it have
    // been released by then.
    if (!stbl) return kMP4NoMemory;
    stbl->ReleaseTables();
  }
  return 0;
}
