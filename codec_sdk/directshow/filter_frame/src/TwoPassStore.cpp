/*
 * Keeps the data of a two-pass encode in numbered part files, driven through the auxinfo calls of
 * a bufstream. Aux opens, reads, writes, measures and deletes single parts and passes request ids
 * outside its range on to a chained stream. Done closes the parts and Free also releases the
 * store, each telling the chained stream afterwards; both delete the part files once delete_all is
 * set. Apart from the store, a default base name can be made in a private temporary folder.
 */
#include "TwoPassStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include <atomic>
#include <cerrno>

#include "win32/system.h"

namespace {

struct StoreState {
  bufstream* chained;
  uint32_t part_words[kTwoPassParts];
  FILE* files[kTwoPassParts];
  bool delete_all;
  bool delete_marks_all;
  size_t name_length;
  char name[1];  // name_length + 1 bytes
};

// The record must stay the first member: Free gives the bufstream pointer to std::free, which
// needs the address calloc returned.
struct StoreBlock {
  bufstream record;
  StoreState state;
};

StoreState* State(bufstream* bs) { return bs ? static_cast<StoreState*>(bs->state) : nullptr; }

FILE* OpenPart(const StoreState* s, int part, bool write) {
  const std::string path = two_pass_part_name(s->name, part);
  const int flags = write ? (O_WRONLY | O_CREAT | O_TRUNC) : O_RDONLY;
  // O_NOFOLLOW refuses a symbolic link as the part file, O_CLOEXEC keeps the descriptor out of
  // programs started later, and 0600 limits a new file to its owner.
  const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, write ? "wb" : "rb");
  // A failed fdopen does not take the descriptor over, so it is closed here.
  if (!f) close(fd);
  return f;
}

void ClosePart(StoreState* s, int part) {
  if (s->files[part]) fclose(s->files[part]);
  s->files[part] = nullptr;
  s->part_words[part] = 0;
}

int32_t Aux(bufstream* bs, uint32_t offs, uint32_t id, void* ptr, uint32_t size) {
  StoreState* s = State(bs);
  if (!s) return -1;
  // Relies on the open-write id being the lowest and the size id the highest of the store's own
  // requests.
  if (id < TWO_PASS_OPEN_WRITE || id > TWO_PASS_SIZE) {
    if (s->chained && s->chained->auxinfo) return s->chained->auxinfo(s->chained, offs, id, ptr, size);
    return -1;
  }
  // For the store's requests offs is the part number, not a byte offset.
  if (offs >= static_cast<uint32_t>(kTwoPassParts)) return -1;
  const int part = static_cast<int>(offs);
  FILE*& f = s->files[part];
  switch (id) {
    case TWO_PASS_OPEN_WRITE:
    case TWO_PASS_OPEN_READ:
      // An open part must be closed before it is opened again; deleting has the same rule.
      if (f) return -1;
      f = OpenPart(s, part, id == TWO_PASS_OPEN_WRITE);
      s->part_words[part] = 0;
      return f ? 0 : -1;
    case TWO_PASS_CLOSE:
      ClosePart(s, part);
      return 0;
    case TWO_PASS_WRITE:
      if (!f || (size && !ptr)) return -1;
      // fwrite returns 0 for an empty item, which the next line would report as an error.
      if (size == 0) return 0;
      return fwrite(ptr, size, 1, f) == 1 ? 0 : -1;
    case TWO_PASS_READ:
      if (!f || (size && !ptr)) return -1;
      if (size == 0) return 0;
      return fread(ptr, size, 1, f) == 1 ? 0 : -1;
    case TWO_PASS_REWIND:
      if (!f) return -1;
      rewind(f);
      return 0;
    case TWO_PASS_DELETE:
      if (f) return -1;
      two_pass_delete_part(s->name, part);
      if (s->delete_marks_all) s->delete_all = true;
      return 0;
    case TWO_PASS_DELETE_ALL:
      s->delete_all = true;
      return 0;
    case TWO_PASS_SIZE: {
      if (!f || !ptr) return -1;
      // The position is restored afterwards, so asking for the size does not disturb a pass in
      // progress.
      const long at = ftell(f);
      if (at < 0 || fseek(f, 0, SEEK_END) != 0) return -1;
      const long end = ftell(f);
      fseek(f, at, SEEK_SET);
      if (end < 0) return -1;
      const uint32_t v = static_cast<uint32_t>(end);
      std::memcpy(ptr, &v, 4);
      return 0;
    }
    default:
      return -1;
  }
}

void CloseParts(StoreState* s) {
  for (int i = 0; i < kTwoPassParts; ++i) {
    ClosePart(s, i);
    if (s->delete_all) two_pass_delete_part(s->name, i);
  }
}

void Done(bufstream* bs, int32_t abort) {
  StoreState* s = State(bs);
  if (!s) return;
  CloseParts(s);
  if (s->chained && s->chained->done) s->chained->done(s->chained, abort);
}

void Free(bufstream* bs) {
  StoreState* s = State(bs);
  if (!s) return;
  CloseParts(s);
  // Freeing the store frees the chained stream too, so a successful two_pass_store_new takes it
  // over. When that returns null, the stream stays with the caller.
  if (s->chained && s->chained->free) s->chained->free(s->chained);
  std::free(bs);
}

bool UsableFolder(const std::string& dir) {
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return false;
  // The mask rejects any right for group or others: 0700 passes, 0750 leaves 050 and fails.
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

bufstream* two_pass_store_new(const char* base_name, const TwoPassStoreOptions& options, bufstream* chained) {
  if (!base_name) return nullptr;
  const size_t n = std::strlen(base_name);
  if (n == 0 || n > options.max_name) return nullptr;
  // name[1] already has room for the terminator, so n more bytes are enough. The zeroed memory
  // also means no part is open and nothing is marked for deletion.
  void* mem = std::calloc(1, sizeof(StoreBlock) + n);
  if (!mem) return nullptr;
  auto* block = static_cast<StoreBlock*>(mem);
  block->record.auxinfo = Aux;
  block->record.done = Done;
  block->record.free = Free;
  block->record.state = &block->state;
  StoreState& s = block->state;
  s.chained = chained;
  s.delete_marks_all = options.delete_marks_all;
  s.name_length = n;
  std::memcpy(s.name, base_name, n + 1);
  return &block->record;
}

std::string two_pass_part_name(const char* base_name, int part) {
  return std::string(base_name ? base_name : "") + ".md" + std::to_string(part);
}

int two_pass_delete_part(const char* base_name, int part) {
  // An empty base name would otherwise point at a file called ".md0" in the current folder.
  if (!base_name || !*base_name) return -1;
  return unlink(two_pass_part_name(base_name, part).c_str()) == 0 ? 0 : -1;
}

std::string two_pass_default_name(const char* prefix) {
  std::string root;
  for (const char* var : {"TEMP", "TMP"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      root = v;
      break;
    }
  }
  if (root.empty()) root = P_tmpdir;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  const std::string dir = root + "/zandu-" + std::to_string(static_cast<unsigned long>(geteuid()));
  // An existing folder is accepted at first, but it must still pass UsableFolder. With TEMP set to
  // "/tmp/" and user id 1000 the folder is "/tmp/zandu-1000". An empty result means failure, and
  // two_pass_store_new turns such a name down.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  if (!UsableFolder(dir)) return {};
  // Two names made in the same millisecond (two filters built together) still differ.
  static std::atomic<unsigned> made{0};
  std::minstd_rand gen(static_cast<unsigned>(timeGetTime()) ^ (made.fetch_add(1) * 2654435761u) ^
                       static_cast<unsigned>(getpid()));
  return dir + "/" + (prefix ? prefix : "") + std::to_string(gen() % 32768u);
}
