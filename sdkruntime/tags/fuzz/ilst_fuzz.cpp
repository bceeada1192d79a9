// Any bytes as an MP4 file through the item-list reader.
#include <cstdint>
#include <cstdlib>

#include "MetaData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CM4aMetaData meta;
  (void)meta.ReadData(data, size);
  uint32_t n = 0;
  meta.GetArtworkSize(&n);
  if (n > size || (n && !meta.GetArtworkData())) std::abort();
  return 0;
}
