/* What every example program needs around the toolkit's calls: the message printers and the
   service lookups it hands to the libraries, its command line and its file names. */
#pragma once

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Messages of the libraries: errors and warnings go to the standard error stream, one line
   each; information and progress lines are dropped. */
static inline void example_vprint(const char* prefix, const char* format, va_list args) {
  fputs(prefix, stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
}

static inline void example_print_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  example_vprint("error: ", format, args);
  va_end(args);
}

/* Warnings that come again and again (a multiplexer's buffer model may warn at many packs) are
   shown three times for each message code (the text before the first ':'); a line says when
   the rest of them is not shown. */
static inline void example_print_warning(const char* format, ...) {
  static char codes[16][16];
  static int counts[16];
  char code[16] = "";
  const char* colon = strchr(format, ':');
  if (colon && colon - format < (int)sizeof code) memcpy(code, format, (size_t)(colon - format)), code[colon - format] = 0;
  int slot = 0;
  while (slot < 16 && counts[slot] > 0 && strcmp(codes[slot], code) != 0) ++slot;
  if (slot < 16 && code[0]) {
    memcpy(codes[slot], code, sizeof code);
    if (++counts[slot] > 3) {
      if (counts[slot] == 4) fprintf(stderr, "warning: %s again (not shown from here on)\n", code);
      return;
    }
  }
  va_list args;
  va_start(args, format);
  example_vprint("warning: ", format, args);
  va_end(args);
}

static inline void example_print_nothing(const char* format, ...) { (void)format; }

/* The resource_lookup the codec libraries' New functions take: the printers above; memory from
   the C library (the libraries' own default when "malloc" and "free" are not answered). */
static inline void* example_lookup(const char* name) {
  if (strcmp(name, "err_printf") == 0) return (void*)&example_print_error;
  if (strcmp(name, "wrn_printf") == 0) return (void*)&example_print_warning;
  if (strcmp(name, "inf_printf") == 0 || strcmp(name, "prg_printf") == 0) return (void*)&example_print_nothing;
  return NULL;
}

/* The MP4 demultiplexer's lookup form: every service receives the caller's context first. */
static inline void example_print_error_ex(void* context, const char* format, ...) {
  va_list args;
  (void)context;
  va_start(args, format);
  example_vprint("error: ", format, args);
  va_end(args);
}

static inline void* example_lookup_ex(void* context, const char* name) {
  (void)context;
  return strcmp(name, "err_printf_ex") == 0 ? (void*)&example_print_error_ex : NULL;
}

/* "<program> <folder> [--small]": the folder, and whether the small form was asked for (-1 for a
   command line of another shape, after the usage line). */
static inline int example_arguments(int argc, char** argv, const char* program) {
  if (argc == 2) return 0;
  if (argc == 3 && strcmp(argv[2], "--small") == 0) return 1;
  fprintf(stderr, "usage: %s <folder> [--small]\n", program);
  return -1;
}

/* The folder's file `name` (the folder must exist). */
static inline void example_path(char* out, size_t size, const char* folder, const char* name) {
  snprintf(out, size, "%s/%s", folder, name);
}

static inline long long example_file_size(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return -1;
  fseek(f, 0, SEEK_END);
  long long size = ftell(f);
  fclose(f);
  return size;
}
