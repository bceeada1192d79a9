// The stand-in filters' default table.
#pragma once

#include <string>
#include <vector>

#include "filters_standin/control.h"

namespace filters_standin {

std::vector<StandinFilterRow> DefaultRows();

// What a source that reads its file found in it: per output pin the types it offers, the
// duration (100 ns) and, for the MOV/3GP sources, what their private interfaces answer (the
// first video and sound tracks' entry types, first character most significant, and the sound's
// rate).
struct SourceFile {
  std::vector<std::vector<StandinType>> outputs;
  LONGLONG duration = 0;
  DWORD videoCode = 0, audioCode = 0;
  LONG rate = 0;
};
// Reads `path` (UTF-8) as the source of class `clsid` would: S_OK with the file's outputs and
// duration; the error of a file it cannot read (missing, not of its form, no stream).
HRESULT ReadSourceFile(const std::string& path, const CLSID& clsid, SourceFile* file);

}  // namespace filters_standin
