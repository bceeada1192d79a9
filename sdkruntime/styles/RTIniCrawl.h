// RTIniCrawl: the list of engine style folders that "ZDRT.ini" beside the runtime names (an
// XML document: root `zdrtini`, one `enumfolders` element per folder, in document order).
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"

class RTIniCrawl {
 public:
  virtual ~RTIniCrawl() = default;
  // Empties `folders`, then fills it; the count found, or -1 when the file is missing, cannot
  // be read or holds no "zdrtini/enumfolders" element. Folders are not checked here.
  LONG Crawl(std::u16string iniPath, std::vector<std::u16string>& folders);
};
