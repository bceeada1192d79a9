// The 18 built-in presets: each a file name (the INI file in the presets folder, without its
// extension) and a display text, both from the string table.
#pragma once

#include <string>

// Index 0-17 of the first preset whose file name (display text) equals `text` exactly, else -1.
int FindPresetFileIndex(const std::string& text);
int FindPresetDisplayIndex(const std::string& text);
std::string preset_file_name(int index);
std::string preset_display_text(int index);
// How a preset name shows: a built-in file name by its display text, any other name unchanged.
std::string preset_shown_name(const std::string& name);
