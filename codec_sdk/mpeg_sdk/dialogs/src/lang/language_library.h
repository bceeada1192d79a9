// Language libraries: resource-only libraries "mpgdlg" + language code + ".so" beside the
// dialog library that replace its built-in texts and templates while one is in use. A language
// library is taken only when its file version (major and minor) equals the dialog library's.
#pragma once

#include <string>

#include "ui/types.h"
#include "win32/system.h"

// The code of a language identifier ("de", "zh", "zt", …), or null (English and every identifier
// without a library).
const char* language_code(LANGID id);
// The file name: the base, "_" when the base has at most five characters, the code, ".so".
std::string language_file_name(const char* base, const char* code);

// Frees the language library in use, then loads the one for `id` from the dialog library's own
// folder: 0 when it is now the source of every string and template, 2 otherwise (the built-in
// resources stay in use).
int load_language_library(const char* base, LANGID id);
// The same from `folder` (an absolute path).
int load_language_library_from(const std::string& folder, const char* base, LANGID id);
// Returns to the built-in resources and frees the language library.
void free_language_library();
// The language library in use, or null.
HMODULE current_language_library();
// The high 32 bits of a module's registered file version (0 when it has none).
DWORD module_file_version_ms(HINSTANCE instance);
