// The instance and parser records of the library and the parser's file side: file access in
// the three modes (own file, caller's file callbacks, caller's source), the file buffer and
// its refill, repositioning, the push step, the reader the engine's byte stream reads
// through, the deliverers that write samples into output bufstreams and the pull handler.
#pragma once

#include <cstdint>
#include <vector>

#include "demuxer.h"
#include "mp4dmux.h"

struct DmuxParser;

// The file bytes a parser buffers. A new or re-opened buffer's position is -1 - size, which no
// read reaches.
struct DmuxFileBuffer {
  uint32_t size = 0;
  uint8_t* data = nullptr;
  int64_t filePos = 0;
  uint32_t filled = 0;
  bool firstSplit = false;
};

struct DmuxStreamEntry {
  stream_info_struct info;
  uint8_t* config;  // Annex B form for AVC
  uint32_t configLength;
  // AVC: the parameter sets as length-prefixed units, sent before the first sample in the
  // length-prefixed output.
  uint8_t* prefixedConfig;
  uint32_t prefixedConfigLength;
};

class DmuxSlotDeliverer : public DmuxDeliverer {
 public:
  DmuxSlotDeliverer(DmuxParser* parser, int slot, bool active) : parser_(parser), slot_(slot), active_(active) {}
  int Deliver(const uint8_t* data, uint32_t size, int64_t start, int64_t end, double rate, int flag,
              uint64_t position) override;
  bool IsActive() const override { return active_; }

 private:
  DmuxParser* parser_;
  int slot_;
  bool active_;
};

class DmuxParserReader final : public DmuxReader {
 public:
  explicit DmuxParserReader(DmuxParser* parser) : parser_(parser) {}
  uint64_t GetSize() override;
  int ReadAt(void* destination, uint32_t count, uint64_t offset, uint32_t* done) override;
  int SeekTo(uint64_t position) override;

 private:
  DmuxParser* parser_;
};

struct DmuxSlot {
  int32_t streamType = 0;
  bufstream* output = nullptr;
  int64_t timeOffset = 0;
  DmuxSlotDeliverer* deliverer = nullptr;  // null: the parser's dummy
  uint8_t sendConfig = 0;
  uint8_t streamNumber = 0;
  // A pull-mode output's own handler and context, put back when the stream is removed.
  int32_t (*savedAuxinfo)(bufstream*, uint32_t, uint32_t, void*, uint32_t) = nullptr;
  void* savedAuxContext = nullptr;
};

constexpr int kDmuxMaxParsers = 64;
constexpr int kDmuxMaxSlots = 64;
constexpr int kDmuxMaxStreams = 255;
constexpr uint32_t kDmuxNameBytes = 65536;
constexpr uint32_t kDmuxMaxNameChars = 32767;
constexpr uint32_t kDmuxDefaultBuffer = 1048576;
constexpr uint32_t kDmuxPullPiece = 65537;  // the largest piece a pull hands out

struct mp4dmux {
  mp4dmux_settings settings;
  void* context;
  union {
    char narrow[kDmuxNameBytes];
    char16_t wide[kDmuxNameBytes / 2];
  } name;
  bool wideName;
  uint64_t readSize;
  bool open;
  DmuxParser* parsers[kDmuxMaxParsers];
  int32_t parserCount;
  file_info_struct fileInfo;
  DmuxStreamEntry streams[kDmuxMaxStreams];
  DmuxFileBuffer* splitter;
  // Where the caller's source stands (source mode), so reads position it only when needed.
  uint64_t sourcePos;
  bool sourcePosKnown;
  mp4dmux_malloc_ex malloc_ex;
  mp4dmux_free_ex free_ex;
  mp4dmux_printf_ex err_printf_ex, wrn_printf_ex, inf_printf_ex;
};

struct DmuxParser {
  mp4dmux_parser_settings settings;  // the first 73 bytes
  int32_t index = 0;
  DmuxFileBuffer* buffer = nullptr;
  uint32_t cursor = 0;
  uint64_t position = 0;
  intptr_t handle = 0;       // plain file: descriptor + 1; callbacks: the caller's handle
  bool hasHandle = false;
  uint64_t handlePos = 0;    // file-callback mode: where the handle stands
  bool handlePosKnown = false;
  bool error = false, end = false;
  uint64_t sleepPos = 0;
  bool sleeping = false;
  DmuxSlotDeliverer* dummy = nullptr;
  CMP4Demuxer* engine = nullptr;
  DmuxParserReader* reader = nullptr;
  int32_t streamCount = 0;
  DmuxSlot slots[kDmuxMaxSlots];
  fifo_bufstream* streamRing = nullptr;
  fifo_bufstream* unitsRing = nullptr;
  uint32_t pending = 0;
  mp4dmux* instance = nullptr;
};

// Messages through the caller's error printer.
#define DMUX_ERROR(inst, ...) (inst)->err_printf_ex((inst)->context, __VA_ARGS__)

bool DmuxSourceMode(const mp4dmux* d);
bool DmuxCallbackMode(const mp4dmux* d);
// 0, or 1 after the message.
int DmuxOpenFile(DmuxParser* p);
void DmuxCloseFile(DmuxParser* p);
// Size of the plain file named in the instance; false when it cannot be asked.
bool DmuxFileSize(const mp4dmux* d, uint64_t* size);
DmuxFileBuffer* DmuxNewBuffer(mp4dmux* d, uint32_t size);
void DmuxFreeBuffer(mp4dmux* d, DmuxFileBuffer* b);
void DmuxInvalidate(DmuxFileBuffer* b);
// 0, or 1 when positioning failed.
int DmuxRefill(DmuxParser* p, int64_t keep);
int DmuxReposition(DmuxParser* p, uint64_t position);
// Bytes consumed, 0 at the end, -1 on error.
int32_t DmuxPushStep(DmuxParser* p);
int32_t DmuxPullAuxinfo(bufstream* bs, uint32_t offs, uint32_t id, void* ptr, uint32_t size);
// Drops the pending piece and every queued sample of a pull-mode parser.
void DmuxDropPulled(DmuxParser* p);
