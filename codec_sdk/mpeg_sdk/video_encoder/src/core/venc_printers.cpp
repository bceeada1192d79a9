#include "venc_printers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "encoder.h"
#include "win32/profile.h"
#include "win32/system.h"

namespace {

// Formats into a line of fixed capacity; a longer message is cut, never overrun, and the
// line feed always fits.
template <size_t N>
void emit_line(const char* format, va_list args) {
  char line[N];
  int n = std::vsnprintf(line, N - 1, format, args);
  size_t len = n < 0 ? 0 : (static_cast<size_t>(n) < N - 2 ? static_cast<size_t>(n) : N - 2);
  line[len] = '\n';
  line[len + 1] = '\0';
  OutputDebugStringA(line);
}

}  // namespace

void default_err_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  emit_line<512>(format, args);
  va_end(args);
}

void default_wrn_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  emit_line<512>(format, args);
  va_end(args);
}

void default_inf_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  emit_line<8192>(format, args);
  va_end(args);
}

void default_prg_printf(const char*, ...) {}

void default_dbg_printf(void* encoder, int32_t level, const char* format, ...) {
  const uint32_t trace = GetProfileIntA("MPGVOUT", "Trace", 0);
  if (static_cast<uint32_t>(level) > trace) return;
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  venc_encoder_info_printer(encoder)("%s", line);
}

venc_printf venc_encoder_info_printer(void* encoder) {
  if (encoder == nullptr) return default_inf_printf;
  return static_cast<venc_encoder*>(encoder)->inf;
}

void venc_ignore_message(const char*, ...) {}
