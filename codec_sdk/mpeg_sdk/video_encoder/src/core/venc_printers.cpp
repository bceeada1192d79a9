#include "venc_printers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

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

void venc_ignore_message(const char*, ...) {}
