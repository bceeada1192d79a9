// Buffered file reader (optionally delivering 16-bit words byte-swapped) and buffered file
// writer (with numbered split parts). One state record serves both directions.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "bufstream.h"
#include "file_stream_state.h"

namespace {

using state_t = bufstream_file_state;

inline state_t* state_of(bufstream* bs) { return static_cast<state_t*>(bs->state); }

inline void put_u64(void* ptr, uint64_t v) { std::memcpy(ptr, &v, sizeof v); }

// ---- reader ---------------------------------------------------------------------------------

// One read from the file into dst. In byte-swapped mode a held carry byte goes first, the rest
// is exchanged in pairs, and a read that filled exactly the odd count asked for borrows the
// next byte of the file so that its last pair is complete (the displaced byte is held back).
uint32_t read_from_file(state_t* st, uint8_t* dst, uint32_t n) {
  if (!st->file || n == 0) return 0;
  if (!st->byte_swap) return static_cast<uint32_t>(std::fread(dst, 1, n, st->file));
  uint32_t placed = 0;
  if (st->carry_flag) {
    dst[0] = st->carry_byte;
    st->carry_flag = 0;
    placed = 1;
  }
  const uint32_t want = n - placed;
  if (want == 0) return placed;
  uint8_t* p = dst + placed;
  const auto got = static_cast<uint32_t>(std::fread(p, 1, want, st->file));
  for (uint32_t i = 0; i + 1 < got; i += 2) std::swap(p[i], p[i + 1]);
  if (got == want && (want & 1)) {
    const int c = std::fgetc(st->file);
    if (c != EOF) {
      st->carry_byte = p[got - 1];
      st->carry_flag = 1;
      p[got - 1] = static_cast<uint8_t>(c);
    }
  }
  return placed + got;
}

uint32_t reader_bytes_available(bufstream* bs) {
  const state_t* st = state_of(bs);
  return st->length - st->position;
}

uint8_t* reader_request(bufstream* bs, uint32_t n) {
  state_t* st = state_of(bs);
  if (static_cast<uint64_t>(st->position) + n <= st->length) return st->buffer + st->position;
  if (st->position == st->length) st->position = st->length = 0;
  if (static_cast<uint64_t>(st->position) + n > st->buffer_size) {
    std::memmove(st->buffer, st->buffer + st->position, st->length - st->position);
    st->length -= st->position;
    st->position = 0;
  }
  st->length += read_from_file(st, st->buffer + st->length, st->buffer_size - st->length);
  return static_cast<uint64_t>(st->position) + n <= st->length ? st->buffer + st->position : nullptr;
}

uint32_t reader_confirm(bufstream* bs, uint32_t n) {
  state_t* st = state_of(bs);
  if (n > st->length - st->position) n = st->length - st->position;  // never past the data
  st->position += n;
  st->byte_count += n;
  return n;
}

uint32_t reader_copy_bytes(bufstream* bs, uint8_t* dst, uint32_t n) {
  state_t* st = state_of(bs);
  if (!dst || n == 0) return 0;
  const uint32_t buffered = st->length - st->position;
  if (buffered >= n) {
    std::memcpy(dst, st->buffer + st->position, n);
    st->position += n;
    st->byte_count += n;
    return n;
  }
  // What is buffered goes first, the rest comes straight from the file.
  std::memcpy(dst, st->buffer + st->position, buffered);
  st->position = st->length = 0;
  const uint32_t got = buffered + read_from_file(st, dst + buffered, n - buffered);
  st->byte_count += got;
  return got;
}

uint32_t file_chunk_size(bufstream* bs) { return state_of(bs)->chunk_size; }

int32_t bufstream_read_auxinfo(bufstream* bs, uint32_t, uint32_t id, void* ptr, uint32_t size) {
  state_t* st = state_of(bs);
  switch (id) {
    case BS_AUX_BYTE_COUNT:
      if (ptr && size == 8) put_u64(ptr, st->byte_count);
      break;
    case BS_AUX_FILE_SIZE:
      if (ptr && size == 8) put_u64(ptr, st->file_size);
      break;
    case BS_AUX_BYTE_SWAP:
      st->byte_swap = 1;
      break;
    default:
      break;
  }
  return 0;
}

void reader_done(bufstream* bs, int32_t) {
  state_t* st = state_of(bs);
  if (!st) return;
  if (st->file) std::fclose(st->file);
  std::free(st->buffer);
  std::free(st);
  bs->state = nullptr;
}

// ---- writer ---------------------------------------------------------------------------------

// Writes the waiting bytes. On a short write the unwritten ones stay waiting.
bool write_buffer(state_t* st) {
  if (st->position == 0) return true;
  if (!st->file) return false;
  const size_t written = std::fwrite(st->buffer, 1, st->position, st->file);
  if (written < st->position) {
    std::memmove(st->buffer, st->buffer + written, st->position - written);
    st->position -= static_cast<uint32_t>(written);
    return false;
  }
  st->position = 0;
  return true;
}

// Writes the waiting bytes and closes the current file; every failure is reported.
// Returns false when bytes were lost.
bool finish_file(state_t* st) {
  bool ok = true;
  if (!write_buffer(st)) {
    if (st->err) st->err("BUFSTRM:Unable to write %u bytes to %s", st->position, st->file_name);
    ok = false;
  }
  st->position = 0;
  if (st->file) {
    if (std::fclose(st->file) != 0) {
      if (ok && st->err) st->err("BUFSTRM:Unable to complete writing %s", st->file_name);
      ok = false;
    }
    st->file = nullptr;
  }
  return ok;
}

uint32_t writer_bytes_available(bufstream* bs) {
  const state_t* st = state_of(bs);
  return st->buffer_size - st->position;
}

uint8_t* writer_request(bufstream* bs, uint32_t n) {
  state_t* st = state_of(bs);
  if (n > st->buffer_size || !st->file) return nullptr;
  if (static_cast<uint64_t>(st->position) + n <= st->buffer_size) return st->buffer + st->position;
  if (!write_buffer(st)) return nullptr;
  return st->buffer;
}

uint32_t writer_confirm(bufstream* bs, uint32_t n) {
  state_t* st = state_of(bs);
  if (n > st->buffer_size - st->position) n = st->buffer_size - st->position;  // never past the buffer
  st->position += n;
  st->byte_count += n;
  return n;
}

uint32_t writer_copy_bytes(bufstream* bs, uint8_t* src, uint32_t n) {
  state_t* st = state_of(bs);
  if (!st->file) return 0;
  // Buffered bytes go first; on a short write the unwritten ones stay buffered (a later
  // request, split or done retries them) and nothing of the source is written.
  if (!write_buffer(st)) {
    if (st->err) st->err("BUFSTRM:Unable to write %u bytes to %s", st->position, st->file_name);
    return 0;
  }
  if (!src || n == 0) return 0;
  const size_t written = std::fwrite(src, 1, n, st->file);
  st->byte_count += written;
  return written == n ? n : 0;
}

// Name of the next part: base name + (part counter + 1), at least three digits + extension.
// At the first split the base name and extension are derived from the file name; they are
// stored by the caller once the name is known to fit.
bool next_part_name(const state_t* st, char (&base)[BS_FILE_NAME_SIZE], char (&ext)[BS_EXTENSION_SIZE],
                    char (&name)[BS_FILE_NAME_SIZE]) {
  if (st->base_name[0] == '\0') {
    // The extension starts at the last '.' of the file's own name, never in a folder name.
    const char* own = st->file_name;
    for (const char* p = st->file_name; *p; ++p)
      if (*p == '/' || *p == '\\') own = p + 1;
    const char* dot = std::strrchr(own, '.');
    const size_t base_len = dot ? static_cast<size_t>(dot - st->file_name) : std::strlen(st->file_name);
    const char* ext_src = dot ? dot : "";
    if (std::strlen(ext_src) >= sizeof ext) return false;
    std::memcpy(base, st->file_name, base_len);
    base[base_len] = '\0';
    std::strcpy(ext, ext_src);
  } else {
    std::strcpy(base, st->base_name);
    std::strcpy(ext, st->extension);
  }
  const int64_t next = static_cast<int64_t>(st->part_counter) + 1;
  if (next > INT32_MAX) return false;
  const int len = std::snprintf(name, sizeof name, "%s%03d%s", base, static_cast<int>(next), ext);
  return len >= 0 && static_cast<size_t>(len) < sizeof name;
}

int32_t bufstream_file_split(bufstream* bs) {
  state_t* st = state_of(bs);
  if (!st) return -1;
  char base[BS_FILE_NAME_SIZE], ext[BS_EXTENSION_SIZE], name[BS_FILE_NAME_SIZE];
  if (!next_part_name(st, base, ext, name)) {
    // Nothing is closed: the stream goes on writing into the current part.
    if (st->err) st->err("BUFSTRM:The name of the next part of %s is too long", st->file_name);
    return -1;
  }
  const bool kept = finish_file(st);
  if (st->base_name[0] == '\0') {
    std::strcpy(st->base_name, base);
    std::strcpy(st->extension, ext);
  }
  std::strcpy(st->file_name, name);
  st->file = std::fopen(st->file_name, "wb");
  if (!st->file) {
    if (st->err) st->err("BUFSTRM:Unable to open file for writing");
    return -1;
  }
  st->part_counter += 1;
  st->byte_count = 0;
  bufstream_nav_new_part(st);
  return kept ? 0 : -1;
}

int32_t bufstream_file_auxinfo(bufstream* bs, uint32_t offs, uint32_t id, void* ptr, uint32_t size) {
  state_t* st = state_of(bs);
  switch (id) {
    case BS_AUX_BYTE_COUNT:
      if (ptr && size == 8) put_u64(ptr, st->byte_count);
      return 0;
    case BS_AUX_FLUSH:
      // Only the C library's buffer: bytes in the stream's own buffer stay there.
      if (st->file && std::fflush(st->file) != 0) {
        if (st->err) st->err("BUFSTRM:Unable to flush %s", st->file_name);
        return -1;
      }
      return 0;
    case BS_AUX_SPLIT:
      if (bs->split) bs->split(bs);
      return 0;
    case BS_AUX_PART_COUNT:
      if (ptr && size == 4) std::memcpy(ptr, &st->part_counter, 4);
      return 0;
    case BS_AUX_FILE_NAME: {
      const size_t len = std::strlen(st->file_name);
      if (!ptr || size <= len) return -1;
      std::memcpy(ptr, st->file_name, len + 1);
      return 0;
    }
    default:
      if (bufstream_nav_id(id)) return bufstream_nav_auxinfo(st, offs, id, ptr, size);
      return 0;
  }
}

void bufstream_file_done(bufstream* bs, int32_t) {
  state_t* st = state_of(bs);
  if (!st) return;
  finish_file(st);
  bufstream_nav_done(st);
  std::free(st->buffer);
  std::free(st);
  bs->state = nullptr;
}

void install_reader(bufstream* bs) {
  bs->bytes_available = reader_bytes_available;
  bs->request = reader_request;
  bs->confirm = reader_confirm;
  bs->copy_bytes = reader_copy_bytes;
  bs->chunk_size = file_chunk_size;
  bs->auxinfo = bufstream_read_auxinfo;
  bs->split = nullptr;
  bs->done = reader_done;
  bs->free = bufstream_free_common;
  bs->aux_context = nullptr;
  bs->reserved0 = 0;
  bs->direction = 0;
  bs->reserved1 = 0;
}

void install_writer(bufstream* bs) {
  bs->bytes_available = writer_bytes_available;
  bs->request = writer_request;
  bs->confirm = writer_confirm;
  bs->copy_bytes = writer_copy_bytes;
  bs->chunk_size = file_chunk_size;
  bs->auxinfo = bufstream_file_auxinfo;
  bs->split = bufstream_file_split;
  bs->done = bufstream_file_done;
  bs->free = bufstream_free_common;
  bs->aux_context = nullptr;
  bs->reserved0 = 0;
  bs->direction = 1;
  bs->reserved1 = 0;
}

state_t* new_state(bufstream_printer err) {
  auto* st = static_cast<state_t*>(std::calloc(1, sizeof(state_t)));
  if (!st && err) err("BUFSTRM:Unable to allocate %d bytes for bufstream object", static_cast<int>(sizeof(state_t)));
  return st;
}

using init_fn = int32_t (*)(bufstream*, const char*, uint32_t, bufstream_printer);

bufstream* open_with(init_fn init, const char* name, uint32_t buffer_size, bufstream_printer err) {
  auto* bs = static_cast<bufstream*>(std::calloc(1, sizeof(bufstream)));
  if (!bs) {
    if (err) err("BUFSTRM:Unable to allocate %d bytes for bufstream object", static_cast<int>(sizeof(bufstream)));
    return nullptr;
  }
  if (init(bs, name, buffer_size, err) != 0) {
    std::free(bs);
    return nullptr;
  }
  return bs;
}

}  // namespace

extern "C" {

int32_t init_bufstream_read_file(bufstream* bs, const char* name, uint32_t buffer_size, bufstream_printer err) {
  if (!bs) return -1;
  state_t* st = new_state(err);
  if (!st) return -1;
  st->file = name ? std::fopen(name, "rb") : nullptr;
  if (!st->file) {
    std::free(st);
    if (err) err("BUFSTRM:Unable to open file for reading.");
    return -1;
  }
  struct stat info;
  if (::stat(name, &info) != 0) {
    std::fclose(st->file);
    std::free(st);
    if (err) err("BUFSTRM:Unable to get the size of the file.");
    return -1;
  }
  st->buffer = static_cast<uint8_t*>(std::malloc(buffer_size ? buffer_size : 1));
  if (!st->buffer) {
    std::fclose(st->file);
    std::free(st);
    if (err) err("BUFSTRM:Unable to allocate %d bytes for the bufstream buffer.", static_cast<int>(buffer_size));
    return -1;
  }
  st->file_size = static_cast<uint64_t>(info.st_size);
  st->buffer_size = st->chunk_size = buffer_size;
  st->err = err;
  install_reader(bs);
  bs->state = st;
  return 0;
}

bufstream* open_bufstream_read_file(const char* name, uint32_t buffer_size, bufstream_printer err) {
  return open_with(init_bufstream_read_file, name, buffer_size, err);
}

int32_t init_bufstream_write_file(bufstream* bs, const char* name, uint32_t buffer_size, bufstream_printer err) {
  if (!bs) return -1;
  state_t* st = new_state(err);
  if (!st) return -1;
  if (!name || std::strlen(name) >= sizeof st->file_name) {
    // Refused before anything is created: the name would not fit the state.
    std::free(st);
    if (err) err("BUFSTRM:File name too long (at most %d characters)", static_cast<int>(sizeof st->file_name) - 1);
    return -1;
  }
  st->file = std::fopen(name, "wb");
  if (!st->file) {
    std::free(st);
    if (err) err("BUFSTRM:Unable to open file for writing");
    return -1;
  }
  std::strcpy(st->file_name, name);
  st->err = err;
  bs->state = st;
  return init_bufstream_write_buffers(bs, buffer_size);
}

int32_t init_bufstream_write_buffers(bufstream* bs, uint32_t buffer_size) {
  if (!bs || !bs->state) return -1;
  state_t* st = state_of(bs);
  st->buffer = static_cast<uint8_t*>(std::malloc(buffer_size ? buffer_size : 1));
  if (!st->buffer) {
    if (st->file) std::fclose(st->file);
    std::free(st);
    bs->state = nullptr;
    return -1;
  }
  st->buffer_size = st->chunk_size = buffer_size;
  st->position = st->length = 0;
  st->byte_count = st->file_size = 0;
  st->part_counter = 0;
  st->carry_byte = st->carry_flag = st->byte_swap = 0;
  st->base_name[0] = '\0';
  st->extension[0] = '\0';
  st->nav = nullptr;
  st->nav_pass_off = 0;
  install_writer(bs);
  return 0;
}

bufstream* open_bufstream_write_file(const char* name, uint32_t buffer_size, bufstream_printer err) {
  return open_with(init_bufstream_write_file, name, buffer_size, err);
}

}  // extern "C"
