/*
 * Builds the box tree of an MP4 file and answers questions about it. MP4ReadTopLevel reads box
 * after box, and each container's CreateChild turns a four-character type into a child object,
 * either read from the stream when currentHeader_ is set or made new for writing.
 * RegisterRequiredTypes names the children that a container needs. The accessors of tracks and
 * movies search the children on each call, so they see later changes but may find nothing.
 * UpdateDurations belongs after the sample times are filled in, as it derives the header durations
 * from them.
 */
#include "mp4_containers.h"

#include <algorithm>

namespace {
constexpr uint32_t T(const char (&t)[5]) { return MP4FourCC(t); }
}  // namespace

int CMP4FreeSpaceAtom::Read(CMP4BaseStream* s) {
  int r = Skip(s, Left());
  return r ? r : EndRead();
}

// Steps over the media data without loading it, so a large file costs no memory here.
int CMP4MediaDataAtom::Read(CMP4BaseStream* s) {
  int r = Skip(s, Left());
  return r ? r : EndRead();
}

int CMP4SampleDependencyAtom::CalculateSize() {
  // Without entries the box vanishes: its size is 0, so it adds nothing to its container. Write
  // has the same test and emits not even a header, and the two must stay in step.
  if (bytes_.empty()) {
    size32_ = 0;
    size64_ = 0;
    return 0;
  }
  CMP4FullAtom::CalculateSize();
  AddSize(bytes_.size());
  return 0;
}

int CMP4SampleDependencyAtom::Write(CMP4BaseStream* s) {
  if (bytes_.empty()) {
    CalculateSize();
    bytesWritten_ = 0;
    return 0;
  }
  int r = CMP4FullAtom::Write(s);
  if (!r) r = WriteBytes(s, bytes_.data(), bytes_.size());
  return r ? r : EndWrite();
}

int CMP4SampleDependencyAtom::Read(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Read(s);
  if (r) return r;
  if ((r = ReadRest(s, &bytes_))) return r;
  return EndRead();
}

// --- dinf ---------------------------------------------------------------------------------
int CMP4DataInformationAtom::CreateChild(uint32_t type) {
  if (type == T("dref")) return MakeChild<CMP4DataReferenceAtom>();
  return kMP4UnknownChild;
}
void CMP4DataInformationAtom::RegisterRequiredTypes() { AddRequiredType(T("dref")); }

// --- stbl ---------------------------------------------------------------------------------
int CMP4SampleTableAtom::CreateChild(uint32_t type) {
  switch (type) {
    case T("stsd"): return MakeChild<CMP4SampleDescriptionAtom>();
    case T("stts"): return MakeChild<CMP4TimeToSampleAtom>();
    case T("stsz"): return MakeChild<CMP4SampleSizeAtom>();
    case T("stsc"): return MakeChild<CMP4SampleToChunkAtom>();
    // Both forms are handled by one class but differ in type, so the search has to look for either
    // of them. The loop must stop after erase, which invalidates the iterator.
    case T("stco"):
    case T("co64"): {
      // One chunk offset box per table, whichever of the two forms it has.
      for (auto it = children_.begin(); it != children_.end(); ++it)
        if ((*it)->GetType() == T("stco") || (*it)->GetType() == T("co64")) {
          children_.erase(it);
          break;
        }
      return MakeChild<CMP4ChunkOffsetAtom>();
    }
    case T("ctts"): return MakeChild<CMP4CompositionTimeToSampleAtom>();
    case T("stss"): return MakeChild<CMP4SyncSampleAtom>();
    case T("sdtp"): return MakeChild<CMP4SampleDependencyAtom>();
    default: return kMP4UnknownChild;
  }
}

void CMP4SampleTableAtom::RegisterRequiredTypes() {
  AddRequiredType(T("stsd"));
  AddRequiredType(T("stts"));
  // Sync sample and dependency boxes are registered only for files with the 3GPP brand. In other
  // files they appear only if something creates them.
  if (Profile().branded3gpp) {
    AddRequiredType(T("stss"));
    AddRequiredType(T("sdtp"));
  }
  AddRequiredType(T("stsc"));
  AddRequiredType(T("stsz"));
  AddRequiredType(T("stco"));
}

// Returns the chunk offsets in whichever form is present, or null if there are none. Callers
// needn't know which of the two types the file uses.
CMP4ChunkOffsetAtom* CMP4SampleTableAtom::ChunkOffsets() const {
  auto* c = Child<CMP4ChunkOffsetAtom>(T("stco"));
  return c ? c : Child<CMP4ChunkOffsetAtom>(T("co64"));
}

// Frees the entries of the table boxes while the boxes themselves stay in the tree. Each cast
// yields null for the other classes, so sample descriptions and dependency data are left alone.
void CMP4SampleTableAtom::ReleaseTables() {
  for (auto& c : children_) {
    if (auto* a = dynamic_cast<CMP4TimeToSampleAtom*>(c.get())) a->ReleaseEntries();
    if (auto* a = dynamic_cast<CMP4SyncSampleAtom*>(c.get())) a->ReleaseEntries();
    if (auto* a = dynamic_cast<CMP4SampleSizeAtom*>(c.get())) a->ReleaseEntries();
    if (auto* a = dynamic_cast<CMP4SampleToChunkAtom*>(c.get())) a->ReleaseEntries();
    if (auto* a = dynamic_cast<CMP4ChunkOffsetAtom*>(c.get())) a->ReleaseEntries();
    if (auto* a = dynamic_cast<CMP4CompositionTimeToSampleAtom*>(c.get())) a->ReleaseEntries();
  }
}

// --- minf ---------------------------------------------------------------------------------
int CMP4MediaInformationAtom::CreateChild(uint32_t type) {
  switch (type) {
    case T("vmhd"):
    case T("smhd"):
    case T("nmhd"): {
      // The kinds of media header exclude one another, so an existing one is removed whatever its
      // type. After the erase, old points to a destroyed object and must not be used.
      if (auto* old = MediaHeader())
        for (auto it = children_.begin(); it != children_.end(); ++it)
          if (it->get() == old) {
            children_.erase(it);
            break;
          }
      CMP4MediaInformationHeaderAtom* h = nullptr;
      return MakeChild(&h);
    }
    case T("stbl"): {
      CMP4SampleTableAtom* stbl = nullptr;
      // Only a table read from a stream has descriptions waiting to be parsed. One made for
      // writing is returned as it is.
      const bool reading = currentHeader_ != nullptr;
      int r = MakeChild(&stbl);
      if (r < 0 || !reading) return r;
      // A read sample description parses its entries by the media header's kind.
      auto* header = MediaHeader();
      auto* stsd = stbl->Descriptions();
      // The media header must therefore come before the sample table in the file. If it is missing
      // or comes later, the read still succeeds but the sample entries stay unparsed.
      if (!header || !stsd) return r;
      switch (header->GetType()) {
        case T("vmhd"): return stsd->ParseEntries(T("vide"));
        case T("smhd"): return stsd->ParseEntries(T("soun"));
        case T("nmhd"): return stsd->ParseEntries(T("odsm"));
        default: return r;
      }
    }
    case T("dinf"): return MakeChild<CMP4DataInformationAtom>();
    default: return kMP4UnknownChild;
  }
}

void CMP4MediaInformationAtom::RegisterRequiredTypes() {
  AddRequiredType(T("vmhd"));
  AddRequiredType(T("dinf"));
  AddRequiredType(T("stbl"));
}

// Searches by class and not by type, so it finds the header whether it is vmhd, smhd or nmhd.
CMP4MediaInformationHeaderAtom* CMP4MediaInformationAtom::MediaHeader() const {
  for (auto& c : children_)
    if (auto* h = dynamic_cast<CMP4MediaInformationHeaderAtom*>(c.get())) return h;
  return nullptr;
}

int CMP4MediaInformationAtom::EnsureMediaHeader(uint32_t mediaType) {
  if (!MediaHeader()) {
    // The type given here is only a starting point, as SetMediaType is called next with the real
    // media type. An existing header is reused, not replaced.
    int r = CreateChild(T("vmhd"));
    if (r < 0) return r;
  }
  return MediaHeader()->SetMediaType(mediaType);
}

// --- mdia, edts, tref ---------------------------------------------------------------------
int CMP4MediaAtom::CreateChild(uint32_t type) {
  switch (type) {
    case T("mdhd"): return MakeChild<CMP4MediaHeaderAtom>();
    case T("hdlr"): return MakeChild<CMP4HandlerReferenceAtom>();
    case T("minf"): return MakeChild<CMP4MediaInformationAtom>();
    default: return kMP4UnknownChild;
  }
}

void CMP4MediaAtom::RegisterRequiredTypes() {
  AddRequiredType(T("mdhd"));
  AddRequiredType(T("hdlr"));
  AddRequiredType(T("minf"));
}

int CMP4EditAtom::CreateChild(uint32_t type) {
  if (type == T("elst")) return MakeChild<CMP4EditListAtom>();
  return kMP4UnknownChild;
}
void CMP4EditAtom::RegisterRequiredTypes() { AddRequiredType(T("elst")); }

int CMP4TrackReferenceAtom::CreateChild(uint32_t type) {
  if (type != T("mpod") && type != T("sync")) return kMP4UnknownChild;
  std::unique_ptr<CMP4TrackReferenceTypeAtom> child;
  int r = 0;
  // A set currentHeader_ means that the container is being read, and the child continues from that
  // header. Otherwise an empty reference is made and must be given its type by hand, because one
  // class serves both types.
  if (currentHeader_) {
    child = std::make_unique<CMP4TrackReferenceTypeAtom>(*currentHeader_, 0);
    r = child->Read(readStream_);
    if (r < 0) return r;
  } else {
    child = std::make_unique<CMP4TrackReferenceTypeAtom>(profile_);
    child->SetType(type);
  }
  AdoptChild(std::move(child), false);
  return r;
}

// --- trak, moov ---------------------------------------------------------------------------
int CMP4TrackAtom::CreateChild(uint32_t type) {
  switch (type) {
    case T("tkhd"): return MakeChild<CMP4TrackHeaderAtom>();
    case T("edts"): return MakeChild<CMP4EditAtom>();
    case T("tref"): return MakeChild<CMP4TrackReferenceAtom>();
    case T("mdia"): return MakeChild<CMP4MediaAtom>();
    case T("uuid"): return MakeChild<CMP4ExtendedAtom>();
    default: return kMP4UnknownChild;
  }
}

void CMP4TrackAtom::RegisterRequiredTypes() {
  AddRequiredType(T("tkhd"));
  if (Profile().psp || Profile().branded3gpp) AddRequiredType(T("edts"));
  AddRequiredType(T("mdia"));
}

// Follows mdia, minf and stbl, and gives null as soon as one of them is missing.
CMP4SampleTableAtom* CMP4TrackAtom::SampleTable() const {
  auto* mdia = Media();
  auto* minf = mdia ? mdia->Child<CMP4MediaInformationAtom>(T("minf")) : nullptr;
  return minf ? minf->Child<CMP4SampleTableAtom>(T("stbl")) : nullptr;
}

int CMP4MovieAtom::CreateChild(uint32_t type) {
  switch (type) {
    case T("mvhd"): return MakeChild<CMP4MovieHeaderAtom>();
    case T("uuid"): return MakeChild<CMP4ExtendedAtom>();
    case T("iods"): return MakeChild<CMP4ObjectDescriptorAtom>();
    case T("meta"): return MakeChild<CMP4MetaAtom>();
    case T("trak"): {
      // Tracks accumulate; they are never replaced by a later one.
      std::unique_ptr<CMP4TrackAtom> track;
      int r = 0;
      if (currentHeader_) {
        track = std::make_unique<CMP4TrackAtom>(*currentHeader_, 0);
        r = track->Read(readStream_);
      } else {
        track = std::make_unique<CMP4TrackAtom>(profile_);
        r = track->Initialize();
      }
      // A track that fails to read or initialize is destroyed here and never enters the movie.
      if (r < 0) return r;
      AdoptChild(std::move(track), false);
      return r;
    }
    default: return kMP4UnknownChild;
  }
}

void CMP4MovieAtom::RegisterRequiredTypes() { AddRequiredType(T("mvhd")); }

// Lists the tracks in the order in which they were added. The pointers are borrowed from the
// movie's children and hold only as long as those exist.
std::vector<CMP4TrackAtom*> CMP4MovieAtom::Tracks() const {
  std::vector<CMP4TrackAtom*> tracks;
  for (auto& c : children_)
    if (auto* t = dynamic_cast<CMP4TrackAtom*>(c.get())) tracks.push_back(t);
  return tracks;
}

// Appends to boxes without clearing it. After an error the boxes already read remain there, so the
// result has to be checked before the list is taken as complete.
int MP4ReadTopLevel(CMP4BaseStream* s, std::vector<std::unique_ptr<CMP4BaseAtom>>* boxes, MP4ProfileRef profile) {
  if (!s || !boxes) return kMP4BadArgument;
  if (!profile) profile = std::make_shared<MP4BoxProfile>();
  for (;;) {
    CMP4BaseAtom header(0, profile);
    int r = header.Read(s);
    // Data that ends where the next header would begin is the normal end of the file, hence the
    // result 0.
    if (r == kStreamEndOfData) return 0;
    if (r < 0) return r;
    std::unique_ptr<CMP4BaseAtom> box;
    switch (header.GetType()) {
      case T("ftyp"): box = std::make_unique<CMP4FileTypeAtom>(header, 0); break;
      case T("moov"): box = std::make_unique<CMP4MovieAtom>(header, 0); break;
      case T("free"): box = std::make_unique<CMP4FreeSpaceAtom>(header, 0); break;
      case T("mdat"): box = std::make_unique<CMP4MediaDataAtom>(header, 0); break;
      case T("uuid"): box = std::make_unique<CMP4ExtendedAtom>(header, 0); break;
      default: box = std::make_unique<CMP4UnknownAtom>(header, 0); break;
    }
    if ((r = box->Read(s)) < 0) return r;
    // Unknown boxes have to be read too, since that moves the stream to the next header, but they
    // are then dropped.
    if (!dynamic_cast<CMP4UnknownAtom*>(box.get())) boxes->push_back(std::move(box));
  }
}

// --- track accessors and movie operations -------------------------------------------------
uint32_t CMP4TrackAtom::GetTrackID() const { return Header() ? Header()->trackId : uint32_t(kMP4NoMemory); }

uint32_t CMP4TrackAtom::GetHandlerType() const {
  auto* mdia = Media();
  if (!mdia) return uint32_t(kMP4NoMemory);
  auto* hdlr = mdia->Child<CMP4HandlerReferenceAtom>(T("hdlr"));
  return hdlr ? hdlr->HandlerType() : 0;
}

uint32_t CMP4TrackAtom::GetSampleCount() const {
  if (!Media()) return uint32_t(kMP4NoMemory);
  auto* stbl = SampleTable();
  auto* stsz = stbl ? stbl->Child<CMP4SampleSizeAtom>(T("stsz")) : nullptr;
  if (!stsz) return 0;
  stsz->CalculateSize();  // a write-side table counts its entries here
  return stsz->SampleCount();
}

uint32_t CMP4TrackAtom::GetTimeScale() const {
  auto* mdia = Media();
  if (!mdia) return 0;
  auto* mdhd = mdia->Child<CMP4MediaHeaderAtom>(T("mdhd"));
  // A stored scale of 0 or a missing mdhd gives 1, so the result can be divided by. Only a track
  // without mdia gives 0.
  return mdhd && mdhd->timeScale ? mdhd->timeScale : 1;
}

uint64_t CMP4TrackAtom::GetDuration() const {
  auto* h = Header();
  if (!h) return 0;
  // The version tells which of the two duration fields is the valid one.
  return h->GetVersion() == 1 ? h->duration64 : h->duration32;
}

void CMP4TrackAtom::SetDuration(uint64_t duration) {
  if (auto* h = Header()) h->SetDuration(duration);
}

CMP4TrackAtom* CMP4MovieAtom::FindTrackByHandler(uint32_t handler) const {
  for (auto* t : Tracks())
    if (t->GetHandlerType() == handler) return t;
  return nullptr;
}

// Finds a track by ID or, if create is set, makes one. The new track is initialized and given its
// ID before it is adopted, so a failure returns null and leaves the movie unchanged. Afterwards
// the object descriptor, if there is one, and the next track ID are brought up to date.
CMP4TrackAtom* CMP4MovieAtom::GetTrack(uint32_t trackId, bool create) {
  for (auto* t : Tracks())
    if (t->GetTrackID() == trackId) return t;
  if (!create) return nullptr;
  auto track = std::make_unique<CMP4TrackAtom>(profile_);
  if (track->Initialize() < 0 || !track->Header()) return nullptr;
  track->Header()->trackId = trackId;
  CMP4TrackAtom* raw = track.get();
  AdoptChild(std::move(track), false);
  if (auto* iods = ObjectDescriptor()) iods->AddTrackId(trackId);
  SetNextTrackID(trackId);
  return raw;
}

int CMP4MovieAtom::SetNextTrackID(uint32_t trackId) {
  auto* mvhd = Header();
  if (mvhd && mvhd->nextTrackId < trackId) mvhd->nextTrackId = trackId + 2;
  return 0;
}

namespace {
// Stores a duration in a header box, switching it to version 1 when it passes 32 bits.
template <class Box>
void StoreDuration(Box* box, uint64_t d) {
  // The version is only raised, never lowered. Both fields are then set: duration32 is cut to its
  // low 32 bits for a long duration, but version 1 makes GetDuration use duration64 instead.
  if (d > 0xFFFFFFFFull) box->SetVersion(1);
  box->duration64 = d;
  box->duration32 = uint32_t(d);
}
}  // namespace

// Recomputes each track's media duration from its sample times, converts it to the movie's time
// scale and gives the movie the longest of the results. Each track needs a header, an mdhd and an
// stts. If one lacks them the function stops, with the earlier tracks already updated and the
// movie header not.
int CMP4MovieAtom::UpdateDurations() {
  auto* mvhd = Header();
  if (!mvhd) return kMP4NoMemory;
  uint64_t longest = 0;
  uint32_t largestId = 0;
  for (auto* t : Tracks()) {
    auto* mdia = t->Media();
    auto* mdhd = mdia ? mdia->Child<CMP4MediaHeaderAtom>(T("mdhd")) : nullptr;
    auto* stbl = t->SampleTable();
    auto* stts = stbl ? stbl->Child<CMP4TimeToSampleAtom>(T("stts")) : nullptr;
    if (!mdhd || !stts || !t->Header()) return kMP4NoMemory;
    // The 64-bit sum of every delta, not the first delta times the sample count.
    uint64_t media = 0;
    for (auto& run : stts->Runs().empty() ? stts->Table() : stts->Runs()) media += uint64_t(run.count) * run.value;
    const uint32_t trackScale = t->GetTimeScale();
    // The product is formed in 128 bits because it can pass 64 before the division. A media
    // duration of 96000 at 48000 units per second becomes 1200 in a movie scale of 600. A result
    // too large for 64 bits is held at the maximum.
    const unsigned __int128 scaled = (unsigned __int128)media * mvhd->timeScale / (trackScale ? trackScale : 1);
    const uint64_t movie = scaled > UINT64_MAX ? UINT64_MAX : uint64_t(scaled);
    // The media header counts in the track's own scale, while the track and movie headers count in
    // the movie's, so the two values mustn't be swapped.
    StoreDuration(mdhd, media);
    StoreDuration(t->Header(), movie);
    longest = std::max(longest, movie);
    largestId = std::max(largestId, t->GetTrackID());
  }
  StoreDuration(mvhd, longest);
  if (Tracks().empty()) return SetNextTrackID(1);
  return SetNextTrackID(largestId + 1);
}
