// The multiplexing engine: set-up and file head, stream probing and track set-up, sample
// intake and interleaving into chunks of the media data, and the end of the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "buffers.h"
#include "mp4_containers.h"
#include "mp4_samples_table.h"
#include "mp4mux.h"
#include "spl/mpeg4.h"
#include "win32/sync.h"

namespace mp4mux {

// The critical-section calls of the multiplexer's three locks, onto the platform's recursive
// critical sections.
inline void cs_init(CRITICAL_SECTION* cs) { InitializeCriticalSection(cs); }
inline void cs_delete(CRITICAL_SECTION* cs) { DeleteCriticalSection(cs); }
inline void cs_enter(CRITICAL_SECTION* cs) { EnterCriticalSection(cs); }
inline void cs_leave(CRITICAL_SECTION* cs) { LeaveCriticalSection(cs); }

// Holds a critical section for a scope.
class ScopedSection {
 public:
  explicit ScopedSection(CRITICAL_SECTION* cs) : cs_(cs) { cs_enter(cs_); }
  ~ScopedSection() { cs_leave(cs_); }
  ScopedSection(const ScopedSection&) = delete;
  ScopedSection& operator=(const ScopedSection&) = delete;

 private:
  CRITICAL_SECTION* cs_;
};

// One output sample: bytes to append (position 0) or to place at a file position.
struct mux_output_sample {
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> data;
  uint64_t position = 0;
  std::unique_ptr<int64_t[]> times;  // start, stop in 100 ns, or null
  uint32_t timesPresent = 0;
  // The bytes go in at `position`: the file's bytes from there on move behind them.
  bool insert = false;
};

// What the engine needs of the facade that owns it.
class MP4EngineHost {
 public:
  virtual ~MP4EngineHost() = default;
  virtual int32_t State() const = 0;
  virtual void SetState(int32_t state) = 0;
  virtual mux_statistic& Statistic() = 0;
  virtual const mp4mux_engine_settings& Settings() const = 0;
  virtual int QueueOutput(std::unique_ptr<mux_output_sample> sample) = 0;
  // A coded message to the caller's error printer.
  virtual void PrintError(const char* format, ...) = 0;

  // Choices of a host that is not the library's own facade (which keeps every default).
  // The file-type box's brands; false keeps the engine's own.
  virtual bool FileBrands(uint32_t* major, uint32_t* minor, std::vector<uint32_t>* compatible) { return false; }
  // Registered streams keep the track id the host put in their description.
  virtual bool HostTrackIds() const { return false; }
  // The movie box goes between the head and the media data (an output sample with `insert`).
  virtual bool MovieFirst() const { return false; }
  // The duration (100 ns) of each written sample of the first sound stream whose start is known.
  virtual void SoundWritten(int64_t duration) {}
  // Sound units last as long as the samples they came from say (a live source's clock).
  virtual bool TimesFromSamples() const { return false; }
  // Registered scene-description streams (handler 'sdsm', codec 'bifs': one access unit per
  // sample) are taken; in MPEG-4 systems files such a stream is the scene track.
  virtual bool SceneStreams() const { return false; }
};

// The AMR sample entry's specific box: the vendor code, decoder version, mode set, mode change
// period and frames per sample.
inline constexpr uint8_t kAmrConfig[9] = {0x65, 0x6C, 0x65, 0x63, 0x00, 0xFF, 0x81, 0x00, 0x01};

enum class MP4Mode { Plain, PSP, IPod, Systems, Branded3gpp };

// Facade states.
enum : int32_t { kStateFinished = 0, kStateInit = 1, kStateRunning = 2, kStateNew = 3, kStateOutputPending = 4 };
// Results of the buffers manager and the facade.
constexpr int kChunkReady = 10;
constexpr int kOutputReady = 20;
constexpr int kOutputEmpty = 21;

class CMP4MuxerEngine {
 public:
  explicit CMP4MuxerEngine(MP4EngineHost* host);
  virtual ~CMP4MuxerEngine();
  CMP4MuxerEngine(const CMP4MuxerEngine&) = delete;
  CMP4MuxerEngine& operator=(const CMP4MuxerEngine&) = delete;

  // Creates the objects of a file and publishes the mode to the box tree; 0 or negative.
  int Setup();
  int WriteHeader();
  // One block of a stream (the record's first word is its id, 0 until known), or a flush
  // request with a null sample.
  int AddSample(uint32_t* streamRecord, const mux_sample* sample);
  int AddStream(mux_stream_info* info);
  int RemoveStream(uint32_t streamId);
  int EndOfStream(uint32_t streamId);
  void SetInputCount(uint32_t n) { inputCount_ = n; }
  uint32_t InputCount() const { return inputCount_; }
  // Bytes that left the facade's output queue.
  void BytesLeft(uint64_t n);
  bool Finished() const { return finished_; }
  // Drops the per-file state (buffers, index, maps, counters, movie contents, head boxes).
  void ResetFile();
  void Dump(FILE* f) const { if (index_) index_->Dump(f); }

  MP4Mode Mode() const { return mode_; }
  // The 32-bit media-data limit and the buffered-bytes limit (50 MiB) past which output is
  // pending; lowered by tests.
  void SetMediaDataLimit(uint64_t limit) { mediaLimit32_ = limit; }
  void SetBufferedLimit(uint64_t limit) { bufferedLimit_ = limit; }

 private:
  int WriteChunks(bool final);
  int WriteBox(CMP4BaseAtom* box, uint64_t position, bool headerOnly, bool insert = false);
  // The movie box ahead of the media data: chunk offsets moved by its size, inserted at the
  // media-data header.
  int WriteMovieFirst();
  int ProbeStream(uint32_t* streamRecord, const mux_sample& sample, mux_stream_info* info);
  int AllocateTrackId(uint32_t handler, mux_stream_info* info);
  // The description, buffer and video coding of an MPEG-4 visual stream from its layer.
  int SetupMpeg4Visual(const SPL_MPEG4::MPEG4HdrVidObjLayer& vol, mux_stream_info* info);
  // A registered H.263 (its picture size given) or JPEG 2000 stream.
  int AddPictureStream(mux_stream_info* info);
  // The H.263 description, buffer and track media for a picture size.
  int SetupH263(mux_stream_info* info, uint32_t width, uint32_t height);
  int SetTrackMedia(uint32_t id, uint32_t handler, uint32_t codec, const uint8_t* config, uint32_t size, uint32_t mode);
  // `record`: what the parser reads when it is made (the stream's description), or null.
  int AddBuffer(const mux_stream_info& info, uint32_t codec, double unitSeconds, const void* record = nullptr);
  int FinishTrack(uint32_t streamId, uint32_t handler);
  bool SkipCompositionOffsets(uint32_t streamId);
  int SetEditLists(CMP4TrackAtom* video, CMP4TrackAtom* sound);
  // Plain and systems files: an edit list for each track whose presentation starts after its
  // first decode time, so that it starts with the others.
  int PresentationEdits();
  // The PSP mode's profile box, movie and track metadata and edit lists; the iPod mode's edit
  // lists.
  int FinishPsp(CMP4TrackAtom* video, CMP4TrackAtom* sound);
  int FinishIpod(CMP4TrackAtom* video, CMP4TrackAtom* sound);
  // The object descriptor and scene description tracks of the MPEG-4 systems mode.
  int WriteSystemTracks();
  // The initial object descriptor's profile levels for the media present; returns `result`.
  int SystemProfileLevels(bool video, bool sound, int result);
  int AddSystemSample(uint32_t trackId, uint32_t handler, const uint8_t* data, uint32_t size, int* bitrateResult);
  int FinishFile();
  uint32_t InterleaveLength() const;
  bool LargeMediaData() const;
  void ResetStream(uint32_t id);

  MP4EngineHost* host_;
  CRITICAL_SECTION lock_;
  std::unique_ptr<CMP4BuffersManager> buffers_;
  std::unique_ptr<CMP4SamplesTable> index_;
  std::unique_ptr<CMP4MovieAtom> movie_;
  std::unique_ptr<CMP4MediaDataAtom> mediaData_;
  std::unique_ptr<CMP4FileTypeAtom> fileType_;
  std::unique_ptr<CMP4ExtendedAtom> profileBox_;
  MP4ProfileRef profile_;
  MP4Mode mode_ = MP4Mode::Plain;
  uint32_t videoCoding_ = 0;
  std::map<uint32_t, uint64_t> syncOffset_;
  std::map<uint32_t, std::vector<std::pair<uint32_t, int32_t>>> composition_;
  std::map<uint32_t, uint64_t> decodeTime_;
  uint32_t inputCount_ = 0;
  uint32_t firstSoundId_ = 0;
  uint32_t endedCount_ = 0;
  uint64_t bufferedBytes_ = 0;
  uint64_t bufferedLimit_ = 52428800;
  bool finished_ = false;
  bool headerWritten_ = false;
  uint64_t mediaDataOffset_ = 0;   // where the media-data header was written
  uint64_t firstMediaByte_ = 0;    // appended bytes when the head was complete
  uint64_t profileBoxOffset_ = 0;
  uint32_t nextVideoSystemsId_ = 201;
  uint32_t nextSoundSystemsId_ = 101;
  uint64_t mediaLimit32_ = 0xFFFFFFFFull;
};

}  // namespace mp4mux
