// The stream-buffer record through which every codec library passes compressed bytes,
// and its implementations: the fifo over a ring, the null stream, the buffered file reader
// and writer (with numbered split parts) and the seekable output layer.
#pragma once

#ifdef __cplusplus
#include <cstdint>
#else  // the header serves C callers too
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct bufstream bufstream;

// Printf-style message printer (a library's "err_printf"); may be null where allowed.
typedef void (*bufstream_printer)(const char* format, ...);

// Nine call slots, each taking the record first, then the aux-context pointer, three
// 32-bit words and the implementation's private state. A slot may be null.
struct bufstream {
  uint32_t (*bytes_available)(bufstream* bs);
  uint8_t* (*request)(bufstream* bs, uint32_t n);
  uint32_t (*confirm)(bufstream* bs, uint32_t n);
  uint32_t (*copy_bytes)(bufstream* bs, uint8_t* ptr, uint32_t n);
  uint32_t (*chunk_size)(bufstream* bs);
  int32_t (*auxinfo)(bufstream* bs, uint32_t offs, uint32_t id, void* ptr, uint32_t size);
  int32_t (*split)(bufstream* bs);
  void (*done)(bufstream* bs, int32_t abort);
  void (*free)(bufstream* bs);
  void* aux_context;   // a consumer's context for its own auxinfo handler; null otherwise
  uint32_t reserved0;  // always 0
  uint32_t direction;  // 1: written into; 0: read from
  uint32_t reserved1;  // always 0
  void* state;         // private state; null once done has run
};

// Common free slot: runs done(bs, 0) while the state is still set, then frees the record.
void bufstream_free_common(bufstream* bs);
// done, then free, then clears *bs. Not for a fifo (whose free slot is null).
void close_bufstream(bufstream** bs, int32_t abort);

// ---- fifo over a ring ----------------------------------------------------------------
typedef struct fifo_ring {
  uint8_t* buffer;
  uint32_t allocated;
  uint32_t element_size;
  uint32_t margin;         // m = chunk - 1
  uint32_t read_index;     // r
  uint32_t write_index;    // w
  uint32_t end_index;      // e = capacity + m
  uint32_t pending_write;  // pw
  uint32_t pending_length; // elements of room the last write request handed out; a write
                           // confirm commits at most that many (0 after a failed request)
} fifo_ring;

// Null when capacity < chunk, when the byte count does not fit 32 bits or memory is short.
fifo_ring* fifo_ring_new(uint32_t capacity, uint32_t chunk, uint32_t element_size);
void fifo_ring_free(fifo_ring* ring);
uint32_t fifo_ring_stored(const fifo_ring* ring);
uint32_t fifo_ring_free_space(const fifo_ring* ring);
uint8_t* fifo_ring_read_request(fifo_ring* ring, uint32_t n);
uint32_t fifo_ring_read_confirm(fifo_ring* ring, uint32_t n);
uint8_t* fifo_ring_write_request(fifo_ring* ring, uint32_t n);
uint32_t fifo_ring_write_confirm(fifo_ring* ring, uint32_t n);
uint32_t fifo_ring_write_copy(fifo_ring* ring, const uint8_t* src, uint32_t n);

// Write end first, read end second; both state words point at the block.
typedef struct fifo_bufstream {
  bufstream write_end;
  bufstream read_end;
  fifo_ring* ring;
} fifo_bufstream;

// Null when memory is short or capacity < chunk. chunk_size() of both ends is chunk - 1.
fifo_bufstream* open_bufstream_fifo(uint32_t capacity, uint32_t chunk);
void close_bufstream_fifo(fifo_bufstream* fifo);

// ---- null stream ---------------------------------------------------------------------
bufstream* open_bufstream_null(bufstream_printer err);
int32_t init_bufstream_null(bufstream* bs, bufstream_printer err);

// ---- file streams --------------------------------------------------------------------
bufstream* open_bufstream_read_file(const char* name, uint32_t buffer_size, bufstream_printer err);
int32_t init_bufstream_read_file(bufstream* bs, const char* name, uint32_t buffer_size, bufstream_printer err);
bufstream* open_bufstream_write_file(const char* name, uint32_t buffer_size, bufstream_printer err);
int32_t init_bufstream_write_file(bufstream* bs, const char* name, uint32_t buffer_size, bufstream_printer err);
int32_t init_bufstream_write_buffers(bufstream* bs, uint32_t buffer_size);

// auxinfo identifiers answered by the file streams.
enum {
  BS_AUX_BYTE_COUNT = 0xF0010,   // 8-byte count of bytes consumed / written into the part
  BS_AUX_FLUSH = 0xF0020,        // writer: flush the C library's buffer
  BS_AUX_SPLIT = 0xF0040,        // writer: start the next numbered part
  BS_AUX_PART_COUNT = 0xF00001,  // writer: 4-byte part counter
  BS_AUX_FILE_NAME = 0xF00002,   // writer: copy the current file name
  BS_AUX_BYTE_SWAP = 0xF00004,   // reader: deliver 16-bit words byte-swapped from now on
  BS_AUX_FILE_SIZE = 0xF00008    // reader: 8-byte file size at opening
};

// Room for names in the file streams' state, terminator included: a file name holds at most
// 2047 characters and the extension of numbered parts at most 1023. Longer names are refused.
enum { BS_FILE_NAME_SIZE = 2048, BS_EXTENSION_SIZE = 1024 };

// Navigation identifiers a program-stream multiplexer sends to the file writer. After
// BS_AUX_NAV_ENABLE the writer keeps a table of VOBUs (navigation pack sector in its part file,
// duration, flags), cell starts and audio / sub-picture sync values; `done` reopens every part
// and fills the search and sync entries of each navigation pack in place. BS_AUX_NAV_ABORT
// switches the pass off. Table creation (0xE0101, 0xE0201) answers the new table's index or -1.
enum {
  BS_AUX_NAV_HIGHLIGHT = 0xE0020,
  BS_AUX_NAV_CELL_START = 0xE0080,
  BS_AUX_NAV_AUDIO_TABLE = 0xE0101,
  BS_AUX_NAV_AUDIO_SYNC = 0xE0102,
  BS_AUX_NAV_SUBPIC_TABLE = 0xE0201,
  BS_AUX_NAV_SUBPIC_SYNC = 0xE0202,
  BS_AUX_NAV_SYNC_LIMIT = 0xE0203,
  BS_AUX_NAV_ENABLE = 0xF1000,
  BS_AUX_NAV_VOBU = 0xF2000,
  BS_AUX_NAV_END_TIME = 0xF4000,
  BS_AUX_NAV_ABORT = 0xF8000
};

// Capacities of the navigation tables.
enum { BS_NAV_MAX_VOBUS = 50400, BS_NAV_MAX_CELLS = 999, BS_NAV_AUDIO_TABLES = 8, BS_NAV_SUBPIC_TABLES = 32 };

// ---- seekable output layer -----------------------------------------------------------
// A late patch: bytes to write at a file position once the file is complete.
// The layer copies the bytes before the call returns. The size given with BS_AUX_PATCH is
// sizeof(mux_patch) of this declaration (24 bytes at native pointer width).
typedef struct mux_patch {
  uint64_t position;
  uint8_t* data;
  uint32_t length;
} mux_patch;

enum {
  BS_AUX_PATCH = 0xC0011,   // ptr: mux_patch, size: sizeof(mux_patch)
  BS_AUX_HEADER = 0xC0020   // ptr: 72-byte header block {R0, R1, R2}, size 72
};

// The header block: three regions. The file is written as R0 (from 0), R2 (from R0.length),
// R1 (from R1.position to the end); when the layer is done the file holds R0, R1, R2.
typedef struct bseek_region {
  uint64_t position;
  uint64_t length;
  uint8_t unused[8];
} bseek_region;

typedef struct bseek_header_block {
  bseek_region region[3];
} bseek_header_block;

enum { BS_HEADER_BLOCK_SIZE = 72 };
#ifdef __cplusplus
static_assert(sizeof(bseek_region) == 24, "bseek_region is 24 bytes");
static_assert(sizeof(bseek_header_block) == BS_HEADER_BLOCK_SIZE, "the header block is 72 bytes");
#endif

// The layer over a file writer: asks the main stream for its file name (BS_AUX_FILE_NAME) and,
// when done, reopens that file to apply the patches and the header move. The owner finishes
// and frees the main stream before the layer. Patch and move failures go to `err`.
bufstream* open_bseek_file_buf(bufstream* main_stream, bufstream_printer err);
int32_t bseek_init_file_buf(bufstream* bs, bufstream* main_stream, bufstream_printer err);
// The same layer without a file name: patches and header blocks have no file to act on and are
// dropped (with a message) when it is done.
bufstream* open_bseek_buf(bufstream* main_stream, bufstream_printer err);
int32_t bseek_init_buf(bufstream* bs, bufstream* main_stream, bufstream_printer err);

#ifdef __cplusplus
}
#endif
