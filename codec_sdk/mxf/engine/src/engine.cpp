// The muxer engine.
#include "mxf/engine/engine.h"

#include "mxf/parsers/audio.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace QRT_MXF_MUXER {

using namespace QRT_MXF;
using QRT_COMMON::kNoTime;
using QRT_COMMON::BUFFERS::CBuffer;
using QRT_COMMON::BUFFERS::CBufferedSample;
using QRT_COMMON::BUFFERS::FourCC;
using QRT_COMMON::BUFFERS::StreamDescription;
namespace SPL_VES = QRT_COMMON::PARSERS::SPL_VES;
namespace SPL_DV = QRT_COMMON::PARSERS::SPL_DV;

namespace {

constexpr int kUnsupportedCodec = -119;
// Frees the bytes of queued P2 samples. It fits only bytes that came from new[], which holds
// because sample memory is switched on for profile 0 alone.
void release_new(uint8_t* p) { delete[] p; }

// A sample's bytes as an element's, given back where they came from.
QRT_MXF::ElementBytes take_bytes(CBufferedSample& s) {
  QRT_COMMON::BUFFERS::CSampleMemory* memory = nullptr;
  uint8_t* bytes = s.TakeBytes(&memory);
  // No memory object means plain bytes, left to the default deleter; otherwise the deleter carries
  // the memory object, so the bytes go back to it when the element dies.
  if (!memory) return QRT_MXF::ElementBytes(bytes);
  return QRT_MXF::ElementBytes(bytes, {&QRT_COMMON::BUFFERS::CSampleMemory::Release, memory});
}

// Edit rate of a video frame rate; 0/0 for rates outside the table.
void edit_rate_of(double fps, uint32_t* num, uint32_t* den) {
  struct Row {
    double fps;
    uint32_t num, den;
  };
  static const Row rows[] = {{23.976, 24000, 1001}, {24, 24, 1},    {25, 25, 1},         {29.97, 30000, 1001},
                             {30, 30, 1},           {50, 50, 1},    {59.94, 60000, 1001}};
  *num = *den = 0;
  // Rounding to three decimals lets exact fractions match the table: 30000/1001 is 29.97003 and
  // becomes 29.97. A rate such as 60 finds no row and stays 0/0.
  for (const Row& r : rows)
    if (std::fabs(std::round(fps * 1000) / 1000 - r.fps) < 1e-6) *num = r.num, *den = r.den;
}

// Thousandths of a frame per second with the last digit cut to zero: 25 gives 25000, and
// 24000/1001 gives 23976, then 23970.
uint32_t rate_word(double fps) { return uint32_t(fps * 1000) / 10 * 10; }

}  // namespace

std::string derive_clip_name(const UMID& umid, uint16_t file_number) {
  uint32_t x = 0;
  // Bytes 16 to 31 are read as eight 16-bit words, low byte first, and folded into one.
  for (int i = 16; i < 32; i += 2) x ^= uint32_t(umid.data()[i]) | uint32_t(umid.data()[i + 1]) << 8;
  uint32_t v = x % 1291;
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string b36;
  // The remainder is at most 1290, which is below 36 x 36, so two digits are enough: 1290 is "ZU"
  // and 45 is "19". The loop tests at its end so that 0 still yields one digit.
  do {
    b36.insert(b36.begin(), kDigits[v % 36]);
    v /= 36;
  } while (v);
  char text[16];
  std::snprintf(text, sizeof text, "%04u%2s", unsigned(file_number), b36.c_str());
  return text;
}

CMuxerEngine::CMuxerEngine(CMuxer* owner) : owner_(owner) {}
CMuxerEngine::~CMuxerEngine() = default;

// Takes a copy of the owner's settings and builds the buffers that sample_intake insists on; until
// this has run, samples are refused. The profile decides which identifiers are made and where
// sample bytes live.
int CMuxerEngine::setup() {
  owner_->get_settings(&settings_);
  manager_settings_[0] = profile();
  try {
    buffers_ = std::make_unique<QRT_COMMON::BUFFERS::CBuffersManager>(manager_settings_);
    stream_ = std::make_unique<Stream>();
  } catch (const std::bad_alloc&) {
    return kMxfNoMemory;
  }
  services_.queue = owner_;
  services_.stream = stream_.get();
  if (profile() == 3) {
    if (settings_.material_umid[0]) material_umid_.set(settings_.material_umid);
    else material_umid_ = make_umid(5, 13, 2);
    // Eight zeroed bytes with six copied in, so the name is terminated even when all six
    // characters are used. The UMID has to be settled first because a derived name is computed
    // from it.
    char name[8] = {};
    std::memcpy(name, settings_.clip_name, 6);
    clip_name_ = name[0] ? std::string(name) : derive_clip_name(material_umid_, settings_.FileNumber);
  } else if (profile() == 0) {
    material_umid_ = make_umid_from_uuid(nullptr, 0);
    // The pictures and sound elements live until their edit unit is written; their bytes are
    // recycled within the job.
    if (!buffers_->UseSampleMemory()) return kMxfNoMemory;
  }
  return kMxfOk;
}

// The file for an output is created when its first stream arrives; further streams for the same
// output just join its list. The ids stored here are the caller's, and setup_stream replaces them
// once a stream is recognised.
int CMuxerEngine::register_stream(uint32_t stream_id, uint32_t output_index) {
  std::lock_guard<std::recursive_mutex> lock(owner_->section());
  int r = kMxfOk;
  if (!files_.count(output_index)) {
    auto file = std::unique_ptr<CMXFFile>(new (std::nothrow) CMXFFile(&services_));
    if (!file) return kMxfNoMemory;
    const UMID file_umid = profile() == 3 ? make_umid(5, 3, 2) : make_umid_from_uuid(nullptr, 0);
    r = file->initialise(profile(), 1, material_umid_, file_umid, settings_.picture_filler_length > 0);
    file->set_output_index(output_index);
    files_[output_index] = std::move(file);
  }
  outputs_[output_index].push_back(stream_id);
  return r;
}

CMXFFile* CMuxerEngine::file_of_output(uint32_t output_index) {
  auto it = files_.find(output_index);
  return it == files_.end() ? nullptr : it->second.get();
}

uint32_t CMuxerEngine::output_of(uint32_t id) const {
  for (const auto& [out, ids] : outputs_)
    for (uint32_t s : ids)
      if (s == id) return out;
  // An id found in no list gives 0, which is also the number of a real output, so callers cannot
  // tell the two apart.
  return 0;
}

bool CMuxerEngine::ready_to_write(size_t ready) const {
  // With several streams they must all be ready together: of 3 expected, 2 ready is not enough.
  // With a single expected stream the ready count is not consulted.
  return (ready > 1 && ready == expected_) || expected_ == 1;
}

// Recognises a stream from its first block, trying MPEG video, then DV, and taking anything else
// as AES3 sound. It then renumbers the stream, opens its buffer, describes its tracks to the files
// and, for the last expected stream, has the headers written. The new number goes back through
// stream_id, and the caller must use it from then on, because sample_intake looks buffers up by
// it.
int CMuxerEngine::setup_stream(uint32_t* stream_id, const uint8_t* data, uint32_t size) {
  StreamDescription d;
  int64_t frame_duration = 0;
  bool picture = true;
  uint32_t rate_num = 0, rate_den = 0, bits = 16;
  double fps = 0;
  auto det = std::make_unique<SPL_VES::VESStreamDetector>();
  auto dv = std::make_unique<SPL_DV::DVStreamDescriptor>();
  if (det->Detect(data, size) == 1) {
    d.media = FourCC("vide"), d.codec = FourCC("mpg2");
    fps = det->seqHdr.frameRate;
    frame_duration = det->seqHdr.frameDuration;
    edit_rate_of(fps, &rate_num, &rate_den);
    // The raw pointer stays valid after the move, since moving the unique_ptr into the vector
    // leaves the detector itself where it is.
    mpeg_ = det.get();
    mpeg_kept_.push_back(std::move(det));
  } else if (dv->Detect(data, size) == 1) {
    d.media = FourCC("vide"), d.codec = FourCC("dv  ");
    rate_num = dv->video[7], rate_den = dv->video[8];
    // Checked before the division below; a zero denominator would also spoil the frame duration,
    // which is cut to whole 100-ns units (30000/1001 gives 333666).
    if (!rate_num || !rate_den) return kUnsupportedCodec;
    fps = double(rate_num) / rate_den;
    frame_duration = int64_t(1e7 / fps);
    d.parameter = dv->video[19];
    d.extra = dv->video[13];
    services_.p2_video_divisor = dv->video[13];
    services_.p2_sound_divisor = dv->audioPresent && dv->audio[6] ? dv->audio[9] / dv->audio[6] : 2;
    dv_timecode_found_ = dv->timecodeFound;
    dv_drop_frame_ = dv->dropFrame;
    dv_ = dv.get();
    dv_kept_.push_back(std::move(dv));
  } else {
    picture = false;
    d.media = FourCC("soun"), d.codec = FourCC("aes3");
    fps = 48.0;
    rate_num = 48000, rate_den = 1;
    // A stream header: 16 or 24 bits; planar with more than one channel is split only in
    // stream mode, so here it is refused.
    if (size >= 8 && std::memcmp(data, "AES3", 4) == 0) {
      // The low three bits hold the channel count less one and the next two the sample size code:
      // 0x11 means 2 channels and code 2.
      const uint32_t channels = (data[5] & 7u) + 1, code = (data[5] >> 3) & 3u;
      if (data[4] == 12 && channels > 1) {
        message_ = "planar AES3 of " + std::to_string(channels) + " channels is not split in file mode";
        return kMxfUnsupportedProfile;
      }
      if (data[4] == 11) {
        message_ = "AES3 stream header with byte 4 = 11 (interleaved channel elements) is not supported";
        return kMxfUnsupportedProfile;
      }
      if (data[4] == 12 && code == 2) bits = 24;
    }
    // A DV stream recognised earlier has already set the divisor, and that one is kept. Otherwise
    // it is the bytes per sample: 2 for 16 bits, 3 for 24.
    if (!services_.p2_sound_divisor) services_.p2_sound_divisor = bits / 8;
  }
  const bool sound = !picture;
  // Counting and renumbering.
  auto& st = owner_->statistic();
  ++st.streams;
  if (picture) ++st.pictures;
  else ++st.sounds;
  const uint32_t old_id = *stream_id;
  // The counters were raised just above, so numbers follow the order of recognition: the first
  // stream becomes 1, the second 2.
  const uint32_t id = uint32_t(st.pictures) + st.sounds;
  for (auto& [out, ids] : outputs_)
    for (uint32_t& s : ids)
      if (s == old_id) s = id;
  *stream_id = id;
  // Looked up only after the renumbering, since the lists now hold the new id.
  const uint32_t out = output_of(id);
  if (CMXFFile* f = file_of_output(out)) f->set_stream_id(id);
  d.id = id;
  // The field carries two units: thousandths of a frame per second for pictures, samples per
  // second for sound.
  d.rate = picture ? rate_word(fps) : 48000;
  buffers_->AddStream(d, picture ? frame_duration : 0);
  CBuffer* buffer = buffers_->FindBuffer(id, false);
  if (!buffer) return kMxfNoMemory;
  // Without a video stream AES3 is cut at 25 units a second (P2 writes it whole anyway).
  if (sound && buffer->GetDescription().rate == 0) buffer->Description().rate = 25000;
  if (picture && d.codec == FourCC("mpg2")) {
    video_rate_num_ = rate_num, video_rate_den_ = rate_den;
    for (auto& [o, f] : files_) f->set_frame_duration(frame_duration);
  }
  if (picture && d.codec == FourCC("dv  ")) video_rate_num_ = rate_num, video_rate_den_ = rate_den;
  // Must come before the header is written, because each file's header can only cover tracks it
  // has been told about. The headers therefore wait until the number of recognised streams equals
  // the expected number.
  int r = describe_tracks(id, picture, d.codec, rate_num, rate_den, bits);
  if (r < 0) return r;
  services_.expected_streams = expected_;
  if (st.streams == expected_) {
    // An XDCAM edit unit is built around its picture: a job of sound alone is refused, as
    // the edit unit of a single sound stream refuses its element.
    if (profile() == 0 && st.pictures == 0) return kMxfBadArgument;
    for (auto& [o, f] : files_)
      if ((r = f->write_header()) < 0) return r;
  }
  // Entered only once setup has succeeded. end_of_stream and video_buffer walk these entries, so a
  // refused stream does not hold up the end of the job.
  StreamEnd e;
  e.output_index = out;
  e.sound = !picture;
  ends_[id] = e;
  return kMxfOk;
}

int CMuxerEngine::describe_tracks(uint32_t id, bool picture, uint32_t codec, uint32_t rate_num, uint32_t rate_den,
                                  uint32_t bits) {
  if (!picture && codec != FourCC("aes3")) return kUnsupportedCodec;
  if (picture && codec != FourCC("mpg2") && codec != FourCC("dv  ")) return kUnsupportedCodec;
  const uint32_t out = output_of(id);
  // Each stream is described to every file, including those that do not carry it; essence_here
  // marks the one file that does.
  for (auto& entry : files_) {
    const uint32_t index = entry.first;
    CMXFFile* file = entry.second.get();
    if (profile() == 3) file->set_clip_name(clip_name_);
    auto make = [&](uint32_t kind, const char* label, uint32_t num, uint32_t den) {
      auto t = std::make_unique<FileTrack>();
      t->kind = kind;
      t->d.edit_rate_num = num, t->d.edit_rate_den = den;
      t->d.drop_frame_set = dv_timecode_found_;
      t->d.drop_frame = dv_drop_frame_;
      t->d.start_timecode = uint32_t(settings_.start_timecode);
      t->d.essence_label.set(labelForName(label));
      // The sound length is joined from two 32-bit halves: high 1 and low 0 give 4294967296. The
      // picture length passes through uint32_t first so that a negative value is not sign-extended
      // into the upper half.
      t->d.track_value = kind == kTrackSound
                             ? (uint64_t(settings_.sound_filler_length_hi) << 32 | settings_.sound_filler_length_lo)
                             : uint64_t(uint32_t(settings_.picture_filler_length));
      t->essence_here = kind != kTrackTimecode && index == out;
      t->bits_per_sample = bits;
      t->output_index = out;
      // This points into the file that carries the essence, so that file must outlive the track.
      // Files are held by unique_ptr, so adding more of them does not move it.
      if (CMXFFile* carrier = file_of_output(out)) t->source_umid = &carrier->file_umid();
      if (kind == kTrackPicture) t->mpeg = mpeg_, t->dv = dv_;
      uint8_t material_type = 0;
      if (kind == kTrackPicture) material_type = 0x06;
      else if (kind == kTrackSound) material_type = profile() == 3 ? 0x08 : 0x09;
      // This also runs for the timecode track, with type 0. The picture track is made after it and
      // sets the byte to 0x06; in the reverse order the byte would end up 0.
      if (file->stream_id() == id) file->file_umid().setByte(10, material_type);
      return t;
    };
    int r;
    if (picture) {
      if ((r = file->add_track_description(make(kTrackTimecode, "TimeCode12MData", rate_num, rate_den))) < 0) return r;
      if (codec == FourCC("mpg2")) {
        if ((r = file->add_track_description(make(kTrackPicture, "MPEGESFrameWrap", rate_num, rate_den))) < 0) return r;
      } else {
        // The DV-DIF container label; the file takes the kind-specific one from the descriptor.
        static const uint8_t kDvLabel[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                             0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x60, 0x02};
        auto t = make(kTrackPicture, "PictureData", rate_num, rate_den);
        t->d.essence_label.set(kDvLabel);
        if ((r = file->add_track_description(std::move(t))) < 0) return r;
      }
    } else if (profile() == 3) {
      if ((r = file->add_track_description(make(kTrackSound, "PanasonicAESFrameWrap", 48000, 1))) < 0) return r;
    } else {
      // XDCAM sound is cut to the pictures, so its track counts in the video's edit rate, whereas
      // the P2 sound track above counts samples at 48000/1.
      if ((r = file->add_track_description(make(kTrackSound, "SonyAESFrameWrap", video_rate_num_, video_rate_den_))) < 0)
        return r;
    }
  }
  return kMxfOk;
}

int CMuxerEngine::sample_intake(uint32_t* stream_id, const QRT_MUXER::mux_sample* sample) {
  std::lock_guard<std::recursive_mutex> lock(owner_->section());
  // A null sample brings no data; it only asks for an edit unit to be written if the streams are
  // ready.
  if (!sample) {
    if (buffers_ && ready_to_write(buffers_->GetReadyCount())) return write_edit_units();
    return kMxfOk;
  }
  if (!stream_id || !buffers_) return kMxfBadArgument;
  held_ += sample->size;
  // Above the limit only the state changes; this sample is still accepted. output_taken lowers the
  // count and sets the state back to running.
  if (uint64_t(held_ > 0 ? held_ : 0) > QRT_MUXER::kHeldLimit) owner_->set_state(QRT_MUXER::kStateFull);
  int64_t start = kNoTime, stop = kNoTime;
  if (!buffers_->FindBuffer(*stream_id, false)) {
    const int r = setup_stream(stream_id, sample->data, sample->size);
    if (r < 0) return r;
    CBuffer* b = buffers_->FindBuffer(*stream_id, false);
    const uint32_t rw = b->GetDescription().media == FourCC("vide") ? b->GetDescription().rate : 48000;
    // An untimed first block is given the span of one unit from zero: 10000000000 / 25000 = 400000
    // for 25 pictures a second. Later untimed blocks go in without a time.
    if (!sample->timed && rw) start = 0, stop = int64_t(10000000000ll / rw);
  }
  if (sample->timed && sample->timing) start = sample->timing->start, stop = sample->timing->stop;
  const int32_t r = buffers_->AddData(*stream_id, sample->data, sample->size, start, stop);
  if (r < 0) {
    if (auto* b = buffers_->FindBuffer(*stream_id, false))
      if (auto* aes = dynamic_cast<QRT_COMMON::PARSERS::CStreamParserAES3*>(b->GetParser()))
        message_ = aes->GetMessage();
    return r;
  }
  // A result of 10 means the stream now holds its share of an edit unit. Padding has to precede
  // the readiness test below, since the added silence can be what makes an ended sound stream
  // ready.
  if (r == 10 && profile() == 0 && ends_.count(*stream_id) && !ends_[*stream_id].sound) {
    // Sound that has ended is padded as the video goes on, so the job keeps writing.
    const int p = pad_ended_sound();
    if (p < 0) return p;
  }
  if (r == 10 && ready_to_write(buffers_->GetReadyCount())) return write_edit_units();
  return r;
}

// Takes one edit unit's share from each ready stream. For XDCAM the shares become elements of a
// single unit in output 0, written with its index entry after the loop; for other profiles each
// sample goes straight to its stream's output queue.
int CMuxerEngine::write_edit_units() {
  const bool xdcam = profile() == 0;
  CMXFFile* file0 = file_of_output(0);
  if (xdcam && !file0) return kMxfBadArgument;
  std::unique_ptr<CEditUnit> unit;
  if (xdcam) unit = std::make_unique<CEditUnit>(nullptr, file0->counters());
  edit_unit_index_entry index;
  const size_t ready = buffers_->GetReadyCount();
  const int sounds = int(expected_) - 1;
  for (size_t k = 0; k < ready; ++k) {
    // The picture is fetched first, whatever order the streams became ready in, because it fills
    // the index entry and fixes the unit's settings before the sound elements are added.
    CBuffer* b = k == 0 ? buffers_->FindReadyBufferByMedia(FourCC("vide")) : nullptr;
    if (!b) b = buffers_->NextReadyBuffer();
    if (!b) break;
    uint32_t count = 0;
    int64_t bytes = 0;
    int r = b->CountEditUnit(&count, &bytes);
    if (r < 0) return r;
    const uint32_t id = b->GetDescription().id;
    const bool video = b->GetDescription().media == FourCC("vide");
    for (uint32_t j = 0; j < count; ++j) {
      CBufferedSample* s = b->PeekFront();
      if (!s) break;
      // The element takes the sample's bytes over: the sample is released below.
      const int32_t size = s->size;
      if (xdcam && video) {
        // A new body partition can start only at a flagged sample. It comes before the settings
        // and the essence offset are read, so that both describe the position after the partition.
        if (s->flag && (r = file0->maybe_new_body_partition()) < 0) return r;
        unit->setSettings(file0->settings());
        unit->gop_start = s->flag;
        unit->add_element(labelForName("PictureData"), take_bytes(*s), uint64_t(size), sounds);
        index.temporal_offset = int8_t(s->temporalOffset);
        index.key_frame_offset = int8_t(s->keyFrameOffset);
        index.flags = s->indexFlags;
        index.stream_offset = file0->essence_offset();
        unit->setSettings(file0->settings());
        index.layout_offset = uint32_t(unit->layout_offset(0));
      } else if (xdcam) {
        if ((r = unit->add_element(labelForName("SoundData"), take_bytes(*s), uint64_t(size), sounds)) < 0)
          return r;
      } else if ((r = queue_essence(ends_[id], *s)) < 0) {
        return r;
      }
      if (size && xdcam) {
        // Only the first sound stream to deliver bytes counts towards the duration; adding the
        // others would multiply it by the number of sound tracks. Times are in 100-ns units, so
        // 400000 adds 0.04 s.
        if (!first_sound_ && !video) first_sound_ = id;
        if (id == first_sound_ && s->start != kNoTime && s->end != kNoTime)
          owner_->statistic().duration += float(double(s->end - s->start) * 1e-7);
      }
      b->ReleaseFront(true);
    }
  }
  if (xdcam) {
    int r = file0->add_index_entry(index);
    if (r < 0) return r;
    if ((r = file0->write_edit_unit(*unit)) < 0) return r;
  }
  buffers_->PruneReadyBuffers();
  buffers_->EditUnitDuration(true);
  return kMxfOk;
}

int CMuxerEngine::queue_essence(StreamEnd& e, CBufferedSample& s) {
  auto out = std::make_unique<output_sample>();
  out->size = uint32_t(s.size);
  out->release = release_new;
  out->output_index = e.output_index;
  out->timed = true;
  out->start = s.start, out->end = s.end;
  e.bytes += uint32_t(s.size);
  // Detach comes last, after size and times have been copied. From here the output sample owns the
  // bytes and release_new frees them.
  out->data = s.Detach();
  return owner_->queue_output_sample(std::move(out));
}

// Marks one stream as ended; the closing work runs in the call that ends the last of them. An id
// without a buffer is answered with success and changes nothing.
int CMuxerEngine::end_of_stream(uint32_t id, int end_flag) {
  std::lock_guard<std::recursive_mutex> lock(owner_->section());
  if (!buffers_ || !buffers_->FindBuffer(id, false)) return kMxfOk;
  ends_[id].ended = true;
  ends_[id].end_flag = end_flag;
  for (const auto& [s, e] : ends_)
    if (!e.ended) return kMxfOk;
  // The streams known so far may have ended before another expected one has sent its first block;
  // the files stay open for it.
  if (owner_->statistic().streams != expected_) return kMxfOk;
  if (profile() == 0) {
    // The video is flushed ahead of the rest so that its last pictures are queued and counted
    // before the sound is padded to match them.
    if (CBuffer* video = video_buffer()) video->Flush();
    const int r = pad_ended_sound();
    if (r < 0) return r;
  }
  buffers_->FlushAll();
  // Whole edit units while every stream still holds one.
  for (;;) {
    // Stops as soon as one stream has run out, because a unit needs a share from each. What is
    // left in the other buffers is not written by this loop.
    if (buffers_->GetReadyCount() == 0 || buffers_->GetReadyCount() != expected_) break;
    bool all = true;
    for (const auto& [s, e] : ends_) {
      CBuffer* b = buffers_->FindBuffer(s, false);
      if (!b || b->GetSampleCount() == 0) all = false;
    }
    if (!all) break;
    const size_t before = buffers_->GetReadyCount();
    const int r = write_edit_units();
    if (r < 0) return r;
    if (before == 0) break;
  }
  int first = kMxfOk;
  if (profile() == 3) {
    bool every = true;
    // One stream ended with a zero flag is enough to leave the remaining samples of all P2 streams
    // unqueued.
    for (const auto& [s, e] : ends_) every = every && e.end_flag;
    for (auto& [s, e] : ends_) {
      CBuffer* b = buffers_->FindBuffer(s, false);
      while (every && b && b->PeekFront()) {
        const int r = queue_essence(e, *b->PeekFront());
        b->ReleaseFront(true);
        if (r < 0) return r;
      }
      const uint32_t divisor = e.sound ? services_.p2_sound_divisor : services_.p2_video_divisor;
      // Queued bytes become track units: 3840 bytes of 16-bit sound with divisor 2 give 1920. A
      // zero divisor gives a duration of 0. Each file is told, since each describes every track.
      const uint64_t duration = divisor ? e.bytes / divisor : 0;
      for (auto& [o, f] : files_) f->set_track_duration(e.output_index, duration);
    }
  }
  for (auto& [o, f] : files_) {
    uint64_t essence = 0;
    for (const auto& [s, e] : ends_)
      if (s == f->stream_id()) essence = e.bytes;
    // A failure does not stop the loop: the remaining files are still finished, and the first
    // error is the one returned.
    const int r = f->finish(essence);
    if (r < 0 && first == kMxfOk) first = r;
  }
  finished_ = true;
  reset();
  return first;
}

CBuffer* CMuxerEngine::video_buffer() const {
  for (const auto& [id, e] : ends_)
    if (!e.sound)
      if (CBuffer* b = buffers_->FindBuffer(id, false)) return b;
  return nullptr;
}

int CMuxerEngine::pad_ended_sound() {
  const CBuffer* video = video_buffer();
  if (!video) return kMxfOk;
  // The target is the number of pictures queued now, not one edit unit: with 12 pictures and 9
  // sound units, 3 units of silence are added. Sound that has not ended is left alone, as its data
  // may still come.
  const size_t pictures = video->GetSampleCount();
  for (const auto& [id, e] : ends_) {
    const CBuffer* b = e.sound && e.ended ? buffers_->FindBuffer(id, false) : nullptr;
    if (!b || b->GetSampleCount() >= pictures) continue;
    const int32_t r = buffers_->AddSilence(id, uint32_t(pictures - b->GetSampleCount()));
    if (r < 0) return r;
  }
  return kMxfOk;
}

void CMuxerEngine::output_taken(uint32_t bytes) {
  held_ -= bytes;
  if (held_ < 0) held_ = 0;  // the MXF overhead is handed out on top of the input
  // The state is touched only if it was full, so other states survive. A count exactly at the
  // limit does not yet release it.
  if (uint64_t(held_) < QRT_MUXER::kHeldLimit && owner_->get_state() == QRT_MUXER::kStateFull)
    owner_->set_state(QRT_MUXER::kStateRunning);
}

// Clears the per-job counts but keeps the files, the output lists and the finished flag. The
// expected stream count must be set again, and the divisors return to 0 because setup_stream fills
// in the sound divisor only when it is unset.
void CMuxerEngine::reset() {
  if (buffers_) buffers_->ResetAll();
  ends_.clear();
  expected_ = 0;
  first_sound_ = 0;
  held_ = 0;
  services_.p2_video_divisor = services_.p2_sound_divisor = 0;
}

}  // namespace QRT_MXF_MUXER
