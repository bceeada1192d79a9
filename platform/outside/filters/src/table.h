// The stand-in filters' default table.
#pragma once

#include <string>
#include <vector>

#include "filters_standin/control.h"

namespace filters_standin {

std::vector<StandinFilterRow> DefaultRows();

// What a source that reads its file found in it: per output pin the types it offers, and the
// duration (100 ns).
struct SourceFile {
  std::vector<std::vector<StandinType>> outputs;
  LONGLONG duration = 0;
};
// Reads `path` (UTF-8) as the source of class `clsid` would: S_OK with the file's outputs and
// duration; S_FALSE when the file's form is right but the row's outputs stand (the MOV/3GP
// sources); the error of a file it cannot read (missing, not of its form, no stream).
HRESULT ReadSourceFile(const std::string& path, const CLSID& clsid, SourceFile* file);

}  // namespace filters_standin
