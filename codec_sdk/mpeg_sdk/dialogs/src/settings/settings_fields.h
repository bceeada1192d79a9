// The fields of the combined block that the INI files and the name=value text address: one
// table of keys (section, key, location, kind, flag condition) in the order a save writes them,
// and the 301 names that index into the same fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mpgdlg.h"

enum settings_field_kind : uint8_t {
  FIELD_I32,
  FIELD_S8,       // a signed byte
  FIELD_U8,       // an unsigned byte (the matrix elements)
  FIELD_F64,      // a bit rate: whole numbers in the text
  FIELD_VERSION,  // settingsVersion: no field
  FIELD_TWO_PASS, // the dialog record's two_pass byte
};

// How the INI load treats a key beyond reading it.
enum settings_field_role : uint8_t {
  ROLE_PLAIN,
  ROLE_UNCOUNTED,     // constrParms, closedGOPs: loaded, but they do not make a file valid
  ROLE_RATE_CONTROL,  // 1 or 128, anything else becomes 1
  ROLE_MATRIX_SWITCH, // user_iquant, user_niquant
  ROLE_MATRIX,        // intra_q[n], inter_q[n]
};

struct settings_field {
  const char* section;  // null: addressed by name only, never stored in a file
  const char* key;
  settings_field_kind kind;
  settings_field_role role;
  uint32_t offset;     // into mpeg_all_settings
  uint32_t flag;       // the dialog flag the key needs, 0 for always
  uint32_t switch_offset;  // ROLE_MATRIX: the offset of its switch
  bool after_motion;   // from ignore_frame_interval on: the compare's second group
};

// Every INI key in save order (settingsVersion first), then the names no file stores.
const std::vector<settings_field>& settings_fields();
// The number of keys a file holds (the leading part of settings_fields()).
size_t settings_ini_key_count();

int32_t read_field(const settings_field& f, const mpeg_all_settings* b, const mpeg_dialog_params* record);
// Stores a value with the field's conversion (bytes keep their low 8 bits, bit rates become
// doubles, the rate-control mode 1 or 128 else 1).
void write_field(const settings_field& f, mpeg_all_settings* b, mpeg_dialog_params* record, int32_t value);

// ---- settings by name ---------------------------------------------------------------------
enum { SETTINGS_NAME_COUNT = 301 };
int settings_name_index(const char* name);
const char* settings_name(int index);
// The field's value, -1 for an index outside 0 to 300.
int32_t get_setting_by_index(const mpeg_all_settings* b, int index);
// 0 when stored, 1 for an index outside 0 to 300.
int put_setting_by_index(mpeg_all_settings* b, int index, int32_t value);

typedef void (*settings_line_emitter)(const char* line);
// "name=value" for each name (a list ended by an empty name, or null for all) whose value is 0
// or more; returns the number of lines.
int get_settings_lines(const mpeg_all_settings* b, const char* names, settings_line_emitter emit);
// Stores each "name=value" string of the list (ended by an empty string); returns the number set.
int put_settings_lines(mpeg_all_settings* b, const char* text);
// A decimal 32-bit number after optional blanks and a sign, as "%d" reads it (what follows the
// digits is ignored); false when there are no digits or the number does not fit 32 bits.
bool parse_int32(const char* text, int32_t* value);
