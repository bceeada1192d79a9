// The demultiplexer object, its file list and the parser state every stage reads through.
// Plain data owned by the object; the stages each work on the parts they need.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mpgdmux.h"

namespace mpgdmux_impl {

constexpr int kMaxPrograms = 32;
constexpr int kMaxStreams = 64;
constexpr int kMaxParsers = 64;
constexpr int kPidCount = 8192;
constexpr uint32_t kDefaultBuffer = 1048576;
constexpr uint32_t kIfoBuffer = 262144;
constexpr uint32_t kCallerBuffer = 1048576;
constexpr int64_t kNone = -1;

struct FileEntry {
  uint64_t start = 0, end = 0;  // end = start + size - 1
  std::string name;             // narrow name (UTF-8)
  std::u16string wname;         // wide name
  bool wide = false;
  uint64_t size = 0;
  int64_t pts_offset = 0;
};

struct IndexBlock;  // index/index.h

// One picture-analysis state per video stream while indexing (index/picture.h).
struct PictureState;

struct StreamRecord {
  stream_info_struct info{};
  std::vector<uint8_t> descriptors;
  bufstream* output = nullptr;
  uint32_t chunk = 0;       // output's chunk_size when bound: non-zero push, zero pull
  // The output's own auxinfo slot and context, given back when the stream is removed.
  int32_t (*output_auxinfo)(bufstream*, uint32_t, uint32_t, void*, uint32_t) = nullptr;
  void* output_context = nullptr;
  // Access-point index.
  std::vector<std::unique_ptr<mpgdmux_index_entry[]>> index_blocks;
  uint32_t index_count = 0;
  bool indexed = false;
};

struct ProgramRecord {
  program_info_struct info{};
  std::vector<uint8_t> descriptors;
  std::vector<std::unique_ptr<StreamRecord>> streams;
};

struct Route {
  bool enabled = false;
  uint8_t program = 0, stream = 0;
  bufstream* output = nullptr;  // the output this parser bound the stream to
};

struct PidState {
  Route route;
  int8_t last_cc = -1;
  uint64_t cc_position = 0; // where the packet of last_cc began
  int64_t remain = 0;       // bytes of the PES beyond what was delivered
  bool waiting = false;     // waiting for payload_unit_start_indicator
  bool unbounded = false;
};

// Per-PID delivery state of the PIDs routed to an output; every other PID reads one shared
// entry that stays unrouted. Slots are made for routed PIDs only, so a new parser costs no
// state per possible PID (nothing at all for inputs without PIDs).
class PidTable {
 public:
  void clear() {
    slot_.clear();
    states_.assign(1, PidState{});
  }
  // The state of `pid`; the shared unrouted entry for a PID never routed (read it only).
  PidState& operator[](uint32_t pid) { return slot_.empty() ? states_[0] : states_[slot_[pid & 0x1FFF]]; }
  // The state of `pid`, made for it when it has none (references taken before are invalid).
  PidState& own(uint32_t pid) {
    if (slot_.empty()) slot_.assign(kPidCount, 0);
    uint16_t& at = slot_[pid & 0x1FFF];
    if (at == 0) {
      at = uint16_t(states_.size());
      states_.push_back(PidState{});
    }
    return states_[at];
  }
  // Every state made for a PID.
  template <typename F>
  void for_each_owned(F f) {
    for (size_t i = 1; i < states_.size(); ++i) f(states_[i]);
  }

 private:
  std::vector<uint16_t> slot_;         // kPidCount entries once a PID is routed; 0 the shared entry
  std::vector<PidState> states_{1};
};

struct FileBuffer {
  std::unique_ptr<uint8_t[]> owned;  // not zeroed: only bytes read into it are used
  uint8_t* data = nullptr;
  uint32_t size = 0;
};

struct Demux;

// Parser state: input side (input/), routing and delivery bookkeeping (delivery/).
struct Parser {
  Demux* d = nullptr;
  mpgdmux_parser_settings settings{};
  FileBuffer buffer;
  uint8_t* cur = nullptr;
  uint8_t* data_end = nullptr;
  uint64_t position = 0;    // list position of `cur`
  mpgdmux_handle handle = -1;
  bool handle_open = false;
  uint64_t handle_offset = UINT64_MAX;  // file offset of the handle; unknown -> seek first
  int entry = 0;
  int cell = 0;
  bool failed = false, at_end = false;
  bool sleeping = false;
  uint64_t saved_offset = 0;
  bool stream_mode = false;   // bytes handed in; no refilling
  bool draining = false;      // stream mode Done: units may end at the buffer end
  // Container flags copied at creation.
  uint32_t system_type = 0;
  bool zero_length_pes = false;

  // Routing.
  PidTable pids;
  Route stream_ids[256];
  Route sub_ids[256];

  // Delivery bookkeeping.
  int64_t packet_start = kNone;
  int64_t pts = kNone;
  int64_t pes_left = 0;         // bytes of the current PES part still to deliver
  uint8_t cur_program = 0, cur_stream = 0;
  bool cur_at_start = false;
  bool cur_private = false;
  uint8_t cur_stream_id = 0;
  int cur_pid = -1;
  uint32_t handed_out = 0;      // bytes described by the last pull
  bool resync = true;
  bool zero_pes_active = false;
  int64_t payload_end = 0;      // list position where the current TS/PVA payload ends
  uint8_t pci[979]{};
  uint8_t dsi[1017]{};
  bool have_dsi = false;
  int64_t ilvu_end = -1;        // last byte of the current interleaved unit
  int64_t ilvu_next = -1;       // where the angle continues after it
  int pva_counter[3] = {-1, -1, -1};
  uint64_t skip_left = 0;       // bytes of a skipped unit still to pass (stream mode)
  int routine = -1;             // next-packet routine chosen for the container (delivery/)
  uint32_t ts_extra = 0;
  bool dvd = false;             // DVD sub-stream and navigation handling
};

struct StreamModeState {
  bool active = false;
  mpgdmux_sm_init_settings init{};
  uint32_t available = 0;
  int phase = 0;
  uint32_t minimum = 0;
  int outputs = 0;
  std::unique_ptr<Parser> parser;
};

struct Cell {
  uint64_t start = 0, end = 0;
  int64_t pts_offset = 0;
};

struct Demux {
  mpgdmux_settings settings{};
  void* context = nullptr;
  mpgdmux_malloc_ex malloc_ex = nullptr;
  mpgdmux_free_ex free_ex = nullptr;
  mpgdmux_printf_ex err = nullptr, wrn = nullptr, inf = nullptr;
  mpgdmux_prg_printf_ex prg = nullptr;

  std::string name;
  std::u16string wname;
  bool open = false, wide = false, qpl = false, ifo = false, vob = false;
  bool dvd = false;  // DVD sub-stream and navigation handling

  std::vector<FileEntry> files;
  uint64_t total_size = 0;
  bool list_mode = false;  // several files form one range (QPL, DVD)

  file_info_struct file_info{};
  std::vector<std::unique_ptr<ProgramRecord>> programs;

  // DVD.
  std::vector<uint8_t> ifo_image;
  int ifo_domain = 0;
  std::vector<Cell> cells;

  // Container details from detection.
  uint32_t ts_extra = 0;
  uint32_t ac3_frame_length = 0;
  bool ac3_swapped = false;
  bool ac3_prefixed = false;
  bool zero_length_pes = false;
  bool pes_without_packs = false;

  std::unique_ptr<Parser> parsers[kMaxParsers];
  int parser_count = 0;

  std::unique_ptr<uint8_t[]> shared_buffer;  // caller_reads, kCallerBuffer bytes
  StreamModeState sm;
};

}  // namespace mpgdmux_impl

// The exported handle is the object itself.
struct mpgdmux {
  mpgdmux_impl::Demux d;
};
