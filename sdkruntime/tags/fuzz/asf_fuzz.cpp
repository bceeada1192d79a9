// Any bytes as a Windows Media file through the ASF header reader and the tag reader on it.
#include <cstdint>
#include <cstdlib>

#include "AsfHeader.h"
#include "MetaData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AsfHeaderInfo info;
  if (SUCCEEDED(info.Parse(data, size)))
    for (const AsfAttribute& a : info.attributes)
      if (a.value.size() > size) std::abort();
  CWmaMetaData meta;
  (void)meta.ReadData(data, size);
  uint32_t n = 0;
  meta.GetArtworkSize(&n);
  if (n > size || (n && !meta.GetArtworkData())) std::abort();
  return 0;
}
