/*
 * Translates between the file names and display texts of the built-in presets. Both are runs of
 * string table entries addressed by the same index, so an index found in one run selects the entry
 * in the other; preset_shown_name() relies on that.
 */
#include "builtin_presets.h"

#include "dialog_strings.h"

namespace {

int find(const std::string& text, unsigned first) {
  for (int i = 0; i < DLG_BUILTIN_PRESETS; ++i)
    if (dialog_string(first + unsigned(i)) == text) return i;
  return -1;
}

// Guards the string lookups: an index out of range, such as the -1 from find(), gives an empty
// string.
bool valid(int index) { return index >= 0 && index < DLG_BUILTIN_PRESETS; }

}  // namespace

int FindPresetFileIndex(const std::string& text) { return find(text, DLG_STR_PRESET_FILE_FIRST); }
int FindPresetDisplayIndex(const std::string& text) { return find(text, DLG_STR_PRESET_DISPLAY_FIRST); }

std::string preset_file_name(int index) {
  return valid(index) ? dialog_string(DLG_STR_PRESET_FILE_FIRST + unsigned(index)) : std::string();
}
std::string preset_display_text(int index) {
  return valid(index) ? dialog_string(DLG_STR_PRESET_DISPLAY_FIRST + unsigned(index)) : std::string();
}

std::string preset_shown_name(const std::string& name) {
  const int i = FindPresetFileIndex(name);
  return i >= 0 ? preset_display_text(i) : name;
}
