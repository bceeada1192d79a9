// Any bytes as a music file's head (and tail) through the ID3 reader.
#include <cstdint>
#include <cstdlib>

#include "ZDID3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZDID3 tag;
  const int result = tag.OpenBytes(data, size);
  if (result < 0 || result > 2) std::abort();
  for (int item = 1; item <= 4; ++item) (void)tag.GetText(item);
  const uint8_t* picture = nullptr;
  const uint32_t n = tag.GetPicture(&picture);
  if (n > size || (n && !picture)) std::abort();
  return 0;
}
