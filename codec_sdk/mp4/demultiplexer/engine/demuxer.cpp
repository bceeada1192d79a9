/*
 * Turns an MP4 file into timed samples for attached deliverers. AssignReader binds the byte
 * source; Parse reads the boxes, has BuildIndex put the samples of the kept tracks into one index
 * and MakeStream set up a stream for a supported track. PushBlock then takes blocks of file bytes,
 * walks the index cursor over them and hands whole samples to DeliverSample, which adds
 * configuration, ADTS headers or start codes as settings_ asks. A seek first stores pending
 * positions in the streams; FinishSeek makes them current and moves the index cursor and the
 * reader to the same place.
 */
#include "demuxer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "settings_text.h"
#include "win32/system.h"

namespace {

// The array reference takes exactly four characters and the terminator, and constexpr lets the
// codes stand as case labels.
constexpr uint32_t T(const char (&t)[5]) { return MP4FourCC(t); }

// The engine's lock guards its state word only.
void cs_init(CRITICAL_SECTION* c) { InitializeCriticalSection(c); }
void cs_delete(CRITICAL_SECTION* c) { DeleteCriticalSection(c); }
void cs_enter(CRITICAL_SECTION* c) { EnterCriticalSection(c); }
void cs_leave(CRITICAL_SECTION* c) { LeaveCriticalSection(c); }

uint32_t VideoCodec(const MP4SampleEntry& e) {
  switch (e.format) {
    case T("avc1"): return T(" avc");
    case T("h264"): return T("h264");
    case T("mj2c"): return T("jp2c");
    case T("mp4v"): return e.objectTypeIndication == 0x61 ? T("mpg2") : T("mp4 ");
    case T("s263"): return T("h263");
    default: return 0;
  }
}

bool KnownVideoEntry(uint32_t f) {
  return f == T("mp4v") || f == T("avc1") || f == T("h264") || f == T("s263") || f == T("mj2c") || f == T("mjp2");
}

uint32_t SoundCodec(const MP4SampleEntry& e) {
  switch (e.format) {
    case T("mp4a"): return e.objectTypeIndication == 0x69 || e.objectTypeIndication == 0x6B ? T("mp3 ") : T("aac ");
    case T(".mp3"): return T("mp3 ");  // QuickTime's MPEG audio entry
    case T("samr"): return T(" amr");
    case T("twos"): return T("twos");
    default: return 0;
  }
}

// A sample-entry type's character for a message: '?' for what is not printable.
char Printable(uint32_t c) {
  c &= 0xFF;
  return c >= 0x20 && c < 0x7F ? char(c) : '?';
}

// Seconds become units of 100 ns, cut off towards zero: 1.5 s gives 15000000.
int64_t Ticks(double seconds) { return int64_t(seconds * 1e7); }

// 27 MHz ticks per sample from the track's own summed deltas, truncated, in the low 32 bits.
// (The longest track's duration made a video track beside a longer sound track too slow.)
uint32_t FramePeriod(const DmuxTrackSummary& t) {
  if (!t.samples || !t.timeScale || t.ticks <= 0) return 0;
  // The product can pass 64 bits for long tracks with a fine time scale, so it is formed in 128.
  // With 1001 ticks per sample at a time scale of 30000 the result is 27000000 * 1001 / 30000 =
  // 900900.
  const unsigned __int128 ticks = static_cast<unsigned __int128>(uint64_t(t.ticks)) * 27000000u;
  return uint32_t(uint64_t(ticks / (uint64_t(t.timeScale) * t.samples)));
}

}  // namespace

// --- stream objects -------------------------------------------------------------------------
void DmuxStream::ClearPosition() {
  running = 1;
  stopCopy = 0;
  startOffset = 0;
  runningTime = 0;
  workList.clear();
  workNext = 0;
}

void DmuxStream::ApplySeek() {
  // ClearPosition empties workList, so it has to come before the pending values are copied in.
  // seekList itself is kept, and applying the same seek again gives the same position.
  ClearPosition();
  running = pendingSample;
  stopCopy = stopNumber;
  startOffset = pendingOffset;
  runningTime = pendingTime;
  workList = seekList;
}

bool DmuxStream::IsSyncSample(uint32_t n) {
  if (!syncTable) {
    // Without a sync table just the first call answers true, so DeliverSample sends the
    // configuration once and not before each picture.
    const bool first = oneShotSync;
    oneShotSync = false;
    return first;
  }
  const std::vector<uint32_t>& e = *syncTable;
  if (e.empty()) return false;
  // The search resumes at the last hit, which keeps playback in order cheap. After a seek
  // backwards the entry there lies above n, and the search starts again from the front.
  if (syncCursor >= e.size() || e[syncCursor] > n) syncCursor = 0;
  for (size_t i = syncCursor; i < e.size(); ++i) {
    if (e[i] == n) {
      syncCursor = i;
      return true;
    }
    if (e[i] > n) break;
  }
  return false;
}

// --- engine ---------------------------------------------------------------------------------
CMP4Demuxer::CMP4Demuxer() { cs_init(&lock_); }

CMP4Demuxer::~CMP4Demuxer() {
  Release();
  cs_delete(&lock_);
}

int CMP4Demuxer::Init() {
  ResetParser();
  ready_ = true;
  return 0;
}

void CMP4Demuxer::ResetParser() {
  index_.Clear();
  top_.clear();
  // movie_ points into a box that top_ owns, so the two are cleared together.
  movie_ = nullptr;
  videoCodec_ = soundCodec_ = 0;
  if (profile_) *profile_ = MP4BoxProfile{};
}

void CMP4Demuxer::Release() {
  ResetParser();
  stream_.reset();
  streams_.clear();
  ready_ = false;
}

int CMP4Demuxer::LoadSettingsFile(const char* fileName, DmuxEngineSettings* s, DmuxSettingsNames* n) {
  // The values land in the caller's structures; settings_ does not change until SetSettings is
  // called with them.
  if (!s || !n) return kMP4BadArgument;
  const settings_key table[] = {
      {"SrcFileName", n->srcFileName, SETTINGS_TEXT, 0},
      {"DestFolder", n->destFolder, SETTINGS_TEXT, 0},
      {"StatFileName", n->statFileName, SETTINGS_TEXT, 0},
      {"SamplesTableFileName", n->samplesTableFileName, SETTINGS_TEXT, 0},
      {"UseFieldRate", &s->useFieldRate, SETTINGS_INT, 0},
      {"AnnexBOutput", &s->annexBOutput, SETTINGS_INT, 0},
      {"ADTSHeaders", &s->adtsHeaders, SETTINGS_INT, 0},
      {"DetectFramesTypes", &s->detectFrameTypes, SETTINGS_INT, 0},
      {"SeekTime", &n->seekTime, SETTINGS_FLOAT, 0},
      {"SeekPos", &n->seekPos, SETTINGS_INT64, 0},
      {nullptr, nullptr, 0, 0}};
  return read_settings_text(fileName, table);
}

int CMP4Demuxer::SetSettings(const DmuxEngineSettings* s) {
  if (!s) return kMP4BadArgument;
  settings_ = *s;
  return 0;
}

int CMP4Demuxer::GetSettings(DmuxEngineSettings* s) const {
  if (!s) return kMP4BadArgument;
  *s = settings_;
  return 0;
}

int CMP4Demuxer::GetState() {
  cs_enter(&lock_);
  const int s = state_;
  cs_leave(&lock_);
  return s;
}

int CMP4Demuxer::AssignReader(DmuxReader* reader) {
  if (!reader) return kMP4BadArgument;
  // The reader is borrowed and not owned: it has to outlive its use by Parse, PositionReader and
  // the stream made here.
  reader_ = reader;
  stream_ = std::make_unique<CMP4BaseStream>();
  if (stream_->AttachSource(reader) != 0) return kMP4NoMemory;
  profile_ = std::make_shared<MP4BoxProfile>();
  // These two settings are copied now, so SetSettings has to come before AssignReader for them to
  // reach the parsing of the boxes. DeliverSample reads settings_ afresh for each sample.
  profile_->enabled = settings_.useFieldRate;
  profile_->readAvc1 = settings_.annexBOutput;
  index_.Clear();
  return 0;
}

int CMP4Demuxer::Parse() {
  if (!stream_ || !reader_) return kMP4NoMemory;
  top_.clear();
  movie_ = nullptr;
  streams_.clear();
  int r = MP4ReadTopLevel(stream_.get(), &top_, profile_);
  if (r < 0) return r;
  for (auto& b : top_)
    if (auto* m = dynamic_cast<CMP4MovieAtom*>(b.get())) movie_ = m;
  if (!movie_) return kMP4SizeMismatchStsc;  // -25: nothing to index
  // The index comes before the streams because MakeStream takes sample counts, durations and first
  // offsets from it.
  if ((r = BuildIndex()) < 0) return r;
  info_.sumNextSampleNumbers = 0;
  info_.totalBytes = 0;
  for (const auto& t : info_.tracks) {
    if (!DmuxKeptHandler(t.handler)) continue;
    // Each kept track adds one more than its samples: tracks of 100 and 200 samples give 302.
    info_.sumNextSampleNumbers += int32_t(t.samples + 1);
    info_.totalBytes += t.bytes;
  }
  info_.firstSampleOffset = index_.FirstSampleOffset();
  const std::vector<CMP4TrackAtom*> tracks = movie_->Tracks();
  for (size_t i = 0; i < tracks.size() && i < 255; ++i) {
    const uint32_t h = tracks[i]->GetHandlerType();
    if (h == kDmuxVide || h == kDmuxSoun) {
      if ((r = MakeStream(tracks[i], h == kDmuxVide)) < 0) return r;
    }
  }
  for (auto& rec : index_.Records()) {
    // Records refer to a stream by its place in streams_, so this runs once the streams exist.
    // Those of a track without a stream keep -1, and PushBlock passes over them.
    rec.stream = -1;
    for (size_t i = 0; i < streams_.size(); ++i)
      if (streams_[i]->desc.trackId == rec.trackId) {
        rec.stream = int16_t(i);
        break;
      }
  }
  SetState(3);
  return 0;
}

int CMP4Demuxer::BuildIndex() {
  const std::vector<CMP4TrackAtom*> tracks = movie_->Tracks();
  uint64_t total = 0;
  for (size_t i = 0; i < tracks.size() && i < 255; ++i) {
    if (!DmuxKeptHandler(tracks[i]->GetHandlerType())) continue;
    if (!tracks[i]->GetSampleEntry(1)) return kMP4NoMemory;
    total += DmuxCountRecords(tracks[i]);
  }
  if (total == 0) return kMP4SizeMismatchStsc;
  std::vector<DmuxRecord> records;
  // The total comes from the file's own tables, so no more than 65536 records are reserved ahead;
  // the vector grows as real ones arrive.
  records.reserve(size_t(std::min<uint64_t>(total, 1u << 16)));
  info_.tracks.clear();
  float longest = 0;
  DmuxByteReader read = [this](uint64_t offset, uint32_t count, uint8_t* out) {
    return reader_->ReadAt(out, count, offset, nullptr) == 0 ? 0 : kMP4ReadMismatch;
  };
  for (size_t i = 0; i < tracks.size() && i < 255; ++i) {
    DmuxTrackSummary summary;
    summary.handler = tracks[i]->GetHandlerType();
    summary.trackId = tracks[i]->GetTrackID();
    if (DmuxKeptHandler(summary.handler)) {
      // The byte reader is handed over just when picture types are to be detected; otherwise the
      // walk gets null.
      const int r = DmuxWalkTrack(tracks[i], settings_.detectFrameTypes ? &read : nullptr, reader_->GetSize(), &records, &summary);
      if (r < 0) return r;
      longest = std::max(longest, summary.seconds);
    }
    info_.tracks.push_back(summary);
  }
  if (records.empty()) return kMP4SizeMismatchStsc;
  info_.longestDuration = longest;
  index_.Assign(std::move(records));
  index_.Finalise();
  index_.Rewind();
  return 0;
}

// Replaces Annex B start codes of 3 or 4 bytes by big-endian lengths. With lengthSize 4, 00 00 00
// 01 67 42 00 00 01 68 becomes 00 00 00 02 67 42 00 00 00 01 68. The result is empty when no start
// code is found, when bytes stand before the first one, or when a unit is empty.
std::vector<uint8_t> DmuxLengthPrefixedUnits(const std::vector<uint8_t>& b, uint32_t lengthSize) {
  if (lengthSize < 1 || lengthSize > 4) return {};
  // Where each unit's payload begins (after its start code) and where its start code begins.
  std::vector<std::pair<size_t, size_t>> units;
  for (size_t i = 0; i + 3 <= b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
      units.emplace_back(i + 3, i > 0 && b[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  if (units.empty() || units[0].second != 0) return {};
  std::vector<uint8_t> out;
  out.reserve(b.size() + units.size() * lengthSize);
  for (size_t k = 0; k < units.size(); ++k) {
    const size_t begin = units[k].first, end = k + 1 < units.size() ? units[k + 1].second : b.size();
    const uint64_t length = end > begin ? end - begin : 0;
    // A length that does not fit its field voids the whole result: 300 in one byte leaves 300 >> 8
    // = 1 and is refused.
    if (!length || (lengthSize < 4 && length >> (8 * lengthSize))) return {};
    for (uint32_t i = lengthSize; i-- > 0;) out.push_back(uint8_t(length >> (8 * i)));
    out.insert(out.end(), b.begin() + long(begin), b.begin() + long(end));
  }
  return out;
}

// Expects units that each follow a 2-byte big-endian length, not a whole avcC box. A zero length,
// a unit that runs past the end or a single byte left over gives an empty result, so a caller does
// not get half a configuration.
std::vector<uint8_t> DmuxAvcConfigToAnnexB(const std::vector<uint8_t>& avc) {
  std::vector<uint8_t> out;
  size_t at = 0;
  while (at + 2 <= avc.size()) {
    const size_t n = size_t(avc[at]) << 8 | avc[at + 1];
    if (n == 0 || at + 2 + n > avc.size()) return {};
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    out.insert(out.end(), kStart, kStart + 4);
    out.insert(out.end(), avc.begin() + long(at + 2), avc.begin() + long(at + 2 + n));
    at += 2 + n;
  }
  return at == avc.size() ? out : std::vector<uint8_t>{};
}

// Builds the 7-byte ADTS header from the first two bytes of the AAC configuration: 5 bits of
// object type, 4 of rate index, 4 of channels. 12 10 gives type 2, index 4 and 2 channels; with a
// sample of 100 bytes the length is 107, header included, and the header is FF F1 50 80 0D 7F FC.
bool DmuxAdtsHeader(const std::vector<uint8_t>& c, uint32_t size, uint8_t h[7]) {
  if (c.size() < 2) return false;
  const uint32_t aot = c[0] >> 3, sfi = (uint32_t(c[0] & 7) << 1) | (c[1] >> 7), channels = (c[1] >> 3) & 15;
  const uint32_t length = (size + 7) & 0x1FFF;
  h[0] = 0xFF;
  h[1] = 0xF1;
  h[2] = uint8_t(((aot - 1) & 3) << 6 | (sfi & 15) << 2 | ((channels >> 2) & 1));
  h[3] = uint8_t((channels & 3) << 6 | (length >> 11));
  h[4] = uint8_t(length >> 3);
  h[5] = uint8_t((length & 7) << 5 | 0x1F);
  h[6] = 0xFC;
  return true;
}

// Copies a sample with n-byte lengths turned into 4-byte start codes. The copy has the same size
// for n = 4 and grows by 4 - n bytes for each unit otherwise, which is why it cannot be done in
// place for every n.
bool DmuxStartCodeCopy(const uint8_t* bytes, uint32_t size, uint32_t n, std::vector<uint8_t>* out) {
  out->clear();
  if (n < 1 || n > 4) return false;
  out->reserve(size_t(size) + 64);
  uint64_t at = 0;
  while (at + n <= size) {
    uint32_t len = 0;
    for (uint32_t i = 0; i < n; ++i) len = len << 8 | bytes[at + i];
    // A unit that runs past the sample ends the conversion, and the rest, its length field
    // included, is appended unchanged. The position is 64 bits wide, so this sum cannot wrap.
    if (at + n + len > size) break;
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    out->insert(out->end(), kStart, kStart + 4);
    out->insert(out->end(), bytes + at + n, bytes + at + n + len);
    at += n + len;
  }
  out->insert(out->end(), bytes + at, bytes + size);
  return true;
}

// Works in place, which needs a length field as long as a start code: 3 or 4 bytes. With n = 4, 00
// 00 00 05 becomes 00 00 00 01. A false result comes before any byte is changed, as just the first
// length is held against the size; a later one that is too long simply ends the loop.
bool DmuxLengthFieldsToStartCodes(uint8_t* data, uint32_t size, uint32_t n) {
  if (n != 3 && n != 4) return false;
  uint64_t at = 0;
  bool first = true;
  while (at + n <= size) {
    uint64_t len = 0;
    for (uint32_t i = 0; i < n; ++i) len = len << 8 | data[at + i];
    if (first && len > size) return false;
    first = false;
    for (uint32_t i = 0; i + 1 < n; ++i) data[at + i] = 0;
    data[at + n - 1] = 1;
    at += n + len;
  }
  return true;
}

int CMP4Demuxer::MakeStream(CMP4TrackAtom* track, bool video) {
  const MP4SampleEntry* e = track->GetSampleEntry(1);
  if (!e) return kMP4BadArgument;
  // A track of a kind the engine does not deliver is left out (its samples are passed over as
  // those of other handlers are); the file's other tracks are delivered.
  if (video ? !KnownVideoEntry(e->format) : !SoundCodec(*e)) {
    char line[128];
    const uint32_t f = e->format;
    std::snprintf(line, sizeof line, "MP4 demultiplexer: track %u ('%c%c%c%c') is not supported, left out\n",
                  track->GetTrackID(), Printable(f >> 24), Printable(f >> 16), Printable(f >> 8), Printable(f));
    OutputDebugStringA(line);
    return 0;
  }
  auto s = std::make_unique<DmuxStream>();
  DmuxStreamDescription& d = s->desc;
  d.trackId = track->GetTrackID();
  d.handler = video ? kDmuxVide : kDmuxSoun;
  const DmuxTrackSummary* summary = nullptr;
  for (const auto& t : info_.tracks)
    if (t.trackId == d.trackId) {
      summary = &t;
      break;
    }
  if (summary) {
    d.samples = summary->samples;
    d.duration = summary->seconds;
  }
  if (video) {
    d.codec = VideoCodec(*e);
    if (summary) d.framePeriod = FramePeriod(*summary);
    d.width = e->width;
    d.height = e->height;
    videoCodec_ = d.codec;
  } else {
    d.codec = SoundCodec(*e);
    d.channels = uint8_t(e->channelCount);
    d.sampleRate = e->rate;
    d.bitsPerSample = e->sampleSize;
    // AMR narrowband is 8 kHz mono by definition, so the values of the sample entry are
    // overridden.
    if (e->format == T("samr")) {
      d.sampleRate = 8000;
      d.channels = 1;
    }
    soundCodec_ = d.codec;
  }
  s->video = video;
  if (CMP4SampleDescriptionAtom* stsd = track->Descriptions()) {
    const uint8_t* config = nullptr;
    const uint32_t n = stsd->GetDecoderConfig(&config);
    if (n && config) d.config.assign(config, config + n);
    if (stsd->avcC) d.nalLengthSize = stsd->avcC->lengthSizeMinusOne + 1u;
  }
  // The stream keeps a pointer to the table inside the box tree, so it may not be used for
  // delivery once top_ is cleared.
  if (CMP4SampleTableAtom* stbl = track->SampleTable())
    if (auto* stss = stbl->Child<CMP4SyncSampleAtom>(T("stss"))) s->syncTable = &stss->Table();
  s->startOffset = s->pendingOffset = index_.FirstOffsetOf(d.trackId);
  streams_.push_back(std::move(s));
  return 0;
}

int CMP4Demuxer::GetStreamDescription(uint32_t index, DmuxStreamDescription* out) const {
  if (!out || index >= streams_.size()) return kMP4BadArgument;
  *out = streams_[index]->desc;
  return 0;
}

DmuxStream* CMP4Demuxer::FindByTrack(uint32_t trackId) {
  for (auto& s : streams_)
    if (s->desc.trackId == trackId) return s.get();
  return nullptr;
}

int CMP4Demuxer::AttachDeliverer(uint32_t trackId, DmuxDeliverer* deliverer) {
  // The key is the track number in the file, not the index that GetStreamDescription takes. The
  // deliverer is borrowed.
  DmuxStream* s = FindByTrack(trackId);
  if (!s) return kMP4BadArgument;
  s->deliverer = deliverer;
  s->attached = true;
  return 0;
}

int CMP4Demuxer::GetFileInfo(DmuxFileInfo* out) const {
  if (!out) return kMP4BadArgument;
  *out = info_;
  return 0;
}

// --- sample delivery ------------------------------------------------------------------------
int CMP4Demuxer::PushBlock(uint64_t P, const uint8_t* data, uint32_t L, uint32_t* consumed) {
  // P is the file position of data[0] and L the block's length. consumed tells the caller how many
  // bytes are done with; the rest has to come again at the start of the next block, with more
  // behind it.
  if (!data || !consumed) return kMP4BadArgument;
  *consumed = 0;
  const DmuxRecord* S = index_.Current();
  auto allPassed = [&] { SetState(0); };
  if (!S) {
    *consumed = L;
    allPassed();
    return 0;
  }
  const uint64_t E = P + L;
  uint64_t p = P;
  int result = 0;
  for (;;) {
    DmuxStream* t = S->stream >= 0 && size_t(S->stream) < streams_.size() ? streams_[size_t(S->stream)].get() : nullptr;
    // A sample is handled just when its last byte is in the block. With P = 1000 and L = 500, a
    // sample at 1400 of 200 bytes ends at 1600, past 1500, so it stays current for the next call.
    if (S->offset + S->size > E) break;
    uint64_t distance = 0;
    if (index_.DistanceToNextSample(p, &distance) != 0) {
      *consumed = L;
      allPassed();
      return 0;
    }
    // The stop sample is not delivered and the cursor stays on it.
    if (t && t->stopCopy == S->sampleNumber) break;
    p += distance;
    const uint64_t sampleEnd = S->offset + S->size;
    // A sample that starts before the block (its bytes are gone) is passed over.
    const bool inBlock = S->offset >= P;
    // After a seek the cursor stands at the earliest stream's start, so samples of the others
    // below their own startOffset are passed over here.
    if (t && t->attached && inBlock && S->offset >= t->startOffset && t->Active()) {
      const DmuxRecord sample = *S;
      result = DeliverSample(*t, sample, data + (sample.offset - P));
      // Taking the larger value keeps p from moving back when a sample ends before a place already
      // passed.
      p = std::max(p, sampleEnd);
      *consumed = uint32_t(p - P);
      S = index_.Next();
      if (!S) return result;
    } else {
      p = std::max(p, sampleEnd);
      *consumed = uint32_t(p - P);
      S = index_.Next();
      if (!S) {
        allPassed();
        return result;
      }
    }
  }
  *consumed = uint32_t(std::max(p, P) - P);
  return result;
}

int CMP4Demuxer::DeliverSample(DmuxStream& t, const DmuxRecord& s, const uint8_t* bytes) {
  // After a video seek the pictures before the target take their times from workList. Once it is
  // used up, the time is runningTime plus the composition offset.
  int64_t t1 = 0;
  if (t.workNext < t.workList.size()) {
    t1 = t.workList[t.workNext++].first;
  } else {
    t1 = t.runningTime + Ticks(s.compOffset);
  }
  int64_t t2 = t1 + Ticks(s.duration);
  const float rate = t.rate > 0 ? t.rate : 1.0f;
  t1 = int64_t(double(t1) / rate);
  t2 = int64_t(double(t2) / rate);
  const uint32_t codec = t.desc.codec;
  int r = 0;
  // The decoder configuration goes out ahead of a sync picture, so decoding can start there. The
  // sixth argument is 1 for such added bytes and 0 for the sample itself.
  if (t.video && (codec == T("mp4 ") || (codec == T(" avc") && settings_.annexBOutput)) && t.IsSyncSample(t.running) &&
      !t.desc.config.empty()) {
    r = t.deliverer->Deliver(t.desc.config.data(), uint32_t(t.desc.config.size()), t1, t2, rate, 1, s.offset);
  }
  if (!t.video && codec == T("aac ") && settings_.adtsHeaders) {
    uint8_t h[7];
    if (!DmuxAdtsHeader(t.desc.config, s.size, h)) return kMP4Malformed;  // no audio configuration
    r = t.deliverer->Deliver(h, 7, t1, t2, rate, 1, s.offset);
  }
  const uint8_t* out = bytes;
  uint32_t outSize = s.size;
  if (t.video && codec == T(" avc") && settings_.annexBOutput) {
    // Length prefixes become start codes in a copy; the file bytes stay as read.
    const uint32_t n = t.desc.nalLengthSize >= 1 && t.desc.nalLengthSize <= 4 ? t.desc.nalLengthSize : 4;
    DmuxStartCodeCopy(bytes, s.size, n, &scratch_);
    // scratch_ is shared by the streams and overwritten by the next converted sample, so a
    // deliverer that keeps the bytes has to copy them.
    out = scratch_.data();
    outSize = uint32_t(scratch_.size());
  }
  const int d = t.deliverer->Deliver(out, outSize, t1, t2, rate, 0, s.offset);
  if (d) r = d;
  t.running += 1;
  // runningTime goes on in file time; the rate is applied to t1 and t2 alone, so a new rate does
  // not distort the sum.
  t.runningTime += Ticks(s.duration);
  return r;
}

// --- seeking --------------------------------------------------------------------------------
void CMP4Demuxer::VideoSeekFrom(DmuxStream& t, size_t match, DmuxSeekRequest* request) {
  const DmuxRecord S = index_.At(match);
  if (S.keyOffset) t.pendingOffset = S.keyOffset;
  const double x = S.start + S.compOffset;
  if (request) {
    request->time = x * 1e7;
    request->displayIndex = S.presentIndex;
    request->decodeIndex = S.decodeIndex;
  }
  size_t r = match;
  // Going back from the target finds the record of its key picture by offset, within the same
  // track. The test with i-- visits index 0 and still ends, although i is unsigned. Without a hit,
  // delivery starts at the target itself.
  for (size_t i = match + 1; i-- > 0;) {
    const DmuxRecord& c = index_.At(i);
    if (c.trackId == S.trackId && c.offset == t.pendingOffset) {
      r = i;
      break;
    }
  }
  const DmuxRecord& R = index_.At(r);
  t.pendingOffset = R.offset;
  t.pendingSample = R.sampleNumber;
  // Decoding starts below zero so that the target is shown at 0. With the key picture at 1.92 s,
  // the target at 2.00 s and an offset of 0.08 s, x is 2.08 and the start -0.16 s. Two pictures of
  // 0.04 s bring runningTime to -0.08, and the target's offset makes it 0.
  t.pendingTime = Ticks(R.start - x);
  if (request) {
    request->startTime = (R.start + R.compOffset) * 1e7;
    request->startDisplayIndex = R.presentIndex;
    request->startDecodeIndex = R.decodeIndex;
    request->found = true;
  }
  t.seekList.clear();
  // The target is left out of the list: DeliverSample reaches it with the list used up and works
  // out its time from runningTime.
  for (size_t i = r; i < match; ++i) {
    const DmuxRecord& c = index_.At(i);
    if (c.trackId == S.trackId) t.seekList.emplace_back(Ticks(c.start + c.compOffset - x), c.offset);
  }
}

void CMP4Demuxer::StreamSeekSample(DmuxStream& t, DmuxSeekRequest* request) {
  // These values stay when no sample matches, and the stream's pending position is then untouched.
  request->time = request->startTime = -1.0;
  request->displayIndex = request->decodeIndex = request->startDisplayIndex = request->startDecodeIndex = 0;
  request->found = false;
  if (t.video) {
    const size_t match = index_.FindSample(t.desc.trackId, request->sample, 2);
    if (match == DmuxSampleIndex::npos) return;
    VideoSeekFrom(t, match, request);
    return;
  }
  const size_t match = index_.FindSample(t.desc.trackId, request->sample, 0);
  if (match == DmuxSampleIndex::npos) return;
  const DmuxRecord& S = index_.At(match);
  t.pendingOffset = S.offset;
  t.pendingSample = S.sampleNumber;
  // Sound starts at the matching sample itself, with nothing to decode ahead of it, so its time
  // begins at 0.
  t.pendingTime = 0;
  t.seekList.clear();
  request->time = request->startTime = S.start * 1e7;
  request->displayIndex = request->startDisplayIndex = S.presentIndex;
  request->decodeIndex = request->startDecodeIndex = S.decodeIndex;
  request->found = true;
}

void CMP4Demuxer::StreamSeekByTime(DmuxStream& t, double a, double b) {
  const size_t match = index_.FindSampleByTime(t.desc.trackId, a, 0);
  if (match == DmuxSampleIndex::npos) return;
  const size_t stop = index_.FindSampleByTime(t.desc.trackId, b, 0);
  if (stop != DmuxSampleIndex::npos) t.stopNumber = index_.At(stop).sampleNumber;
  if (t.video) {
    VideoSeekFrom(t, match, nullptr);
    return;
  }
  const DmuxRecord& S = index_.At(match);
  t.pendingOffset = S.offset;
  t.pendingSample = S.sampleNumber;
  t.pendingTime = 0;
  t.seekList.clear();
}

void CMP4Demuxer::ApplySeeks() {
  size_t first = streams_.size();
  for (size_t i = 0; i < streams_.size(); ++i)
    if (streams_[i]->attached && streams_[i]->Active()) {
      first = i;
      break;
    }
  if (first == streams_.size()) return;
  DmuxStream* earliest = streams_[first].get();
  for (size_t i = first; i < streams_.size(); ++i) {
    DmuxStream& s = *streams_[i];
    if (!s.attached || !s.Active()) continue;
    // The cursor has to start at the lowest pending offset, or samples of that stream would be
    // passed by. With video at 5000 and sound at 4200 it is set for video and then moved to sound.
    // The first stream compares with itself, so the cursor is set at least once.
    if (s.pendingOffset <= earliest->pendingOffset) {
      earliest = &s;
      index_.SeekCursor(s.desc.trackId, s.pendingSample);
    }
    s.ApplySeek();
  }
}

void CMP4Demuxer::FinishSeek() {
  // PositionReader uses the pending offsets of the same streams, so the next block read begins
  // where the index cursor stands. State 3 also replaces the 0 that PushBlock sets at the end.
  ApplySeeks();
  PositionReader();
  SetState(3);
}

void CMP4Demuxer::SetState(int state) {
  cs_enter(&lock_);
  state_ = state;
  cs_leave(&lock_);
}

void CMP4Demuxer::PositionReader() {
  DmuxStream* best = nullptr;
  // On equal offsets the later stream wins, as in ApplySeeks, so both settle on the same one.
  for (auto& s : streams_)
    if (s->attached && s->Active() && (!best || s->pendingOffset <= best->pendingOffset)) best = s.get();
  if (best && reader_) reader_->SeekTo(best->pendingOffset);
}

int CMP4Demuxer::SeekSample(DmuxSeekRequest* request, double rate) {
  if (!request) return kMP4BadArgument;
  DmuxStream* t = FindByTrack(request->trackId);
  if (!t) return kMP4BadArgument;
  for (auto& s : streams_) s->rate = float(rate);
  StreamSeekSample(*t, request);
  FinishSeek();
  // The result is 0 even if the sample was not found; the caller has to look at request->found.
  return 0;
}

int CMP4Demuxer::SeekByTime(int64_t start, int64_t end, double rate) {
  for (auto& s : streams_) s->rate = float(rate);
  for (auto& s : streams_)
    if (s->attached && s->Active()) StreamSeekByTime(*s, double(start) / 1e7, double(end) / 1e7);
  FinishSeek();
  return 0;
}

int CMP4Demuxer::SeekToOffset(uint64_t position, double rate) {
  // The offset is turned into a time so that the streams are placed together. The end, about
  // 9.2e11 seconds, lies beyond the length of a real file.
  return SeekByTime(Ticks(index_.GetTimeAtOffset(position)), INT64_MAX, rate);
}
