// The demultiplexing engine of one parser: reads the file's boxes through the parser's
// reader, indexes every sample of the video, sound and systems tracks in file order, keeps a
// stream object per described video and sound track, cuts offered file blocks into samples
// for the streams' deliverers and repositions the streams on seeks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mp4_containers.h"
#include "sample_index.h"
#include "track_walk.h"
#include "win32/sync.h"

// The parser's source of file bytes: size, positioned reads (IStreamSource) and repositioning
// of the parser's file access.
class DmuxReader : public IStreamSource {
 public:
  virtual int SeekTo(uint64_t position) = 0;

 protected:
  ~DmuxReader() = default;
};

// Receives the samples of one stream. Times in 100 ns units.
class DmuxDeliverer {
 public:
  virtual ~DmuxDeliverer() = default;
  // 0; 10 after a failed copy; -30 without a parser, slot or data. `position` is the file
  // offset of the sample the bytes belong to (also for the configuration unit or ADTS header
  // sent before it).
  virtual int Deliver(const uint8_t* data, uint32_t size, int64_t start, int64_t end, double rate, int flag,
                      uint64_t position) = 0;
  virtual bool IsActive() const = 0;
};

struct DmuxStreamDescription {
  uint32_t trackId = 0;
  uint32_t handler = 0;
  uint32_t codec = 0;  // ' avc', 'h264', 'jp2c', 'mpg2', 'mp4 ', 'h263', 'mp3 ', 'aac ', ' amr', 'twos'; 0 none
  double sampleRate = 0;
  uint32_t framePeriod = 0;  // video: 27 MHz ticks per sample of the track's own duration, low 32 bits
  uint32_t nalLengthSize = 4;  // AVC: the bytes of each NAL unit length in the samples
  std::vector<uint8_t> config;
  uint64_t samples = 0;
  double duration = 0;
  uint16_t bitsPerSample = 0;
  uint8_t channels = 0;
  uint16_t width = 0, height = 0;
};

struct DmuxFileInfo {
  int32_t sumNextSampleNumbers = 0;
  float longestDuration = 0;
  uint64_t totalBytes = 0;
  uint64_t firstSampleOffset = 0;
  std::vector<DmuxTrackSummary> tracks;  // in track order, at most 255
};

// Seek by sample: track and presentation-order number in; times (100 ns, -1.0 not found) and
// indices out.
struct DmuxSeekRequest {
  uint32_t trackId = 0;
  uint64_t sample = 0;
  uint32_t startDisplayIndex = 0, startDecodeIndex = 0;
  double startTime = -1.0;
  uint32_t displayIndex = 0, decodeIndex = 0;
  double time = -1.0;
  bool found = false;
};

struct DmuxStream {
  DmuxStreamDescription desc;
  bool video = false;
  DmuxDeliverer* deliverer = nullptr;
  bool attached = false;
  float rate = 1.0f;
  std::vector<std::pair<int64_t, uint64_t>> seekList;
  std::vector<std::pair<int64_t, uint64_t>> workList;
  size_t workNext = 0;
  uint32_t running = 1, stopCopy = 0;
  uint64_t startOffset = 0;
  int64_t runningTime = 0;
  uint32_t pendingSample = 1, stopNumber = 0;
  uint64_t pendingOffset = 0;
  int64_t pendingTime = 0;
  // Sync samples of the track: its list, or (without an stss box) true once.
  const std::vector<uint32_t>* syncTable = nullptr;
  bool oneShotSync = true;
  size_t syncCursor = 0;

  bool Active() const { return deliverer && deliverer->IsActive(); }
  void ClearPosition();
  void ApplySeek();
  bool IsSyncSample(uint32_t n);
};

// The NAL units of an Annex B configuration (three- or four-byte start codes), each behind a
// big-endian length of `lengthSize` bytes (1 to 4): the form of length-prefixed samples. Empty
// when the bytes do not begin with a start code or a unit does not fit its length field.
std::vector<uint8_t> DmuxLengthPrefixedUnits(const std::vector<uint8_t>& annexB, uint32_t lengthSize);

// The parameter sets of an 'avc ' configuration ([16-bit length][SPS][16-bit length][PPS], any
// set size) in start-code form (00 00 00 01 before each). Empty when a length passes the data.
std::vector<uint8_t> DmuxAvcConfigToAnnexB(const std::vector<uint8_t>& avc);

// The 7-byte ADTS header of an AAC frame of `size` bytes from the first two bytes of its
// AudioSpecificConfig (object type, sampling frequency index, channels); false for a
// configuration under 2 bytes.
bool DmuxAdtsHeader(const std::vector<uint8_t>& config, uint32_t size, uint8_t out[7]);
// Length-prefixed NAL units (fields of `lengthSize` bytes) in start-code form, four-byte start
// codes, into `out`; a length that passes the sample ends the walk and the rest is copied as it
// is. False for a field size outside 1 to 4.
bool DmuxStartCodeCopy(const uint8_t* data, uint32_t size, uint32_t lengthSize, std::vector<uint8_t>* out);
// The same in place for fields of 3 or 4 bytes (00 00 01 / 00 00 00 01 over each field). False
// when the first length passes the sample or the field size is not 3 or 4.
bool DmuxLengthFieldsToStartCodes(uint8_t* data, uint32_t size, uint32_t lengthSize);

// Engine settings words and the names block of the settings file.
struct DmuxEngineSettings {
  uint32_t useFieldRate = 0, annexBOutput = 0, adtsHeaders = 0, detectFrameTypes = 0;
};
struct DmuxSettingsNames {
  char srcFileName[1024] = {};
  char destFolder[1024] = {};
  char statFileName[1024] = {};
  char samplesTableFileName[1024] = {};
  float seekTime = 0;
  uint32_t pad = 0;
  int64_t seekPos = 0;
};

class CMP4Demuxer {
 public:
  CMP4Demuxer();
  ~CMP4Demuxer();
  CMP4Demuxer(const CMP4Demuxer&) = delete;
  CMP4Demuxer& operator=(const CMP4Demuxer&) = delete;

  int Init();
  void ResetParser();
  void Release();
  // 0, or -28 for a file that cannot be read, is over 60,000 bytes or holds a bad value.
  int LoadSettingsFile(const char* fileName, DmuxEngineSettings* settings, DmuxSettingsNames* names);
  int SetSettings(const DmuxEngineSettings* settings);
  int GetSettings(DmuxEngineSettings* settings) const;
  int GetState();
  int AssignReader(DmuxReader* reader);
  // 0; -25 without a movie box or samples; -30 for an unknown video or sound entry; box errors.
  int Parse();
  uint32_t GetStreamCount() const { return uint32_t(streams_.size()); }
  int GetStreamDescription(uint32_t index, DmuxStreamDescription* out) const;
  int AttachDeliverer(uint32_t trackId, DmuxDeliverer* deliverer);
  int PushBlock(uint64_t position, const uint8_t* data, uint32_t length, uint32_t* consumed);
  int SeekToOffset(uint64_t position, double rate);
  int SeekByTime(int64_t start, int64_t end, double rate);
  int SeekSample(DmuxSeekRequest* request, double rate);
  int GetFileInfo(DmuxFileInfo* out) const;

  DmuxSampleIndex& Index() { return index_; }
  DmuxStream* FindByTrack(uint32_t trackId);
  // The movie box of the parsed file (null before Parse), for hosts that describe its tracks.
  CMP4MovieAtom* Movie() const { return movie_; }

 private:
  int BuildIndex();
  int MakeStream(CMP4TrackAtom* track, bool video);
  int DeliverSample(DmuxStream& t, const DmuxRecord& s, const uint8_t* bytes);
  void StreamSeekByTime(DmuxStream& t, double a, double b);
  void StreamSeekSample(DmuxStream& t, DmuxSeekRequest* request);
  void VideoSeekFrom(DmuxStream& t, size_t match, DmuxSeekRequest* request);
  void ApplySeeks();
  void PositionReader();
  void FinishSeek();
  void SetState(int state);

  int state_ = 3;
  CRITICAL_SECTION lock_;
  DmuxEngineSettings settings_;
  DmuxFileInfo info_;
  DmuxReader* reader_ = nullptr;
  std::unique_ptr<CMP4BaseStream> stream_;
  MP4ProfileRef profile_;
  std::vector<std::unique_ptr<CMP4BaseAtom>> top_;
  CMP4MovieAtom* movie_ = nullptr;
  DmuxSampleIndex index_;
  std::vector<std::unique_ptr<DmuxStream>> streams_;
  uint32_t videoCodec_ = 0, soundCodec_ = 0;
  bool ready_ = false;
  std::vector<uint8_t> scratch_;
};
