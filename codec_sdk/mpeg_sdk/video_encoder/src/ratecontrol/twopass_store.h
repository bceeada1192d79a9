// Two-pass data store: up to eight numbered parts of 48-byte statistics records behind a
// record shaped like a `bufstream`, whose `auxinfo` slot carries the store operations (the
// part number travels in the offset argument). A caller may hand in its own implementation
// of the protocol; `vbrdata_store_new` makes the file-backed one.
//
// Above the protocol, `twopass_link` is the encoder's use of a store: it frames every part it
// writes with a header record (the encode the statistics belong to) and a trailer record
// (record count and checksum), and opens a part for reading only when both agree with the
// encode and with the bytes in between, so that statistics left by another run or a truncated
// file never become the plan.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bufstream.h"
#include "venc_printers.h"

struct mpeg_v_settings;

// Store operations (auxinfo identifiers); each answers 0, or -1 on refusal or failure.
enum twopass_store_op : uint32_t {
  TWOPASS_OPEN_WRITE = 0x100001,   // open the part's file for writing (refused when open)
  TWOPASS_OPEN_READ = 0x100002,    // open for reading (refused when open)
  TWOPASS_CLOSE = 0x100003,        // close when open; always 0
  TWOPASS_WRITE = 0x100004,        // write size bytes from data as one item
  TWOPASS_READ = 0x100005,         // read size bytes into data as one item (-1 at the end)
  TWOPASS_REWIND = 0x100006,       // back to the start (-1 when closed)
  TWOPASS_DELETE = 0x100007,       // delete the part's file (-1 when open) and mark for deletion
  TWOPASS_MARK_DELETE = 0x100008,  // mark the store for deletion at `done`
  TWOPASS_SIZE = 0x100009          // file size into the int32 at data (-1 when closed)
};

constexpr int32_t TWOPASS_PARTS = 8;
constexpr uint32_t TWOPASS_RECORD_BYTES = 48;
// Room for the base name, terminator included.
constexpr size_t TWOPASS_NAME_SIZE = 2048;

// ---- file-backed store ------------------------------------------------------------------
// The parts are files named "%s.md%d" (base name, part number) inside one folder, created
// with the C runtime's allocator. `base_name` is used as given: its folder part (everything
// up to the last '/', the current directory when there is none) names the folder, the rest
// is the file-name prefix. Null for a null or empty name, a name of 2048 characters or more,
// a name ending in '/', a folder that cannot be opened, or when memory is short.
//
// The folder is opened once, at creation; part files are opened relative to it, never through
// a symbolic link, and only when they are regular files (a part opened for writing must also
// belong to this user and have no other links). `done` and `free` close every open part and,
// once the store is marked for deletion, remove the parts this store opened for writing;
// files it never wrote stay.
bufstream* vbrdata_store_new(const char* base_name);
// The same with the folder and the file-name prefix apart; the prefix holds no '/'.
bufstream* vbrdata_store_new_in(const char* folder, const char* prefix);

// Name of the encoder's own store and its part files.
constexpr const char* TWOPASS_OWN_STORE_NAME = "vbrdata";

// ---- statistics records ------------------------------------------------------------------
// Twelve 32-bit little-endian words; part 0 in coding order, part 1 (the plan) in display
// order.
enum twopass_word : int32_t {
  TWOPASS_W_TYPE = 0,         // 1 I, 2 P, 3 B
  TWOPASS_W_CLOSED = 1,       // I picture: closed_gop state of its GOP, else 0
  TWOPASS_W_GOP_WORD = 2,     // GOP word of the planning entry
  TWOPASS_W_SCENE_WORD = 3,   // scene word of the planning entry
  TWOPASS_W_FRAME = 4,        // frame number plus the frame-number offset
  TWOPASS_W_COMPLEXITY = 5,   // complexity, truncated
  TWOPASS_W_OVERHEAD = 6,     // header and vector bits per macroblock, truncated
  TWOPASS_W_ACTIVITY = 7,     // truncated square root of the activity statistic
  TWOPASS_W_S0 = 8,           // truncated square roots of s0, s1, s2
  TWOPASS_W_S1 = 9,
  TWOPASS_W_S2 = 10,
  TWOPASS_W_BITS = 11         // part 0: 0; part 1: bits allocated to the picture
};

struct twopass_record {
  int32_t w[12];
};

void twopass_record_pack(const twopass_record& r, uint8_t out[TWOPASS_RECORD_BYTES]);
twopass_record twopass_record_unpack(const uint8_t in[TWOPASS_RECORD_BYTES]);

// ---- the encode a store belongs to --------------------------------------------------------
// What must agree between the pass that wrote the statistics and the pass that uses them.
// The bit rate may differ: the plan is made for the rate of the pass that plays it.
struct twopass_identity {
  int32_t mpeg_type;
  int32_t width, height;
  int32_t frame_rate_code;
  int32_t chroma_format;
  int32_t fieldpic;
  int32_t gop_n, gop_m;
  int32_t first_frame;  // frame-number offset of the first picture
};
twopass_identity twopass_identity_of(const mpeg_v_settings& s, int32_t frame_number_offset);

// ---- the encoder's use of a store ---------------------------------------------------------
struct twopass_part_use {
  int32_t mode;         // 0 closed, 1 open for reading, 2 open for writing
  int32_t broken;       // writing: a write failed; the part gets no trailer
  uint32_t records;     // records written, or read since the last rewind
  uint32_t total;       // reading: records the part holds
  uint32_t checksum;    // writing: running checksum of the bytes written
};

struct twopass_link {
  bufstream* store;     // null: no two-pass store
  int32_t owned;        // made by the encoder: finished and released by twopass_link_finish
  twopass_identity id;
  venc_printf err;      // refusals and failures
  venc_printf wrn;      // a plan that did not match the pictures coded
  twopass_part_use part[TWOPASS_PARTS];
  int32_t part0_checked;    // part 0 was found whole and matching in this run
  uint32_t part0_checksum;  // its checksum: the plan (part 1) names it as its source
  uint32_t plan_overrun;    // reads of part 1 past its last record
};

// Links a store (owned: made by the encoder) to the encode; a null printer prints nothing.
void twopass_link_attach(twopass_link* l, bufstream* store, int32_t owned, const twopass_identity& id,
                         venc_printf err, venc_printf wrn);

// Opens a part for writing and writes its header. 0, or -1 (no store, open or failed).
int32_t twopass_open_write(twopass_link* l, int32_t part);
// Opens a part for reading when it is whole and belongs to this encode; the plan (part 1)
// must also come from the statistics in part 0. A part that cannot be opened answers -1
// silently; one that is refused answers -1 with a message. On success the next read gives
// the first record.
int32_t twopass_open_read(twopass_link* l, int32_t part);
// Closes a part when open; a part written without a failure gets its trailer first.
void twopass_close(twopass_link* l, int32_t part);
// One record. Write: 0 or -1. Read: 0, or -1 at the end of the records or when not open.
int32_t twopass_write(twopass_link* l, int32_t part, const twopass_record& r);
int32_t twopass_read(twopass_link* l, int32_t part, twopass_record* r);
// Back to the first record of a part open for reading. 0 or -1.
int32_t twopass_rewind(twopass_link* l, int32_t part);
// Records of a part open for reading (0 otherwise).
uint32_t twopass_record_count(const twopass_link* l, int32_t part);

// Finishing: closes every part still open, notes a plan that did not match the pictures
// coded, then finishes (done, abort 0) and releases an owned store; the link is cleared.
void twopass_link_finish(twopass_link* l);
// Releases an owned store without finishing the parts (an encoder freed without Done).
void twopass_link_release(twopass_link* l);

// ---- pass selection -----------------------------------------------------------------------
// What Init does with its option flags (flags & 0xF00): 0x900 first pass and 0xF00 second
// pass with the caller's store; 0x800 the encoder's own store: first pass in average-bit-rate
// mode, otherwise only marked for deletion and coded in one pass.
struct twopass_choice {
  int32_t mode;          // 0 one pass, 1 first pass, 2 second pass
  int32_t own_store;     // create the encoder's own store
  int32_t mark_delete;   // mark that store for deletion
  int32_t missing_store; // a caller's store is needed but none was given
};
twopass_choice twopass_choose(uint32_t pass_field, int32_t average_bit_rate, int32_t has_caller_store);
