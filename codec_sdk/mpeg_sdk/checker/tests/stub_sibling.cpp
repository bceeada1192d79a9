// A stand-in for one sibling library of the cross-checker (STUB_SHORT_NAME, STUB_KIND 0 video,
// 1 MPEG audio, 2 PCM, 3 multiplexer). With STUB_WITH_ENTRY it exports that library's checker
// entry, which prints "stub <name>" through the lookup's "err_printf" and passes. When it is
// unloaded it appends its name and a line feed to "unload.log" in its own folder. Plain C
// library calls only, so nothing keeps it loaded.
#include <dlfcn.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "mpgcheck.h"

namespace {

[[maybe_unused]] void report_call(resource_lookup lookup) {
  if (!lookup) return;
  auto print = reinterpret_cast<void (*)(const char*, ...)>(lookup("err_printf"));
  if (print) print("stub %s", STUB_SHORT_NAME);
}

__attribute__((destructor)) void log_unload() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&log_unload), &info) || !info.dli_fname) return;
  char path[4096];
  const char* slash = strrchr(info.dli_fname, '/');
  if (!slash || static_cast<size_t>(slash - info.dli_fname) + 12 >= sizeof(path)) return;
  const size_t folder = static_cast<size_t>(slash - info.dli_fname) + 1;
  memcpy(path, info.dli_fname, folder);
  memcpy(path + folder, "unload.log", 11);
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  char line[64];
  const size_t n = strlen(STUB_SHORT_NAME);
  memcpy(line, STUB_SHORT_NAME, n);
  line[n] = '\n';
  [[maybe_unused]] ssize_t written = write(fd, line, n + 1);
  close(fd);
}

}  // namespace

#if defined(STUB_WITH_ENTRY) && STUB_KIND == 0
ZANDU_EXPORT int32_t mpegOutVideoChkSettings(resource_lookup lookup, const mpeg_v_settings*, uint32_t, int32_t) {
  report_call(lookup);
  return 0;
}
#elif defined(STUB_WITH_ENTRY) && STUB_KIND == 1
ZANDU_EXPORT int32_t mpegOutAudioChkSettings(resource_lookup lookup, const mpeg_a_settings*, int32_t, int32_t, uint32_t,
                                             int32_t) {
  report_call(lookup);
  return 0;
}
#elif defined(STUB_WITH_ENTRY) && STUB_KIND == 2
ZANDU_EXPORT int32_t pcmOutAudioChkSettings(resource_lookup lookup, const pcm_a_settings*, int32_t, int32_t, uint32_t,
                                            int32_t) {
  report_call(lookup);
  return 0;
}
#elif defined(STUB_WITH_ENTRY) && STUB_KIND == 3
ZANDU_EXPORT int32_t mpegOutMuxChkSettings(resource_lookup lookup, const mpeg_m_settings*, uint32_t, void*) {
  report_call(lookup);
  return 0;
}
#else
// Another entry of the library, so the stand-in is a library that merely lacks its checker.
ZANDU_EXPORT int32_t stub_without_checker(void) { return 0; }
#endif
