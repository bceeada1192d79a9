// A stand-in of the MXF multiplexer library for the binding tests: every entry point appends
// "name(args)" to a log the test reads back, and answers with a value of its own so the test
// sees results passed through unchanged. Built once with all twelve names and once without
// mxfMuxFree.
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "win32/types.h"

namespace {
std::string g_log;
int g_instance_tag = 0x5A5A;
void note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void note(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  g_log += line;
  g_log += ";";
}
}  // namespace

ZANDU_EXPORT const char* mxfStubLog() { return g_log.c_str(); }
ZANDU_EXPORT void mxfStubReset() { g_log.clear(); }

ZANDU_EXPORT const char* mxfMuxDefaults(void* settings, int32_t value) {
  note("Defaults(%d)", value);
  auto* words = static_cast<int32_t*>(settings);
  std::memset(words, 0, 108);
  words[0] = 0;
  words[1] = 10;
  words[11] = 32;
  return value == 32 ? "MXF stub HD camera" : "MXF stub default";
}
ZANDU_EXPORT void* mxfMuxNew(void* lookup, void* settings) {
  note("New(%d)", static_cast<int32_t*>(settings)[11]);
  return &g_instance_tag;
}
ZANDU_EXPORT int32_t mxfMuxChkSettings(void* lookup, void* settings, int32_t flags, int32_t reserved) {
  note("ChkSettings(%d,%d,%d)", static_cast<int32_t*>(settings)[11], flags, reserved);
  return 0x777;
}
#define STUB_ADD(name, type, code)                                                           \
  ZANDU_EXPORT int32_t name(void* instance, int32_t zero, type arg) {                        \
    note(#name "(%s,%d,%p)", instance == &g_instance_tag ? "inst" : "other", zero, (const void*)arg); \
    return code;                                                                             \
  }
STUB_ADD(mxfMuxAddOutputFile, const char*, 101)
STUB_ADD(mxfMuxAddOutputFileBS, void*, 102)
STUB_ADD(mxfMuxAddOutputStream, void*, 103)
STUB_ADD(mxfMuxAddInputFile, const char*, 104)
STUB_ADD(mxfMuxAddInputFileBS, void*, 105)
STUB_ADD(mxfMuxAddInputStream, void*, 106)
ZANDU_EXPORT int32_t mxfMux(void* instance) {
  note("mxfMux(%s)", instance == &g_instance_tag ? "inst" : "other");
  return 107;
}
ZANDU_EXPORT int32_t mxfMuxDone(void* instance, int32_t abort) {
  note("mxfMuxDone(%s,%d)", instance == &g_instance_tag ? "inst" : "other", abort);
  return 108;
}
#ifndef MXF_STUB_WITHOUT_FREE
ZANDU_EXPORT void mxfMuxFree(void* instance) { note("mxfMuxFree(%s)", instance == &g_instance_tag ? "inst" : "other"); }
#endif
