// One library bound at run time: loaded by absolute path from the reader's own folder, its
// entry points looked up by exported name, and released again when the file is closed.
#pragma once

#include <stdint.h>

#include <string>

enum { SIBLING_PATH_CHARS = 2048 };

struct sibling_library {
  void* module;                          // null when nothing is loaded
  int32_t loaded;                        // 1 while `module` was loaded by this record
  char path[SIBLING_PATH_CHARS];         // the path that was loaded; empty otherwise
  uint32_t last_error;                   // saved when an entry point was missing
  char error_text[SIBLING_PATH_CHARS];   // kept empty
};

sibling_library* sibling_library_clear(sibling_library* lib);
int sibling_library_init(sibling_library* lib);
sibling_library* sibling_library_reset(sibling_library* lib);
// Loads base + "." + (extension or "so"); 1 loaded, 0 failed (a path that would not fit the
// record is refused).
int sibling_library_load(sibling_library* lib, const char* base, const char* extension);
void* sibling_library_symbol(sibling_library* lib, const char* name);
// Releases a library this record loaded and clears the record.
void sibling_library_free(sibling_library* lib);

// Folder of the module that holds this code, ending in '/' (empty when unknown).
std::string sibling_own_folder();

// A fixed entry table of one library: names in lookup order and how many are required.
struct sibling_entry_table {
  const char* short_name;
  const char* const* names;
  int count;
  int required;  // the first `required` names must be present
};

// Binds `table` from `folder` into `lib`, writing the addresses into `entries` (count slots):
// 0 when every required entry was found, else 1 with the library released and every slot null.
int sibling_bind(sibling_library* lib, const std::string& folder, const sibling_entry_table& table, void** entries);
void sibling_unbind(sibling_library* lib, void** entries, int count);

// The reader's libraries.
extern const sibling_entry_table kMpgvdecTable, kH264decTable, kMpgadecTable, kAacadecTable, kDdpdecTable, kDddecTable,
    kMpgdmuxTable, kMxfdmuxTable, kMp4dmuxTable;
