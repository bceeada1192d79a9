// The engine object, its set-up and file head, track ids, sample intake and the interleaving
// pass that writes chunks of the media data.
#include <algorithm>

#include "engine.h"

#include <cmath>
#include <cstring>
#include <new>

#include "spl/descriptors.h"

namespace mp4mux {

// The host pointer is kept and not owned, so the host must outlive the engine. Nothing else is
// made here: until Setup has run, AddSample, AddStream and RemoveStream return kNoParser.
CMP4MuxerEngine::CMP4MuxerEngine(MP4EngineHost* host) : host_(host) { cs_init(&lock_); }

// The file's objects are released in a fixed order and the lock goes last, so no other thread may
// still be inside a locking method when the engine is destroyed.
CMP4MuxerEngine::~CMP4MuxerEngine() {
  buffers_.reset();
  index_.reset();
  movie_.reset();
  mediaData_.reset();
  fileType_.reset();
  profileBox_.reset();
  cs_delete(&lock_);
}

// PSP files interleave by single samples whatever the settings say; elsewhere a setting of 0 means
// 10. The answer depends on mode_, so Setup fixes the mode before it asks.
uint32_t CMP4MuxerEngine::InterleaveLength() const {
  if (mode_ == MP4Mode::PSP) return 1;
  const uint32_t n = host_->Settings().interleave_length;
  return n ? n : 10;
}

// Setup turns every 3GP file into Plain mode, so the format has to be tested first; by mode alone
// a 3GP file would count as one with large media data.
bool CMP4MuxerEngine::LargeMediaData() const {
  if (host_->Settings().format_type == MP4MUX_FORMAT_3GP) return false;
  return mode_ == MP4Mode::Plain || mode_ == MP4Mode::Branded3gpp;
}

// Must succeed before streams or samples are taken. The mode is settled first because the buffers
// manager takes its interleave length from it and each box receives the finished profile.
int CMP4MuxerEngine::Setup() {
  const mp4mux_engine_settings& s = host_->Settings();
  MP4BoxProfile words;
  words.enabled = 1;
  switch (s.stream_compatibility) {
    case MP4MUX_COMPAT_PSP: words.psp = 1; mode_ = MP4Mode::PSP; break;
    case MP4MUX_COMPAT_IPOD: words.ipod = 1; mode_ = MP4Mode::IPod; break;
    case MP4MUX_COMPAT_MPEG4_SYSTEMS: words.mpeg4Systems = 1; mode_ = MP4Mode::Systems; break;
    case MP4MUX_COMPAT_3GPP_BRANDED: words.branded3gpp = 1; mode_ = MP4Mode::Branded3gpp; break;
    default: words.plain = 1; mode_ = MP4Mode::Plain; break;
  }
  // The 3GP format overrides the compatibility chosen above: its flags are cleared and the mode is
  // Plain, so a 3GP file with PSP compatibility gets neither the PSP brands nor an interleave
  // length of 1.
  if (s.format_type == MP4MUX_FORMAT_3GP) {
    words = MP4BoxProfile{};
    words.enabled = 1;
    words.plain = 1;
    mode_ = MP4Mode::Plain;
  }
  // These words are filled in after the 3GP branch, which replaces the whole structure and would
  // wipe them.
  words.parserOption = s.parser_option;
  words.engineWord10 = s.reserved[1];
  // The low byte of this reserved word decides whether the copy is made, and the same word is
  // where the copied bytes begin.
  if (uint8_t(s.reserved[2])) std::memcpy(words.umid, &s.reserved[2], sizeof words.umid);

  // The box profile belongs to this engine's tree, so engines in one process never see each
  // other's mode.
  profile_ = std::make_shared<MP4BoxProfile>(words);
  buffers_.reset(new (std::nothrow) CMP4BuffersManager(InterleaveLength(), uint8_t(words.parserOption)));
  index_.reset(new (std::nothrow) CMP4SamplesTable);
  movie_.reset(new (std::nothrow) CMP4MovieAtom(profile_));
  if (!buffers_ || !index_ || !movie_) return kNoMemory;
  // This affects only parsers made later, so it has to come before the first stream is added.
  buffers_->SetTimesFromSamples(host_->TimesFromSamples());
  const int r = movie_->Initialize();
  if (r < 0) return r;
  mediaData_.reset(new (std::nothrow) CMP4MediaDataAtom(profile_));
  fileType_.reset(new (std::nothrow) CMP4FileTypeAtom(profile_));
  if (!mediaData_ || !fileType_) return kNoMemory;
  return r;
}

// Serialises a box into memory and queues the bytes as one output sample, which the host then
// owns. The size is calculated first because the buffer is cut to it; with headerOnly the buffer
// has room for the header alone.
int CMP4MuxerEngine::WriteBox(CMP4BaseAtom* box, uint64_t position, bool headerOnly, bool insert) {
  int r = box->CalculateSize();
  if (r < 0) return r;
  CMP4BaseStream stream;
  const uint64_t size = headerOnly ? box->GetHeaderSize() : box->GetSize();
  // An output sample holds its size in 32 bits, so a larger box is refused rather than cut short.
  if (size > 0xFFFFFFFFull) return kBadState;
  if ((r = stream.InitWriteBuffer(size)) < 0) return r;
  if ((r = box->Write(&stream)) < 0) return r;
  auto out = std::make_unique<mux_output_sample>();
  out->size = uint32_t(stream.GetWrittenSize());
  out->data.reset(new uint8_t[out->size ? out->size : 1]);
  if (out->size) std::memcpy(out->data.get(), stream.GetBuffer(), out->size);
  out->position = position;
  out->insert = insert;
  return host_->QueueOutput(std::move(out));
}

// Queues the head in file order: signature box for Motion JPEG 2000, file type, profile box for
// PSP, media-data header. Each position noted on the way is read from bytes_appended, so it
// depends on the earlier boxes having been queued already.
int CMP4MuxerEngine::WriteHeader() {
  if (!fileType_ || !mediaData_) return kNoParser;
  const mp4mux_engine_settings& s = host_->Settings();
  mux_statistic& st = host_->Statistic();
  int r = 0;
  uint32_t major = FourCC("mp42"), minor = 0;
  std::vector<uint32_t> compatible;
  if (s.format_type == MP4MUX_FORMAT_MJ2) {
    // Motion JPEG 2000: the signature box comes first.
    major = FourCC("mjp2");
    compatible = {FourCC("isom"), FourCC("mjp2")};
  } else if (s.format_type == MP4MUX_FORMAT_3GP) {
    major = FourCC("3gp5");
    compatible = {FourCC("isom"), FourCC("3gp4"), FourCC("mp41"), FourCC("mp42")};
  } else {
    // The mode matters only when the format is neither MJ2 nor 3GP. Plain and Systems share the
    // default case and keep the major brand mp42 set above.
    switch (mode_) {
      case MP4Mode::PSP: major = FourCC("MSNV"); minor = 0x01000021; compatible = {FourCC("MSNV"), FourCC("mp42"), FourCC("isom")}; break;
      case MP4Mode::IPod: major = FourCC("M4V "); minor = 1; compatible = {FourCC("M4V "), FourCC("mp42"), FourCC("isom")}; break;
      case MP4Mode::Branded3gpp: compatible = {FourCC("mp42"), FourCC("3gp4"), FourCC("isom")}; break;
      default: compatible = {FourCC("isom"), FourCC("mp42")}; break;
    }
  }
  (void)host_->FileBrands(&major, &minor, &compatible);
  // The host's answer is ignored and the three values are used as they now stand, so a host that
  // returns false must leave them unchanged.
  fileType_->SetMajorBrand(major);
  fileType_->SetMinorVersion(minor);
  for (uint32_t b : compatible) fileType_->AddCompatibleBrand(b);
  if (s.format_type == MP4MUX_FORMAT_MJ2) {
    CMJ2SignatureAtom signature(profile_);
    if ((r = WriteBox(&signature, 0, false)) < 0) return r;
  }
  if ((r = WriteBox(fileType_.get(), 0, false)) < 0) return r;
  if (mode_ == MP4Mode::PSP && s.format_type == MP4MUX_FORMAT_MP4) {
    profileBox_.reset(new (std::nothrow) CMP4ExtendedAtom(profile_));
    if (!profileBox_) return kNoMemory;
    // videoCoding_ is filled in while streams are registered, so the video stream has to be known
    // before the head is written; with another coding no user type is set.
    if (videoCoding_ == FourCC("avc ") || videoCoding_ == FourCC("h264")) profileBox_->SetUserType(FourCC("h264"));
    else if (videoCoding_ == FourCC("mp4 ")) profileBox_->SetUserType(FourCC("mpg4"));
    // Taken before the box is queued, so it is the offset of the box's first byte.
    profileBoxOffset_ = st.bytes_appended;
    if ((r = WriteBox(profileBox_.get(), 0, false)) < 0) return r;
  }
  // This is the offset of the header's first byte, and WriteChunks measures the 32-bit limit from
  // it. firstMediaByte_ is read after the header is queued and so marks the first byte behind it.
  mediaDataOffset_ = st.bytes_appended;
  mediaData_->SetSize(0, LargeMediaData());
  if ((r = WriteBox(mediaData_.get(), 0, true)) < 0) return r;
  firstMediaByte_ = st.bytes_appended;
  // Set only when the whole head has been queued. AddSample and WriteChunks test it, so whichever
  // comes first writes the head.
  headerWritten_ = true;
  index_->Clear();
  return 0;
}

// Numbers a track and counts the stream. Outside Systems mode the id is the number of video and
// sound streams so far: the first video gets 1 and a sound after it 2. Streams of other kinds keep
// the id they came with and add only to the total.
int CMP4MuxerEngine::AllocateTrackId(uint32_t handler, mux_stream_info* info) {
  mux_statistic& st = host_->Statistic();
  const bool video = handler == FourCC("vide"), sound = handler == FourCC("soun");
  if (mode_ == MP4Mode::Systems && !(host_->HostTrackIds() && info->stream_id)) {
    // Systems tracks: video from 201, sound from 101, counted per engine.
    if (video) info->stream_id = nextVideoSystemsId_++;
    if (sound) info->stream_id = nextSoundSystemsId_++;
  } else if ((video || sound) && host_->HostTrackIds() && info->stream_id) {
    // The host numbered its streams; the counts still hold one stream of each kind in PSP files.
    if (mode_ == MP4Mode::PSP && ((video && st.video_streams) || (sound && st.audio_streams))) return kBadArgument;
    if (video) ++st.video_streams;
    if (sound) ++st.audio_streams;
  } else if (video || sound) {
    // A PSP file holds one video and one sound stream. The test precedes the counting, so a
    // refused stream leaves the counts as they were.
    if (mode_ == MP4Mode::PSP && ((video && st.video_streams) || (sound && st.audio_streams))) return kBadArgument;
    if (video) ++st.video_streams;
    if (sound) ++st.audio_streams;
    info->stream_id = uint32_t(st.video_streams) + st.audio_streams;
  }
  // AddSample compares this total with the input count to tell when all inputs are known and the
  // head can be written.
  ++st.streams;
  return 0;
}

int CMP4MuxerEngine::SetTrackMedia(uint32_t id, uint32_t handler, uint32_t codec, const uint8_t* config, uint32_t size,
                                   uint32_t mode) {
  const bool threeGp = host_->Settings().format_type == MP4MUX_FORMAT_3GP;
  // The object descriptor box is made with the first track that needs it; later calls find it
  // present and skip this.
  if (!threeGp && mode_ != MP4Mode::PSP && mode_ != MP4Mode::Branded3gpp && !movie_->ObjectDescriptor()) {
    const int r = movie_->CreateBox(FourCC("iods"));
    if (r < 0) return r;
  }
  // Only a failed allocation is reported: the track would silently lack its configuration.
  const int r = movie_->SetTrackMedia(id, handler, codec, config, size, mode);
  return r == kNoMemory ? r : 0;
}

// Turns the unit duration from seconds into 100 ns units before the buffer is made: 0.04 s, one
// frame at 25 per second, becomes 400,000.
int CMP4MuxerEngine::AddBuffer(const mux_stream_info& info, uint32_t codec, double unitSeconds, const void* record) {
  MP4StreamEntry entry;
  entry.streamId = info.stream_id;
  entry.handlerType = info.handler_type;
  entry.codec = codec;
  entry.codecWord = info.codec_word;
  entry.codecPointer = record;
  const double ticks = unitSeconds * 10000000.0;
  // Converting a double that does not fit into int64_t is undefined, so NaN, infinity, negative
  // values and anything from 9e18 up become 0, meaning no known duration.
  const int64_t frame = std::isfinite(ticks) && ticks > 0 && ticks < 9e18 ? int64_t(ticks) : 0;
  return buffers_->AddStream(entry, frame) ? 0 : kNoMemory;
}

// Starts the stream's file bookkeeping afresh. A sync offset of 0 means that no sample has been
// written yet, which WriteChunks relies on for the first video sample.
void CMP4MuxerEngine::ResetStream(uint32_t id) {
  syncOffset_[id] = 0;
  composition_[id].clear();
  decodeTime_[id] = 0;
}

// Counterpart of the count in AddSample. The subtraction stops at 0 instead of wrapping, and the
// state returns to running only when the count is below the limit; AddSample leaves running only
// above it, so a count equal to the limit changes nothing.
void CMP4MuxerEngine::BytesLeft(uint64_t n) {
  ScopedSection lock(&lock_);
  if (bufferedBytes_) {
    bufferedBytes_ = bufferedBytes_ > n ? bufferedBytes_ - n : 0;
    if (bufferedBytes_ < bufferedLimit_) host_->SetState(kStateRunning);
  } else {
    host_->SetState(kStateRunning);
  }
}

// Takes one block from intake to output: an unknown stream is probed and registered, times are
// converted, the parser's buffer gets the data, and chunks are written once enough streams have
// one ready. The lock is held throughout.
int CMP4MuxerEngine::AddSample(uint32_t* streamRecord, const mux_sample* sample) {
  ScopedSection lock(&lock_);
  if (!buffers_ || !movie_) return kNoParser;
  if (!sample) {
    // A flush request writes nothing while the engine is running and the number of ready streams
    // differs from the input count; in any other state it writes what is ready.
    if (!(buffers_->ReadyCount() != inputCount_ && host_->State() == kStateRunning)) (void)WriteChunks(false);
    return 0;
  }
  if (!sample->data || !sample->size) return 0;
  bufferedBytes_ += sample->size;
  if (bufferedBytes_ > bufferedLimit_) host_->SetState(kStateOutputPending);
  int64_t start = kNoTime, stop = kNoTime;
  uint32_t skip = 0;
  const uint32_t id = streamRecord[0];
  // An id of 0, or one without a buffer, marks a stream not seen before. Probing fills in the
  // description, and the new id goes back into the caller's record so that later blocks skip this
  // branch.
  if (!id || !buffers_->Find(id, false)) {
    mux_stream_info info{};
    const int r = ProbeStream(streamRecord, *sample, &info);
    if (r < 0) return r;
    // A probe result of 1 means that the first 8 bytes are not passed on to the parser.
    if (r == 1) skip = 8;
    // The head waits until as many streams are registered as there are inputs, since its content
    // can depend on them.
    if (host_->Statistic().streams == inputCount_ && !headerWritten_) {
      const int h = WriteHeader();
      if (h < 0) return h;
    }
    streamRecord[0] = info.stream_id;
    ResetStream(info.stream_id);
    // A first block without times starts at 0 and lasts one frame of the probed rate: 25 per
    // second gives a stop of 400,000. Later blocks without times keep kNoTime for both.
    if (!sample->times_present) {
      start = 0;
      const double frame = 10000000.0 * (1.0 / info.rate);
      stop = std::isfinite(frame) && frame > 0 && frame < 9e18 ? int64_t(frame) : 0;
    }
  }
  // The factor is 10/27, which turns 27,000,000 input units into 10,000,000 units of 100 ns, one
  // second.
  if (sample->times_present && sample->times) {
    // A time of all but the sign bit set is absent and stays so.
    start = sample->times[0] == kNoTime ? kNoTime : int64_t(double(sample->times[0]) * 0.37037037037037035);
    stop = sample->times[1] == kNoTime ? kNoTime : int64_t(double(sample->times[1]) * 0.37037037037037035);
  }
  if (skip >= sample->size) return 0;
  const int r = buffers_->AddSample(streamRecord[0], sample->data + skip, sample->size - skip, start, stop);
  if (r != kChunkReady) return r;
  // While running, a complete chunk waits until the ready and the ended streams together reach the
  // input count, so that one pass can interleave them all. With output pending the state is no
  // longer running and the chunk is written at once.
  if (buffers_->ReadyCount() + endedCount_ < inputCount_ && host_->State() == kStateRunning) return 0;
  return WriteChunks(false);
}

// Gives each ready stream one turn: its next chunk is gathered into one block, every sample is
// entered in the index and the movie's track, and the block is queued. Head, chunk-count and size
// failures end the pass at once.
int CMP4MuxerEngine::WriteChunks(bool) {
  int result = 0;
  mux_statistic& st = host_->Statistic();
  const bool large = LargeMediaData();
  // No chunk goes out before the file head (an input that ended without a sample never
  // registers, so the head may still be due).
  if (!headerWritten_) {
    const int h = WriteHeader();
    if (h < 0) return h;
  }
  // Remembers the first failure of the per-sample calls and lets the pass go on, so one bad record
  // does not hold back the remaining media data.
  auto keep = [&result](int r) {
    if (r < 0 && result >= 0) result = r;
  };
  for (size_t i = 0; i < buffers_->ReadyCount(); ++i) {
    CMP4Buffer* b = nullptr;
    // Once a video frame duration is known (it starts at -1), the first turn goes to a ready video
    // stream; the other turns, and the first one without such a stream, follow the ready set.
    if (i == 0 && buffers_->VideoFrameDuration() >= 0) b = buffers_->FirstReadyByHandler(FourCC("vide"));
    if (!b) b = buffers_->NextReady();
    if (!b) break;
    uint32_t count = 0;
    uint64_t bytes = 0;
    int r = b->CountChunk(&count, &bytes, 0);
    if (r < 0) return r;
    if (count) {
      // Media data with a 32-bit size ends before 4 GiB: the chunk that would pass it fails.
      if (!large && st.bytes_appended + bytes - mediaDataOffset_ > mediaLimit32_) {
        host_->PrintError("M433:The media data would pass 4 GiB, more than the 32-bit size of this file kind holds");
        return kBadState;
      }
      // The output sample counts its bytes in 32 bits, so this also guards files with large media
      // data.
      if (bytes > 0xFFFFFFFFull) return kBadState;
      auto chunk = std::make_unique<mux_output_sample>();
      chunk->data.reset(new uint8_t[bytes ? bytes : 1]);
      const bool video = b->HandlerType() == FourCC("vide");
      const bool sound = b->HandlerType() == FourCC("soun");
      const uint32_t id = b->StreamId();
      for (uint32_t k = 0; k < count; ++k) {
        CMP4BufferedSample* s = b->Front();
        if (!s) break;
        b->TakeFront();
        const int64_t duration = s->end - s->start;
        // A negative duration is passed on as 0, because the unsigned conversion would turn it
        // into a huge one.
        b->UpdateMaxBitrate(uint64_t(s->size), duration > 0 ? uint64_t(duration) : 0);
        // The offset is presentation start minus decode time, taken before the decode time moves
        // on. Frames of 400,000 with starts 400,000, 1,600,000 and 800,000 get decode times 0,
        // 400,000 and 800,000, hence offsets 400,000, 1,200,000 and 0.
        if (video && s->start != kNoTime)
          composition_[id].push_back({uint32_t(duration), int32_t(s->start - int64_t(decodeTime_[id]))});
        decodeTime_[id] += uint64_t(duration);
        // The chunk is not queued yet, so a sample's file offset is the appended total plus what
        // the chunk already holds: with 1,000 appended, samples of 300 and 200 bytes lie at 1,000
        // and 1,300.
        const uint64_t offset = st.bytes_appended + chunk->size;
        // Video samples point back to the latest sync sample. The first one written counts as such
        // even without the sync flag, so the following samples have an offset to refer to.
        if (video && (s->sync || syncOffset_[id] == 0)) syncOffset_[id] = offset;
        MP4SampleRecord rec;
        rec.trackId = id;
        rec.handlerType = b->HandlerType();
        rec.streamWord = b->Codec();
        rec.sampleNumber = 0xFFFFFFFFu;
        rec.offset = offset;
        rec.keyFrameOffset = syncOffset_[id];
        rec.size = uint32_t(s->size);
        rec.duration = double(duration) / 10000000.0;
        rec.startTime = double(s->start) / 10000000.0;
        rec.endTime = double(s->end) / 10000000.0;
        rec.frameType = s->frameType;
        keep(index_->AccumulateSample(&rec, false));
        // Must follow AccumulateSample, as the track's sample number is the index's count for this
        // id.
        keep(movie_->AddTrackSample(id, index_->GetSampleCount(id), offset, syncOffset_[id], uint32_t(s->size),
                                        rec.duration, s->frameType,
                                        sound ? uint32_t(b->GetFrameSamples()) : 0xFFFFFFFFu));
        std::memcpy(chunk->data.get() + chunk->size, s->data, size_t(s->size));
        chunk->size += uint32_t(s->size);
        // The block is handed over when it holds exactly the counted bytes. A new empty one takes
        // its place because the loop still reads chunk->size if another sample follows.
        if (chunk->size == bytes) {
          keep(host_->QueueOutput(std::move(chunk)));
          chunk = std::make_unique<mux_output_sample>();
        }
        if (sound) {
          // The first sound stream written becomes the clock for the whole file; adding up every
          // sound track would count the same stretch of time more than once.
          if (!firstSoundId_) firstSoundId_ = id;
          // Timed output counts seconds.
          if (s->start != kNoTime && id == firstSoundId_) {
            st.timed_output += float(double(duration) / 10000000.0);
            host_->SoundWritten(duration);
          }
        }
        // This destroys the sample, so s and its data must not be used after it.
        b->PopFront();
      }
    }
    b->ChunkWritten();
  }
  // Done after the loop, whose bound is the size of the ready set.
  buffers_->DropEmptyReady();
  (void)buffers_->PeekChunkDuration(true);
  return result;
}

// Registers a stream from the host's description instead of probing. Every kind follows the same
// order: track id, buffer, track media, then the stream's bookkeeping is reset. The description is
// also written to, with the id and the values found in the configuration.
int CMP4MuxerEngine::AddStream(mux_stream_info* info) {
  ScopedSection lock(&lock_);
  if (!info) return kBadArgument;
  if (!buffers_ || !movie_) return kNoParser;
  if (AllocateTrackId(info->handler_type, info) < 0) return kBadArgument;
  const uint32_t id = info->stream_id;
  int r = 0;
  if (info->handler_type == FourCC("vide")) {
    if (info->codec == FourCC("mp4 ")) {
      // The host's configuration holds the video object layer.
      if (!info->config || !info->config_size) return kBadArgument;
      // The layer may follow a visual object sequence and a visual object (an encoder's
      // whole configuration); it is parsed from its start code to the configuration's end.
      SPL_MPEG4::MPEG4HdrVidObjLayer vol;
      const uint8_t* c = info->config;
      uint32_t at = 0;
      // Looks for the bytes 00 00 01 followed by 20 to 2F. A configuration beginning 00 00 01 B0
      // is stepped through byte by byte until such a code appears; at + 4 keeps all four reads
      // inside the configuration.
      while (at + 4 <= info->config_size && !(c[at] == 0 && c[at + 1] == 0 && c[at + 2] == 1 && (c[at + 3] & 0xF0) == 0x20))
        ++at;
      if (at + 4 > info->config_size || !vol.Parse(c + at, info->config_size - at)) return kBadArgument;
      if ((r = SetupMpeg4Visual(vol, info)) < 0) return r;
      switch (vol.aspect_ratio_info) {
        case 2: case 3: info->aspect_x = 4; info->aspect_y = 3; break;
        case 4: case 5: info->aspect_x = 16; info->aspect_y = 9; break;
        case 15: info->aspect_x = vol.par_width; info->aspect_y = vol.par_height; break;
        default: info->aspect_x = info->aspect_y = 1; break;
      }
      if ((r = SetTrackMedia(id, info->handler_type, info->codec, info->config, info->config_size, 0)) < 0) return r;
      ResetStream(id);
      // Returns here because SetupMpeg4Visual has already made the buffer, and the steps below
      // belong to H.264.
      return 0;
    }
    if (info->codec == FourCC("h263") || info->codec == FourCC("jp2c") || info->codec == FourCC("AVd1"))
      return AddPictureStream(info);
    if (info->codec != FourCC("avc ") && info->codec != FourCC("h264")) return kMP4UnknownChild;
    // The configuration's sequence parameter set (a configuration of parameter sets alone,
    // without a slice, is enough).
    SPL_H264::H264StreamDescriptor d;
    SPL_H264::H264HdrSeqParSet own;
    const SPL_H264::H264HdrSeqParSet* found = nullptr;
    if (info->config && info->config_size && d.Detect(info->config, info->config_size)) found = &d.seqParSet;
    // Runs only when the descriptor found nothing. It tries to parse at each start code of three
    // or four bytes and stops at the first sequence parameter set that parses.
    for (uint32_t at = 0; !found && info->config && at + 4 < info->config_size; ++at) {
      const uint8_t* c = info->config + at;
      if (c[0] == 0 && c[1] == 0 && (c[2] == 1 || (c[2] == 0 && c[3] == 1)) && own.Parse(c, info->config_size - at))
        found = &own;
    }
    if (!found) return kBadArgument;
    const SPL_H264::H264HdrSeqParSet& sps = *found;
    info->width = (sps.pic_width_in_mbs_minus1 + 1) * 16;
    // Field-coded streams count map units of half the frame height, hence the factor 2: a value of
    // 33 gives 34 * 16 * 2 = 1088 lines, the same as 67 with frame_mbs_only_flag set.
    info->height = (sps.pic_height_in_map_units_minus1 + 1) * 16 * (sps.frame_mbs_only_flag ? 1 : 2);
    info->profile = uint8_t(sps.profile_idc);
    info->level = uint8_t(sps.level_idc);
    info->aspect_x = uint16_t(sps.vui.sar_width ? sps.vui.sar_width : 1);
    info->aspect_y = uint16_t(sps.vui.sar_height ? sps.vui.sar_height : 1);
    // Without timing in the sequence parameter set the host's frame rate stands.
    const double rate = sps.vui.num_units_in_tick ? double(sps.vui.time_scale) / sps.vui.num_units_in_tick * 0.5
                        : std::isfinite(info->rate) && info->rate > 0 ? info->rate
                                                                     : 0;
    // The H.264 time scale counts fields, two to a frame, hence the half above: a time scale of 50
    // with 1 unit per tick gives 25 frames per second. A rate of 0 means unknown and leaves the
    // unit duration at 0.
    info->rate = rate;
    info->unit_duration = rate > 0 ? 1.0 / rate : 0;
    if ((r = AddBuffer(*info, info->codec, info->unit_duration)) < 0) return r;
    if ((r = SetTrackMedia(id, info->handler_type, info->codec, info->config, info->config_size, 0)) < 0) return r;
    if (mode_ == MP4Mode::PSP) videoCoding_ = info->codec;
  } else if (info->handler_type == FourCC("soun")) {
    if (info->codec != FourCC("aac ") && info->codec != FourCC("mp3 ") && info->codec != FourCC("amr "))
      return kMP4UnknownChild;
    if (info->codec == FourCC("amr ")) {
      info->channels = 1;
      info->codec_word = 0;
    }
    // MPEG audio's sample entry reads the channel mode and the rate from its 12-byte record;
    // a host's own format bytes are not that record.
    uint8_t mpegAudio[12] = {0, 0, 0, 2, 0, 0, 0, 0};
    if (info->codec == FourCC("mp3 ") && info->config_size != sizeof mpegAudio) {
      const uint32_t mode = info->channels == 1 ? 3 : 0;
      const double hz = info->rate;
      const uint32_t rate = std::isfinite(hz) && hz > 0 && hz < 4294967295.0 ? uint32_t(hz) : 0;
      // Both words are stored with the highest byte first: a rate of 44,100 is written as 00 00 AC
      // 44.
      for (int b = 0; b < 4; ++b) {
        mpegAudio[4 + b] = uint8_t(mode >> (24 - 8 * b));
        mpegAudio[8 + b] = uint8_t(rate >> (24 - 8 * b));
      }
    }
    const bool ownRecord = info->codec == FourCC("mp3 ") && info->config_size != sizeof mpegAudio;
    // The built record lives on this call's stack, so the pointer is good only until AddStream
    // returns.
    const uint8_t* config = ownRecord ? mpegAudio : info->config;
    uint32_t configSize = ownRecord ? uint32_t(sizeof mpegAudio) : info->config_size;
    uint32_t mode = 0;
    if (info->codec == FourCC("amr ")) {
      // AMR-WB is told apart by its rate, and a stream without its own box gets the default one.
      mode = info->rate != 8000 ? 2 : 0;
      if (!config || !configSize) {
        config = kAmrConfig;
        configSize = sizeof kAmrConfig;
      }
    }
    // The unit duration of a registered sound stream is taken as 100 ns units.
    MP4StreamEntry entry{id, info->handler_type, info->codec, info->codec_word, nullptr};
    const double unit = info->unit_duration;
    // Unlike AddBuffer this does not multiply by 10,000,000; a value in seconds would be cut to 0
    // for units shorter than a second.
    if (!buffers_->AddStream(entry, std::isfinite(unit) && unit > 0 && unit < 9e18 ? int64_t(unit) : 0)) return kNoMemory;
    if ((r = SetTrackMedia(id, info->handler_type, info->codec, config, configSize, mode)) < 0) return r;
    const double rate = info->rate;
    (void)movie_->SetTrackTimeScale(id, std::isfinite(rate) && rate > 0 && rate < 4294967295.0 ? uint32_t(rate) : 0);
  } else if (info->handler_type == FourCC("sdsm") && host_->SceneStreams()) {
    if (info->codec != FourCC("bifs")) return kMP4UnknownChild;
    // The buffer reads the unit duration from the description when its parser is made.
    MP4StreamEntry entry{id, info->handler_type, info->codec, 0, info};
    // Here the unit duration is in seconds again, unlike in the sound branch.
    const double ticks = info->unit_duration * 10000000.0;
    if (!buffers_->AddStream(entry, std::isfinite(ticks) && ticks > 0 && ticks < 9e18 ? int64_t(ticks) : 0))
      return kNoMemory;
    if ((r = movie_->SetTrackSystemHandler(id, FourCC("sdsm"))) < 0) return r;
    if ((r = SetTrackMedia(id, FourCC("nmhd"), FourCC("sdsm"), info->config, info->config_size, 0)) < 0) return r;
    const double rate = info->rate;
    (void)movie_->SetTrackTimeScale(id, std::isfinite(rate) && rate >= 1 && rate < 4294967295.0 ? uint32_t(rate) : 1000);
  } else {
    return kMP4UnknownChild;
  }
  // Reached only when buffer and track media are in place; each failure above returns before it.
  ResetStream(id);
  return 0;
}

// The per-stream maps are cleared only if the manager knew the stream. The stream counts and the
// movie's track are not touched here.
int CMP4MuxerEngine::RemoveStream(uint32_t streamId) {
  ScopedSection lock(&lock_);
  if (!buffers_) return kNoParser;
  const int r = buffers_->RemoveStream(streamId);
  if (r == 0) {
    syncOffset_.erase(streamId);
    composition_.erase(streamId);
    decodeTime_.erase(streamId);
  }
  return r;
}

// Takes no lock itself. The buffers manager and the index are emptied but kept, while the movie
// and the head boxes are destroyed, so AddSample and AddStream return kNoParser until Setup runs
// again.
void CMP4MuxerEngine::ResetFile() {
  if (buffers_) buffers_->Reset();
  if (index_) index_->Clear();
  syncOffset_.clear();
  composition_.clear();
  decodeTime_.clear();
  firstSoundId_ = 0;
  bufferedBytes_ = 0;
  headerWritten_ = false;
  if (movie_) movie_->ReleaseSampleTables();
  movie_.reset();
  mediaData_.reset();
  fileType_.reset();
  profileBox_.reset();
}

}  // namespace mp4mux
