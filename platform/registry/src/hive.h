// The hive model, its text form and its file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/types.h"

namespace zandu_registry {

struct Value {
  std::string name;  // UTF-8, spelling as created
  DWORD type = 0;
  std::vector<uint8_t> data;
};

struct Key {
  std::string name;
  std::vector<Value> values;  // creation order
  std::vector<Key> subkeys;   // ordered by name_less

  Value* find_value(std::string_view n);
  // The same, looking first at `hint` and setting it past the value found: a caller going
  // through a key's values in their order finds each at once (names are unique in a key).
  Value* find_value(std::string_view n, size_t& hint);
  Key* find_subkey(std::string_view n);
  // Inserts a new subkey in name order and returns it.
  Key& add_subkey(std::string n);
  bool remove_subkey(std::string_view n);
};

bool name_equal(std::string_view a, std::string_view b);
bool name_less(std::string_view a, std::string_view b);

// Text form: a header line, then one "[path]" line per key (every key below the root, parents
// first) followed by its values. Parse failure gives nullopt and the reason.
std::string serialise_hive(const Key& root);
std::optional<Key> parse_hive(std::string_view text, std::string* error);

enum class Hive { ClassesRoot = 0, CurrentUser = 1, LocalMachine = 2 };
constexpr int kHiveCount = 3;

// Runs `op` on the hive's tree while holding the in-process lock, and the lock file unless
// the hive is settled (hive_file.cpp). For a write (`write` true), when `op` returns
// ERROR_SUCCESS and sets `changed`, the changed tree replaces the file (temporary file, then
// rename) before the call returns; a failed write leaves the file as it was and drops the
// cached tree. A write's `op` may run twice (once more, under the lock file, on the file as it
// is then), so it leaves its inputs as they were and sets every output on each run. A hive
// file that does not parse fails every call with ERROR_BADDB and is never written; the reason
// goes to the debugger output.
LONG with_hive(Hive hive, bool write, const std::function<LONG(Key& root, bool& changed)>& op);

// The folder of the hive files.
std::string registry_dir();

}  // namespace zandu_registry
