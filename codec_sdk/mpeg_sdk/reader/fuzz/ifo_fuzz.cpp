// Any bytes as a DVD information file: read from a file by the IFO reader (both open kinds),
// and walked for the cells of a chain.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "ifo_set.h"

namespace {

void quiet_printf(const char*, ...) {}

// One scratch folder and one reader state, reused by every input of the process.
struct Reader {
  std::unique_ptr<mpegInInfo> info = std::make_unique<mpegInInfo>();
  std::string path;
  Reader() {
    mpegInInfoInit(info.get());
    info->err_printf = &quiet_printf;
    reader_create_state(info.get());
    reader_resolve_callbacks(info.get());
    // mkdtemp writes the final name into this array, so it cannot be a literal; on failure path
    // stays empty and the entry point returns early.
    char folder[] = "/tmp/mpegin_ifo_fuzz_XXXXXX";
    if (mkdtemp(folder)) dir = folder, path = dir + "/VTS_03_0.IFO";
  }
  ~Reader() {
    mpegInCloseMPEG(info.get());
    // The file goes first, since rmdir removes only an empty folder.
    if (!path.empty()) unlink(path.c_str());
    if (!dir.empty()) rmdir(dir.c_str());
  }
  std::string dir;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<ifo_cell> cells;
  ifo_chain_cells(data, size, size ? data[0] & 3 : 1, size > 1 ? data[1] & 3 : 1, &cells);
  static Reader r;
  if (r.path.empty() || !r.info->state) return 0;
  // Opening with "wb" truncates, so a shorter input keeps no tail of the previous one.
  FILE* f = fopen(r.path.c_str(), "wb");
  if (!f) return 0;
  const bool written = fwrite(data, 1, size, f) == size;
  // Closing flushes the buffered bytes before the IFO reader opens the file.
  fclose(f);
  if (!written) return 0;
  mpegin_reader_state* s = reader_state(r.info.get());
  snprintf(s->file_name, sizeof s->file_name, "%s", r.path.c_str());
  s->wide_name = 0;
  // The length's low bits choose the modes: 7 bytes set both, 4 bytes neither.
  s->info_only = int32_t(size & 1);
  r.info->use_vts_menu = size & 2 ? 1 : 0;
  find_ifo_streams(r.info.get());
  release_ifo(r.info.get());
  return 0;
}
