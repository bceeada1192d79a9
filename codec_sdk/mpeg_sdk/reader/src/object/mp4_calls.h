// Calls into the MP4 demultiplexer through its bound entries, each made through a pointer of
// the entry's own type (the type-checked call sanitizer refuses a call through another
// function type). The records are the demultiplexer's, passed as the mirrors in reader_state.h.
#pragma once

#include <stdint.h>

struct container_entries;

void* mp4_call_new(const container_entries& fn, void* lookup, void* context, const void* settings);
void mp4_call_free(const container_entries& fn, void* handle);
int32_t mp4_call_open(const container_entries& fn, void* handle, const char* name);
int32_t mp4_call_open_w(const container_entries& fn, void* handle, const char16_t* name);
void mp4_call_close(const container_entries& fn, void* handle);
int32_t mp4_call_file_info(const container_entries& fn, void* handle, void* record);
int32_t mp4_call_stream_info(const container_entries& fn, void* handle, void* record, int32_t stream);
int32_t mp4_call_new_parser(const container_entries& fn, void* handle, const void* settings);
void mp4_call_free_parser(const container_entries& fn, void* handle, int32_t parser);
int32_t mp4_call_add_stream(const container_entries& fn, void* handle, int32_t parser, const void* settings);
int32_t mp4_call_seek(const container_entries& fn, void* handle, void* record);
int32_t mp4_call_sleep_or_wake(const container_entries& fn, void* handle, int32_t parser, bool sleep);
int32_t mp4_call_update_size(const container_entries& fn, void* handle, int32_t parser, uint32_t low, uint32_t high);
int32_t mp4_call_first_split(const container_entries& fn, void* handle, int32_t parser, void* value);
