// Fixed tables of the MXF objects.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QRT_MXF {

// Declares two constant tables that pair a name or a 16-bit tag with a 16-byte label; their
// definitions must match the counts.
struct NamedLabel {
  const char* name;
  uint8_t label[16];
};
constexpr size_t kLabelNameCount = 49;
extern const NamedLabel kLabelNames[kLabelNameCount];

struct PrimerEntry {
  uint16_t tag;
  uint8_t label[16];
};
constexpr size_t kPrimerEntryCount = 102;
extern const PrimerEntry kPrimerEntries[kPrimerEntryCount];

}  // namespace QRT_MXF
