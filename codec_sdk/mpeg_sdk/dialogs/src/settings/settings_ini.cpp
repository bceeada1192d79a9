/*
 * Loads, saves and compares settings files by walking one field table, whose entries tie a section
 * and key to a place in the combined block or the record. Loading merges the file into copies,
 * fills gaps, sets dependent values, runs the combined check and only then commits, so a refused
 * file leaves the caller's data alone. Comparing reads the stored file back key by key, or
 * rebuilds the defaults for a built-in preset. Load and compare read from a snapshot, while save
 * writes each key separately.
 */
#include "settings_ini.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "bitrate_limits.h"
#include "block_access.h"
#include "defaults.h"
#include "dialog_strings.h"
#include "settings_fields.h"
#include "win32/profile.h"

namespace {

const char* const kSections[] = {"basic", "video", "audio", "multiplex", "advVideo"};

// A value read from the file: present with a number, or absent (missing, empty, no number, or
// one that does not fit 32 bits).
bool read_key(const PrivateProfileSnapshot& file, const char* section, const char* key, int32_t* value) {
  char text[256];
  static const char kAbsent[] = "\x01";
  file.GetString(section, key, kAbsent, text, sizeof(text));
  // GetString returns the default for a missing key, so a default of the single byte 1 tells a
  // missing key from one stored empty.
  if (std::strcmp(text, kAbsent) == 0) return false;
  return parse_int32(text, value);
}

// The file names one of the five sections (without regard to case).
bool has_known_section(const PrivateProfileSnapshot& file) {
  char names[260];
  // A null section and key ask for the list of section names, each ended by a NUL, which the loop
  // steps over.
  const DWORD n = file.GetString(nullptr, nullptr, "", names, sizeof(names));
  if (n < 2) return false;
  for (const char* s = names; s < names + n && *s; s += std::strlen(s) + 1)
    for (const char* known : kSections)
      if (strcasecmp(s, known) == 0) return true;
  return false;
}

// The text passes through "%s" so that a percent sign in a path is not read as a format directive.
void report(dialog_printer print, const std::string& text) {
  if (print) print("%s", text.c_str());
}

void report_unreadable(dialog_printer print, const char* path) {
  report(print, dialog_string(DLG_STR_READ_FAILED) + " " + path + dialog_string(DLG_STR_FULL_STOP));
}

bool flag_allows(const settings_field& f, uint32_t flags) { return f.flag == 0 || (flags & f.flag) != 0; }

// Codes 3 and 6 are 25 and 50 frames per second in the MPEG frame rate table.
bool pal_family(int32_t code) { return code == 3 || code == 6; }

}  // namespace

dialog_printer dialog_error_printer(resource_lookup lookup) {
  return lookup ? reinterpret_cast<dialog_printer>(lookup("err_printf")) : nullptr;
}

void set_preset_name_from_path(mpeg_dialog_params* record, const char* path) {
  std::string name = path;
  const char* slash = std::strrchr(path, '/');
  // The compared part includes the slash, so presets_folder must end in one to match. With "/p/"
  // the path "/p/a.b.ini" gives "a.b", while "/q/a.b.ini" stays whole.
  if (record->presets_folder && *record->presets_folder && slash &&
      std::string(path, size_t(slash - path + 1)) == record->presets_folder) {
    name = slash + 1;
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
  }
  // Clearing the whole field also supplies the NUL behind the name, which the memcpy does not
  // bring.
  std::memset(record->preset_name, 0, sizeof(record->preset_name));
  // A name that does not fit is left empty rather than cut: a cut path names another file.
  if (name.size() < sizeof(record->preset_name)) std::memcpy(record->preset_name, name.data(), name.size());
}

int write_ini_int(const char* section, const char* key, int32_t value, const char* path, resource_lookup lookup) {
  char text[16];
  std::snprintf(text, sizeof(text), "%d", value);
  const BOOL ok = WritePrivateProfileStringA(section, key, text, path);
  if (!ok) {
    if (dialog_printer print = dialog_error_printer(lookup)) {
      // The format comes from the string table, so its placeholders must take an int and then
      // three strings, in the order passed below.
      const std::string format = dialog_string(DLG_STR_WRITE_FAILED);
      char message[1024 + 512];
      std::snprintf(message, sizeof(message), format.c_str(), value, key, section, path);
      print("%s", message);
    }
  }
  return ok;
}

int save_settings_ini(resource_lookup lookup, const sibling_libraries&, const mpeg_dialog_params* record,
                      const mpeg_all_settings* b, const char* path) {
  if (!record || !b || !path) return 2;
  const auto& fields = settings_fields();
  for (size_t i = 0; i < settings_ini_key_count(); ++i) {
    const settings_field& f = fields[i];
    if (!flag_allows(f, record->flags)) continue;
    // Stops at the first failure without undoing the keys already written.
    if (!write_ini_int(f.section, f.key, read_field(f, b, record), path, lookup)) return 2;
  }
  return 0;
}

int load_settings_ini(resource_lookup lookup, const sibling_libraries& libs, mpeg_dialog_params* record,
                      mpeg_all_settings* b, const char* path, int set_name) {
  dialog_printer print = dialog_error_printer(lookup);
  if (!record || !b || !path) return 2;
  // The file is read once; every key is then read from that copy.
  const PrivateProfileSnapshot file(path);
  if (!has_known_section(file)) {
    report_unreadable(print, path);
    return 2;
  }
  mpeg_all_settings w = *b;
  mpeg_dialog_params r = *record;
  const uint32_t flags = record->flags;
  // A file without a usable version key counts as version 1 and gets the conversions below.
  int32_t version = 1;
  int counted = 0;
  const auto& fields = settings_fields();
  for (size_t i = 0; i < settings_ini_key_count(); ++i) {
    const settings_field& f = fields[i];
    if (!flag_allows(f, flags)) continue;
    int32_t value = 0;
    const bool present = read_key(file, f.section, f.key, &value);
    if (f.kind == FIELD_VERSION) {
      if (present) version = value;
      continue;
    }
    if (f.role == ROLE_MATRIX) {
      // A missing or negative element switches its matrix off; the others still load.
      if (!present || value < 0) {
        // A switch key later in the table would write its own value over this 0, so the table's
        // order matters here.
        set_block_i32(&w, f.switch_offset, 0);
        continue;
      }
      write_field(f, &w, &r, value);
      ++counted;
      continue;
    }
    if (present) {
      write_field(f, &w, &r, value);
      // An uncounted key is still loaded, but alone it does not prove that the file holds
      // settings.
      if (f.role != ROLE_UNCOUNTED) ++counted;
    } else if (f.role == ROLE_MATRIX_SWITCH) {
      set_block_i32(&w, f.offset, 0);
    } else if (f.kind == FIELD_F64) {
      // The block's own number stays but loses its fraction, as 4000.75 becomes 4000, so it is
      // whole as if read from a file.
      copy_in(&w, f.offset, std::trunc(copy_out<double>(&w, f.offset)));
    } else if (f.role == ROLE_RATE_CONTROL) {
      // Passes the current value through write_field as if the file had held it.
      write_field(f, &w, &r, block_i32(&w, f.offset));
    }
  }
  if (counted == 0) {
    report_unreadable(print, path);
    return 2;
  }
  mpeg_v_settings& v = w.video;
  // These tests look at the merged block, so a value the file did not name is converted too.
  if (version < 2) {
    if (mux_type(&w) == 6) set_block_i32(&w, DLG_MUX(programStreamType), 7);
    if (v.pad_frame_percentage == 90) v.pad_frame_percentage = 0;
  }
  const int32_t pal = pal_family(v.frame_rate_code) ? 1 : 0;
  // Without the flag a size already in the block is kept, and only a zero is replaced by the
  // default for the type.
  if (!(flags & MPGDLG_FRAME_SIZE)) {
    if (v.horizontal_size == 0) SetDefaultHorzSize(&w, flags, v.mpeg_type, pal);
    if (v.vertical_size == 0) SetDefaultVertSize(&w, flags, v.mpeg_type, pal);
  }
  if (!(flags & MPGDLG_SAMPLE_RATE) && w.audio_sample_rate == 0) w.audio_sample_rate = default_sample_rate(v.mpeg_type);
  if (v.frame_rate_code >= 1 && v.frame_rate_code <= 8) v.frame_rate = frame_rate_of_code(v.frame_rate_code);
  // Flags that depend on the type are set over whatever the file held.
  if (v.mpeg_type == 1) v.constrained_parameters_flag = 1;
  if (v.mpeg_type == 13 || v.mpeg_type == 15) v.constrained_parameters_flag = v.bit_rate_mode == 1 ? 1 : 0;
  if (v.mpeg_type == 0 || v.mpeg_type == 2) v.relaxed_standards = 1;
  // Runs after frame size and frame rate are settled, so it works from their final values.
  if (v.auto_vector_lengths != 0) ComputeAutoVectors(&w);
  // Code 5 is 30 frames per second: 720 x 576 at code 3 passes, while code 6 or a width of 1280 is
  // refused.
  if ((flags & MPGDLG_SD_ONLY) && (v.frame_rate_code > 5 || v.horizontal_size > 720 || v.vertical_size > 576)) {
    report(print, dialog_string(DLG_STR_SD_LIMITS));
    return 2;
  }
  // Results up to 0x1FFFF, even non-zero ones, let the load succeed; without a bound checker the
  // step is skipped.
  if (libs.check_all() && libs.check_all()(lookup, &w, 1, 0) > 0x1FFFF) return 2;
  *b = w;
  // Only two_pass is carried back from the record copy; any other change made to r is dropped.
  record->two_pass = r.two_pass;
  if (set_name) set_preset_name_from_path(record, path);
  return 0;
}

int compare_settings_ini(const sibling_libraries& libs, const mpeg_dialog_params* record, const mpeg_all_settings* b) {
  if (!record || !b) return 1;
  const uint32_t flags = record->flags;
  const std::string name(record->preset_name, strnlen(record->preset_name, sizeof(record->preset_name)));
  const std::string internal = dialog_string(DLG_STR_INTERNAL) + " ";
  if (name.compare(0, internal.size(), internal) == 0) {
    // A built-in preset: the type's defaults, with what the preset does not fix taken over.
    mpeg_all_settings fresh;
    // The memcmp below also covers padding, so the block must not start with leftover stack
    // contents.
    std::memset(&fresh, 0, sizeof(fresh));
    if (!(flags & MPGDLG_FRAME_SIZE)) {
      fresh.video.horizontal_size = b->video.horizontal_size;
      fresh.video.vertical_size = b->video.vertical_size;
    }
    if (!(flags & MPGDLG_SAMPLE_RATE)) fresh.audio_sample_rate = b->audio_sample_rate;
    // InitSettingsForType takes a writable record, so it gets a copy and the caller's stays
    // unchanged.
    mpeg_dialog_params scratch = *record;
    InitSettingsForType(libs, &scratch, &fresh, b->video.mpeg_type, pal_family(b->video.frame_rate_code) ? 1 : 0);
    return std::memcmp(&fresh, b, sizeof(fresh)) == 0 ? 0 : 1;
  }
  std::string path;
  // Reverses set_preset_name_from_path: a name with a slash is a whole path, a bare one gets the
  // folder before it and the extension behind it.
  if (name.find('/') != std::string::npos) {
    path = name;
  } else {
    if (!record->presets_folder || !*record->presets_folder) return 1;
    path = std::string(record->presets_folder) + name + dialog_string(DLG_STR_INI_EXTENSION);
  }
  const PrivateProfileSnapshot file(path.c_str());
  if (!has_known_section(file)) return 1;
  const auto& fields = settings_fields();
  for (size_t i = 0; i < settings_ini_key_count(); ++i) {
    const settings_field& f = fields[i];
    if (f.kind == FIELD_VERSION || !flag_allows(f, flags)) continue;
    // Leftover elements of a matrix that is switched off do not count as a change.
    if (f.role == ROLE_MATRIX && block_i32(b, f.switch_offset) == 0) continue;
    int32_t value = 0;
    if (!read_key(file, f.section, f.key, &value)) continue;  // a missing key compares equal
    // A bit rate compares as the whole number a save writes: a file cannot hold the fraction.
    const bool same = read_field(f, b, record) == value;
    // The first difference decides, so the meaning of 2 rests on the table keeping the
    // after_motion fields behind all others.
    if (!same) return f.after_motion ? 2 : 1;
  }
  return 0;
}
