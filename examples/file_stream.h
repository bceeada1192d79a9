/* A bufstream that writes into a file through the C library: what an application gives an
   encoder as its output. The encoders write either through request/confirm (they ask for room,
   fill it and confirm what they filled) or through copy_bytes; side messages arrive through
   auxinfo, which this stream answers with 0 (noted, nothing to do). */
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bufstream.h"

typedef struct file_stream {
  bufstream bs; /* first, so the record's address is the stream's */
  FILE* file;
  uint8_t* buffer;
  uint32_t capacity;
  int failed;
} file_stream;

static uint32_t file_stream_available(bufstream* bs) { return ((file_stream*)bs->state)->capacity; }

static uint8_t* file_stream_request(bufstream* bs, uint32_t n) {
  file_stream* s = (file_stream*)bs->state;
  if (n > s->capacity) {
    uint8_t* bigger = (uint8_t*)realloc(s->buffer, n);
    if (!bigger) return NULL;
    s->buffer = bigger;
    s->capacity = n;
  }
  return s->buffer;
}

static uint32_t file_stream_copy(bufstream* bs, uint8_t* data, uint32_t n) {
  file_stream* s = (file_stream*)bs->state;
  if (n && fwrite(data, 1, n, s->file) != n) s->failed = 1;
  return s->failed ? 0 : n;
}

static uint32_t file_stream_confirm(bufstream* bs, uint32_t n) {
  return file_stream_copy(bs, ((file_stream*)bs->state)->buffer, n);
}

static uint32_t file_stream_chunk(bufstream* bs) { return ((file_stream*)bs->state)->capacity; }

static int32_t file_stream_auxinfo(bufstream* bs, uint32_t offs, uint32_t id, void* ptr, uint32_t size) {
  (void)bs, (void)offs, (void)id, (void)ptr, (void)size;
  return 0;
}

static int32_t file_stream_split(bufstream* bs) {
  (void)bs;
  return 0;
}

static void file_stream_done(bufstream* bs, int32_t abort) {
  file_stream* s = (file_stream*)bs->state;
  (void)abort;
  if (s->file && fclose(s->file) != 0) s->failed = 1;
  s->file = NULL;
}

static void file_stream_free(bufstream* bs) {
  file_stream* s = (file_stream*)bs->state;
  file_stream_done(bs, 1);
  free(s->buffer);
  free(s);
}

/* Null when the file cannot be created. Finish with bs->done(bs, 0), read `failed`, then
   bs->free(bs). */
static inline file_stream* file_stream_open(const char* path) {
  file_stream* s = (file_stream*)calloc(1, sizeof(file_stream));
  if (!s) return NULL;
  s->file = fopen(path, "wb");
  s->capacity = 1 << 20;
  s->buffer = (uint8_t*)malloc(s->capacity);
  if (!s->file || !s->buffer) {
    if (s->file) fclose(s->file);
    free(s->buffer);
    free(s);
    return NULL;
  }
  s->bs.bytes_available = file_stream_available;
  s->bs.request = file_stream_request;
  s->bs.confirm = file_stream_confirm;
  s->bs.copy_bytes = file_stream_copy;
  s->bs.chunk_size = file_stream_chunk;
  s->bs.auxinfo = file_stream_auxinfo;
  s->bs.split = file_stream_split;
  s->bs.done = file_stream_done;
  s->bs.free = file_stream_free;
  s->bs.direction = 1;
  s->bs.state = s;
  return s;
}

/* Closes the file and frees the stream; non-zero when a write or the close failed. */
static inline int file_stream_close(file_stream* s) {
  s->bs.done(&s->bs, 0);
  int failed = s->failed;
  s->bs.free(&s->bs);
  return failed;
}
