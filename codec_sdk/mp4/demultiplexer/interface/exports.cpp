// The seventeen exported functions: instance, open and stream table, parsers and their
// streams, push, seek, sleep and wake.
#include <sys/stat.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "parser.h"

namespace {

// Fallbacks for functions the host's lookup does not supply. Each is chosen separately, so a host
// with its own malloc_ex has to supply the matching free_ex as well.
void* DefaultMalloc(void*, size_t n) { return std::malloc(n); }
void DefaultFree(void*, void* p) { std::free(p); }
void Silent(void*, const char*, ...) {}

// Parser numbers seen by the host count from 1, so number n lives in parsers[n - 1]; a freed slot
// is null and is refused too.
bool ValidParser(mp4dmux* d, int32_t parser) {
  if (parser < 1 || parser > kDmuxMaxParsers || !d->parsers[parser - 1]) {
    DMUX_ERROR(d, "Invalid parser number");
    return false;
  }
  return true;
}

bool CheckOpen(mp4dmux* d) {
  if (!d->open) {
    DMUX_ERROR(d, "A file is not open");
    return false;
  }
  return true;
}

// The output's own callback goes back only while the pull callback is still installed, so one set
// since then by the host is kept.
void RestoreOutput(DmuxParser* p, DmuxSlot& slot) {
  if (p->settings.pull_mode && slot.output && slot.output->auxinfo == DmuxPullAuxinfo) {
    slot.output->auxinfo = slot.savedAuxinfo;
    slot.output->aux_context = slot.savedAuxContext;
  }
}

void RemoveSlot(DmuxParser* p, int number) {
  DmuxSlot& slot = p->slots[number];
  if (!slot.deliverer) return;
  const uint32_t track = p->instance->streams[number].info.track_id;
  // The engine has to let go of the deliverer before it is deleted; the dummy takes over the track
  // so that it still has a target.
  if (p->engine) p->engine->AttachDeliverer(track, p->dummy);
  delete slot.deliverer;
  RestoreOutput(p, slot);
  slot = DmuxSlot{};
  --p->streamCount;
}

// Also takes down a parser that was only partly built, hence the null checks. The slots go first
// because detaching them needs the engine and the dummy, and the engine goes before the reader and
// the dummy it was given. The caller clears the parser's entry in the instance and adjusts the
// count.
void ReleaseParser(mp4dmux* d, DmuxParser* p) {
  for (int i = 0; i < kDmuxMaxSlots; ++i) RemoveSlot(p, i);
  if (p->engine) {
    p->engine->Release();
    delete p->engine;
  }
  delete p->reader;
  delete p->dummy;
  if (p->streamRing) close_bufstream_fifo(p->streamRing);
  if (p->unitsRing) close_bufstream_fifo(p->unitsRing);
  // In source mode the buffer is the instance's splitter, shared by its parsers, and mp4DemuxFree
  // frees it.
  if (p->buffer && p->buffer != d->splitter) DmuxFreeBuffer(d, p->buffer);
  DmuxCloseFile(p);
  // The parser was constructed in memory from malloc_ex, so `delete` does not apply: the
  // destructor runs by hand and the memory goes back through free_ex.
  p->~DmuxParser();
  d->free_ex(d->context, p);
}

// Builds a parser as NewParser does; null after the failure's message.
DmuxParser* MakeParser(mp4dmux* d, const mp4dmux_parser_settings* s, int32_t index) {
  auto* p = static_cast<DmuxParser*>(d->malloc_ex(d->context, sizeof(DmuxParser)));
  if (!p) {
    DMUX_ERROR(d, "Unable to allocate %d bytes for parser", int(sizeof(DmuxParser)));
    return nullptr;
  }
  std::memset(static_cast<void*>(p), 0, sizeof(DmuxParser));
  new (p) DmuxParser();
  // Only the first 73 bytes of the settings are kept, so a field added behind them would not reach
  // the parser's copy.
  std::memcpy(&p->settings, s, 73);
  p->instance = d;
  p->index = index;
  // Every failure from here on leaves through this, which releases whatever has been built. A null
  // message prints nothing more.
  auto fail = [&](const char* message) {
    if (message) DMUX_ERROR(d, "%s", message);
    ReleaseParser(d, p);
    return nullptr;
  };
  if (DmuxSourceMode(d)) {
    p->buffer = d->splitter;
  } else {
    p->buffer = DmuxNewBuffer(d, s->buffer_size ? s->buffer_size : kDmuxDefaultBuffer);
    if (!p->buffer) return fail("Unable to create a bitstream buffer");
  }
  if (DmuxOpenFile(p)) return fail(nullptr);
  p->engine = new (std::nothrow) CMP4Demuxer();
  if (!p->engine) return fail("Unable to create a mp4 demuxer instance");
  DmuxEngineSettings es;
  es.useFieldRate = s->use_field_rate;
  es.annexBOutput = s->annexb_output;
  es.adtsHeaders = s->adts_headers;
  es.detectFrameTypes = s->detect_frame_types;
  // The order matters: settings go in before Init, and the reader has to be assigned before Parse,
  // which needs the file's bytes.
  if (p->engine->SetSettings(&es)) return fail("Unable to set the mp4 demuxer settings");
  if (p->engine->Init()) return fail("Unable to create a mp4 demuxer instance");
  p->reader = new (std::nothrow) DmuxParserReader(p);
  if (!p->reader || p->engine->AssignReader(p->reader)) return fail("Unable to assign reader to mp4 demuxer");
  if (s->pull_mode) {
    p->streamRing = open_bufstream_fifo(kDmuxDefaultBuffer, kDmuxPullPiece);
    if (!p->streamRing) return fail("Unable to create pull stream fifo");
    p->unitsRing = open_bufstream_fifo(65536, sizeof(demux_packet_info) + 1);
    if (!p->unitsRing) return fail("Unable to create pull units fifo");
  }
  if (p->engine->Parse()) return fail("Unable to parse file");
  DmuxFileInfo info;
  p->engine->GetFileInfo(&info);
  d->fileInfo.duration = info.longestDuration;
  p->dummy = new (std::nothrow) DmuxSlotDeliverer(p, -1, false);
  if (!p->dummy) return fail("Unable to create a dummy deliverer");
  // The dummy takes every listed stream until mp4DemuxAddStream replaces it. During the probe in
  // OpenCommon the table has just been cleared, so stream_count is 0 and nothing is attached.
  for (int32_t i = 0; i < d->fileInfo.stream_count; ++i) {
    if (p->engine->AttachDeliverer(d->streams[i].info.track_id, p->dummy)) {
      DMUX_ERROR(d, "Unable to attach dummy deliverer to stream %d", int(i));
      return fail(nullptr);
    }
  }
  // Delivery starts at the first sample, wherever the box reading left the file position.
  DmuxReposition(p, info.firstSampleOffset);
  return p;
}

int32_t StreamType(const DmuxStreamDescription& s) {
  switch (s.codec) {
    case MP4FourCC("mp4 "): return MP4DMUX_MPEG4_VIDEO;
    case MP4FourCC("h263"): return MP4DMUX_H263;
    case MP4FourCC(" avc"): return MP4DMUX_AVC;
    case MP4FourCC("h264"): return MP4DMUX_H264;
    case MP4FourCC("jp2c"): return MP4DMUX_MJ2;
    case MP4FourCC("mpg2"): return MP4DMUX_MPEG2_VIDEO;
    case MP4FourCC("aac "): return MP4DMUX_AAC;
    case MP4FourCC(" amr"): return MP4DMUX_AMR;
    case MP4FourCC("mp3 "): return MP4DMUX_MPEG_AUDIO;
    case MP4FourCC("twos"): return MP4DMUX_PCM_BE;
    default: return 0;
  }
}

// Keeps the name of the file to open (not while one is open: its parsers read by that name).
bool StoreName(mp4dmux* d, const void* name, size_t chars, bool wide) {
  if (d->open) {
    DMUX_ERROR(d, "A file is already open");
    return false;
  }
  // Only the characters are copied, without a terminator, so the zeros written first have to end
  // the name.
  std::memset(&d->name, 0, sizeof d->name);
  std::memcpy(&d->name, name, chars * (wide ? sizeof(char16_t) : 1));
  d->wideName = wide;
  return true;
}

// Goes over the whole table and not just stream_count entries, which also frees the configs of an
// entry that was being filled when opening failed.
void ClearStreams(mp4dmux* d) {
  for (auto& e : d->streams) {
    if (e.config) d->free_ex(d->context, e.config);
    if (e.prefixedConfig) d->free_ex(d->context, e.prefixedConfig);
    e = DmuxStreamEntry{};
  }
  d->fileInfo = file_info_struct{};
}

// Probes the file with a temporary parser and fills the stream table. 0, or 1 after a message.
int32_t OpenCommon(mp4dmux* d) {
  if (d->open) {
    DMUX_ERROR(d, "A file is already open");
    return 1;
  }
  ClearStreams(d);
  if (DmuxSourceMode(d) || DmuxCallbackMode(d)) {
    d->readSize = d->settings.file_size;
  } else if (!DmuxFileSize(d, &d->readSize)) {
    DMUX_ERROR(d, "Unable to get the file size of file %s", d->name.narrow);
    return 1;
  }
  d->fileInfo.file_size = int64_t(d->readSize);
  // Everything not set here is zero, so the probe uses the default buffer size and no pull mode.
  // It is never entered in d->parsers and is released below.
  mp4dmux_parser_settings probe{};
  probe.adts_headers = 1;
  probe.annexb_output = 1;
  DmuxParser* p = MakeParser(d, &probe, 0);
  if (!p) return 1;
  DmuxFileInfo info;
  p->engine->GetFileInfo(&info);
  int32_t count = 0;
  bool abandoned = false;
  // `i` counts the engine's streams and `count` the ones kept, so a stream of unknown type leaves
  // no hole: with video, unknown and audio, the audio stream becomes number 1. The track id links
  // the entry back to the engine.
  for (uint32_t i = 0; i < p->engine->GetStreamCount() && count < kDmuxMaxStreams; ++i) {
    DmuxStreamDescription s;
    if (p->engine->GetStreamDescription(i, &s)) continue;
    const int32_t type = StreamType(s);
    if (!type) continue;
    DmuxStreamEntry& e = d->streams[count];
    e.info.stream_type = type;
    e.info.track_id = s.trackId;
    if (type == MP4DMUX_PCM_BE) {
      e.info.bits_per_sample = uint8_t(s.bitsPerSample);
      e.info.sample_rate = int32_t(s.sampleRate);
      e.info.channels = s.channels;
    }
    if (s.handler == kDmuxVide) e.info.frame_period = int32_t(s.framePeriod);
    e.info.sample_count = int64_t(s.samples);
    e.info.duration = s.duration;
    if (!s.config.empty()) {
      e.config = static_cast<uint8_t*>(d->malloc_ex(d->context, s.config.size()));
      if (!e.config) {
        DMUX_ERROR(d, "Unable to allocate %d bytes for decoder config info", int(s.config.size()));
        abandoned = true;
        break;
      }
      std::memcpy(e.config, s.config.data(), s.config.size());
      e.configLength = uint32_t(s.config.size());
      const std::vector<uint8_t> units =
          type == MP4DMUX_AVC ? DmuxLengthPrefixedUnits(s.config, s.nalLengthSize) : std::vector<uint8_t>{};
      if (!units.empty()) {
        e.prefixedConfig = static_cast<uint8_t*>(d->malloc_ex(d->context, units.size()));
        if (!e.prefixedConfig) {
          DMUX_ERROR(d, "Unable to allocate %d bytes for decoder config info", int(units.size()));
          abandoned = true;
          break;
        }
        std::memcpy(e.prefixedConfig, units.data(), units.size());
        e.prefixedConfigLength = uint32_t(units.size());
      }
    }
    ++count;
  }
  ReleaseParser(d, p);
  if (abandoned || count == 0) {
    ClearStreams(d);
    DMUX_ERROR(d, "Unknown file type");
    return 1;
  }
  d->fileInfo.stream_count = count;
  d->fileInfo.file_type = 7;
  d->fileInfo.duration = info.longestDuration;
  d->fileInfo.file_size = int64_t(d->readSize);
  // Set last: CheckOpen and StoreName go by this flag, so a failed open leaves the instance closed
  // and another name can be tried.
  d->open = true;
  return 0;
}

}  // namespace

extern "C" {

// The allocator is looked up first because the instance itself comes from it; the other functions
// are stored in it afterwards. Returns null when the settings are null or an allocation fails.
mp4dmux* mp4DemuxNew(mp4dmux_resource_lookup lookup, void* context, const mp4dmux_settings* settings) {
  auto m = lookup ? reinterpret_cast<mp4dmux_malloc_ex>(lookup(context, "malloc_ex")) : nullptr;
  if (!m) m = DefaultMalloc;
  auto* d = static_cast<mp4dmux*>(m(context, sizeof(mp4dmux)));
  if (!d) return nullptr;
  std::memset(static_cast<void*>(d), 0, sizeof(mp4dmux));
  d->malloc_ex = m;
  if (lookup) {
    d->free_ex = reinterpret_cast<mp4dmux_free_ex>(lookup(context, "free_ex"));
    d->err_printf_ex = reinterpret_cast<mp4dmux_printf_ex>(lookup(context, "err_printf_ex"));
    d->wrn_printf_ex = reinterpret_cast<mp4dmux_printf_ex>(lookup(context, "wrn_printf_ex"));
    d->inf_printf_ex = reinterpret_cast<mp4dmux_printf_ex>(lookup(context, "inf_printf_ex"));
  }
  if (!d->free_ex) d->free_ex = DefaultFree;
  if (!d->err_printf_ex) d->err_printf_ex = Silent;
  if (!d->wrn_printf_ex) d->wrn_printf_ex = Silent;
  if (!d->inf_printf_ex) d->inf_printf_ex = Silent;
  d->context = context;
  // Tested only here so that the message can go through the host's error printer.
  if (!settings) {
    DMUX_ERROR(d, "Invalid settings parameter");
    d->free_ex(context, d);
    return nullptr;
  }
  d->settings = *settings;
  if (DmuxSourceMode(d)) {
    d->splitter = DmuxNewBuffer(d, kDmuxDefaultBuffer);
    if (!d->splitter) {
      DMUX_ERROR(d, "Unable to create a splitter buffer");
      d->free_ex(context, d);
      return nullptr;
    }
  }
  return d;
}

// Closing comes first: the parsers it releases may still use the splitter buffer.
void mp4DemuxFree(mp4dmux* d) {
  if (!d) return;
  mp4DemuxClose(d);
  DmuxFreeBuffer(d, d->splitter);
  d->free_ex(d->context, d);
}

// In source mode the name is neither checked nor stored. The second argument is unused.
int32_t mp4DemuxOpen(mp4dmux* d, uint32_t, const char* name) {
  if (!d) return 1;
  if (!DmuxSourceMode(d)) {
    if (!name || !*name) {
      DMUX_ERROR(d, "Invalid filename parameter");
      return 1;
    }
    if (strnlen(name, kDmuxMaxNameChars + 1) > kDmuxMaxNameChars) {
      DMUX_ERROR(d, "Unable to handle filename length");
      return 1;
    }
    if (!StoreName(d, name, std::strlen(name), false)) return 1;
  }
  return OpenCommon(d);
}

int32_t mp4DemuxOpenW(mp4dmux* d, uint32_t, const char16_t* name) {
  if (!d) return 1;
  if (!name || !*name) {
    DMUX_ERROR(d, "Invalid filename parameter");
    return 1;
  }
  size_t n = 0;
  while (n <= kDmuxMaxNameChars && name[n]) ++n;
  if (n > kDmuxMaxNameChars) {
    DMUX_ERROR(d, "Unable to handle filename length");
    return 1;
  }
  if (!StoreName(d, name, n, true)) return 1;
  return OpenCommon(d);
}

// Parsers go before the stream table, because RemoveSlot reads track ids from it. A second call
// finds nothing left to do.
void mp4DemuxClose(mp4dmux* d) {
  if (!d) return;
  for (int i = 0; i < kDmuxMaxParsers; ++i) {
    if (d->parsers[i]) ReleaseParser(d, d->parsers[i]);
    d->parsers[i] = nullptr;
  }
  d->parserCount = 0;
  if (!d->open) return;
  ClearStreams(d);
  d->open = false;
}

int32_t mp4DemuxGetFileInfo(mp4dmux* d, file_info_struct* info) {
  if (!d) return 1;
  if (!info) {
    DMUX_ERROR(d, "Invalid file_info_struct paramater");
    return 1;
  }
  if (!CheckOpen(d)) return 1;
  std::memcpy(info, &d->fileInfo, sizeof *info);
  return 0;
}

int32_t mp4DemuxGetStreamInfo(mp4dmux* d, stream_info_struct* info, int32_t stream) {
  if (!d) return 1;
  if (!info) {
    DMUX_ERROR(d, "Invalid stream_info_struct paramater");
    return 1;
  }
  if (!CheckOpen(d)) return 1;
  if (stream < 0 || stream >= d->fileInfo.stream_count) {
    DMUX_ERROR(d, "Invalid stream number %d, range is 0 .. %d", int(stream), int(d->fileInfo.stream_count));
    return 1;
  }
  std::memcpy(info, &d->streams[stream].info, sizeof *info);
  return 0;
}

// Returns the parser's number, from 1, or 0 on failure. The lowest free slot is taken, so numbers
// come back: with parsers 1, 2 and 3, freeing 2 makes the next one 2 again.
int32_t mp4DemuxNewParser(mp4dmux* d, const mp4dmux_parser_settings* settings) {
  if (!d) return 0;
  if (!CheckOpen(d)) return 0;
  if (!settings) {
    DMUX_ERROR(d, "Invalid mp4dmux_parser_settings parameter");
    return 0;
  }
  if (d->parserCount >= kDmuxMaxParsers) {
    DMUX_ERROR(d, "The maximum (%d) number or parsers have been created", kDmuxMaxParsers);
    return 0;
  }
  int slot = 0;
  while (slot < kDmuxMaxParsers && d->parsers[slot]) ++slot;
  if (slot == kDmuxMaxParsers) {
    DMUX_ERROR(d, "No free parser slot could be found");
    return 0;
  }
  DmuxParser* p = MakeParser(d, settings, slot);
  if (!p) return 0;
  d->parsers[slot] = p;
  ++d->parserCount;
  return slot + 1;
}

void mp4DemuxFreeParser(mp4dmux* d, int32_t parser) {
  if (!d || !d->open) return;
  if (!ValidParser(d, parser)) return;
  ReleaseParser(d, d->parsers[parser - 1]);
  d->parsers[parser - 1] = nullptr;
  --d->parserCount;
}

// Adding a stream that is already there replaces its deliverer and output. In pull mode the test
// for an existing stream comes first, so the old one has to be removed before any other is added.
int32_t mp4DemuxAddStream(mp4dmux* d, int32_t parser, const mp4dmux_stream_settings* s) {
  if (!d) return 1;
  if (!CheckOpen(d) || !ValidParser(d, parser)) return 1;
  if (!s) {
    DMUX_ERROR(d, "Invalid mp4dmux_stream_settings parameter");
    return 1;
  }
  DmuxParser* p = d->parsers[parser - 1];
  const int32_t n = s->stream_number;
  if (n < 0 || n >= d->fileInfo.stream_count || n >= kDmuxMaxSlots) {
    DMUX_ERROR(d, "Invalid stream number, range is 0 .. %d", int(d->fileInfo.stream_count));
    return 1;
  }
  if (p->settings.pull_mode && p->streamCount > 0) {
    DMUX_ERROR(d, "Only one stream is allowed in pull mode");
    return 1;
  }
  if (!s->output) {
    DMUX_ERROR(d, "Invalid info bufstream field");
    return 1;
  }
  DmuxSlot& slot = p->slots[n];
  if (slot.deliverer) RemoveSlot(p, n);
  slot.streamType = d->streams[n].info.stream_type;
  slot.streamNumber = uint8_t(n);
  slot.deliverer = new (std::nothrow) DmuxSlotDeliverer(p, n, true);
  if (!slot.deliverer) {
    slot = DmuxSlot{};
    DMUX_ERROR(d, "Unable to create mp4 deliverer");
    return 1;
  }
  // Counted before attaching because RemoveSlot, used when attaching fails, counts down again.
  ++p->streamCount;
  if (p->engine->AttachDeliverer(d->streams[n].info.track_id, slot.deliverer)) {
    RemoveSlot(p, n);
    DMUX_ERROR(d, "Unable to create mp4 deliverer");
    return 1;
  }
  // Set only once attached, so that RemoveSlot in the failure path finds no output to restore.
  slot.output = s->output;
  // Pull mode takes over the output's callback and points its context at the parser; RestoreOutput
  // puts back what is saved here.
  if (p->settings.pull_mode) {
    slot.savedAuxinfo = s->output->auxinfo;
    slot.savedAuxContext = s->output->aux_context;
    s->output->auxinfo = DmuxPullAuxinfo;
    s->output->aux_context = p;
  }
  return 0;
}

int32_t mp4DemuxRemoveStream(mp4dmux* d, int32_t parser, const mp4dmux_stream_settings* s) {
  if (!d) return 1;
  if (!CheckOpen(d) || !ValidParser(d, parser)) return 1;
  if (!s) {
    DMUX_ERROR(d, "Invalid mp4dmux_stream_settings parameter");
    return 1;
  }
  if (s->stream_number < 0 || s->stream_number >= d->fileInfo.stream_count) {
    DMUX_ERROR(d, "Invalid stream number, range is 0 .. %d", int(d->fileInfo.stream_count));
    return 1;
  }
  if (s->stream_number < kDmuxMaxSlots) RemoveSlot(d->parsers[parser - 1], s->stream_number);
  return 0;
}

// Returns 0 on success, 1 on failure and 2 when the parser's end flag is set after the seek.
int32_t mp4DemuxSeek(mp4dmux* d, mp4dmux_seek_info* info) {
  if (!d || !info) return 1;
  if (!CheckOpen(d) || !ValidParser(d, info->parser)) return 1;
  const int32_t n = info->stream_number;
  if (n < 0 || n >= d->fileInfo.stream_count) {
    DMUX_ERROR(d, "Invalid stream number");
    return 1;
  }
  if (info->sample < 0 || info->sample >= d->streams[n].info.sample_count) {
    DMUX_ERROR(d, "Invalid seek sample");
    return 1;
  }
  DmuxParser* p = d->parsers[info->parser - 1];
  // What was already pulled belongs to the old position, so it is dropped before the engine moves.
  if (p->settings.pull_mode) DmuxDropPulled(p);
  DmuxSeekRequest request;
  request.trackId = d->streams[n].info.track_id;
  request.sample = uint64_t(info->sample);
  p->engine->SeekSample(&request, 1.0);
  auto ticks = [](double t) { return int64_t(t * 2.7); };
  // The results are written before `found` is tested, so the caller's struct changes even when the
  // sample is not found.
  info->start_display_index = int32_t(request.startDisplayIndex);
  info->start_decode_index = int32_t(request.startDecodeIndex);
  info->start_time = ticks(request.startTime);
  info->display_index = int32_t(request.displayIndex);
  info->decode_index = int32_t(request.decodeIndex);
  info->time = ticks(request.time);
  if (!request.found) {
    DMUX_ERROR(d, "Unable to find seek sample %" PRId64, int64_t(info->sample));
    return 1;
  }
  if (info->sample == 0)
    for (auto& slot : p->slots) slot.sendConfig = 1;
  if (p->end) return 2;
  if (p->error) return 1;
  return 0;
}

// Returns -1 for a bad call or a parser in error, 0 at the end, otherwise what DmuxPushStep
// returns. The error is tested first, so it wins when both flags are set.
int32_t mp4DemuxPush(mp4dmux* d, int32_t parser) {
  if (!d) return -1;
  if (!CheckOpen(d) || !ValidParser(d, parser)) return -1;
  DmuxParser* p = d->parsers[parser - 1];
  if (p->error) return -1;
  if (p->end) return 0;
  return DmuxPushStep(p);
}

// Gives up the file handle but keeps the parser and its buffered bytes, for mp4DemuxWakeParser to
// go on from. With no handle open, or in source mode, nothing changes.
int32_t mp4DemuxSleepParser(mp4dmux* d, int32_t parser) {
  if (!d) return 1;
  if (!CheckOpen(d) || !ValidParser(d, parser)) return 1;
  DmuxParser* p = d->parsers[parser - 1];
  if (!p->hasHandle || DmuxSourceMode(d)) return 0;
  // The position read up to: where the buffered bytes end.
  const int64_t upTo = p->buffer->filePos >= 0 ? p->buffer->filePos + int64_t(p->buffer->filled) : 0;
  // With the buffer at file position 4096 holding 1000 bytes, the position kept is 5096; a
  // negative buffer position gives 0.
  p->sleepPos = uint64_t(upTo < 0 ? 0 : upTo);
  DmuxCloseFile(p);
  p->sleeping = true;
  return 0;
}

int32_t mp4DemuxWakeParser(mp4dmux* d, int32_t parser) {
  if (!d) return 1;
  if (!CheckOpen(d) || !ValidParser(d, parser)) return 1;
  DmuxParser* p = d->parsers[parser - 1];
  if (!DmuxSourceMode(d)) {
    if (!p->hasHandle) {
      // Saved across the reopening, so the buffer still describes the bytes it held before the
      // sleep.
      const int64_t keepPos = p->buffer->filePos;
      const uint32_t keepFilled = p->buffer->filled;
      if (DmuxOpenFile(p)) return 1;
      p->buffer->filePos = keepPos;  // the buffered bytes stay valid
      p->buffer->filled = keepFilled;
    }
    if (DmuxCallbackMode(d)) {
      // The handle has to be moved to where reading stopped, with the position passed as low and
      // high 32 bits. When that is not possible the parser is put in error, and mp4DemuxPush
      // returns -1 while that flag stands.
      if (!d->settings.file_seek ||
          d->settings.file_seek(d->settings.file_context, p->handle, uint32_t(p->sleepPos), uint32_t(p->sleepPos >> 32))) {
        p->error = true;
        return 1;
      }
      p->handlePos = p->sleepPos;
      p->handlePosKnown = true;
    }
  } else if (d->settings.source_seek) {
    if (d->settings.source_seek(d->settings.source_context, uint32_t(p->sleepPos), uint32_t(p->sleepPos >> 32))) {
      p->error = true;
      return 1;
    }
    d->sourcePos = p->sleepPos;
    d->sourcePosKnown = true;
  }
  p->sleeping = false;
  return 0;
}

// The size lives in the instance, so one call counts for all its parsers. Source and callback
// hosts pass it in two halves: high 1 and low 0 make 4294967296. For a file opened by name the two
// halves are ignored and the size is asked for again.
int32_t mp4DemuxUpdateFilesize(mp4dmux* d, int32_t parser, uint32_t low, uint32_t high) {
  if (!d) return 1;
  if (!CheckOpen(d) || !ValidParser(d, parser)) return 1;
  const uint64_t size = uint64_t(high) << 32 | low;
  if (DmuxSourceMode(d) || DmuxCallbackMode(d)) {
    if (size == 0) {
      DMUX_ERROR(d, "Invalid 0 file size");
      return 1;
    }
    d->readSize = size;
    return 0;
  }
  uint64_t now = 0;
  if (!DmuxFileSize(d, &now)) {
    DMUX_ERROR(d, "Unable to get the size of the input file");
    return 1;
  }
  d->readSize = now;
  d->fileInfo.file_size = int64_t(now);
  return 0;
}

int32_t mp4DemuxSetFirstSplitRead(mp4dmux* d, int32_t parser, void* value) {
  if (!d) return 1;
  if (!CheckOpen(d) || !ValidParser(d, parser)) return 1;
  // In source mode this buffer is the shared splitter, so the flag is not limited to the parser
  // named.
  d->parsers[parser - 1]->buffer->firstSplit = true;
  // A null value keeps the present context; another one replaces it for the whole instance.
  if (value) d->settings.source_context = value;
  return 0;
}

}  // extern "C"
