// The HRESULT of a failed file call, for modules that read and write files of their own.
#pragma once

#include "dshow/base.h"

namespace zandu::graph {
// The result of a failed file call (errno): not found, access denied, disk full, file too
// large, else E_FAIL.
HRESULT HResultFromErrno(int error);
}  // namespace zandu::graph
