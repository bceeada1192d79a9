/*
 * Records trace calls in a static ring, appends fatal errors to a file and reads registry values.
 * The first Trace call decides through Open whether the ring is on; later calls see `tried` set
 * and skip that step. Writers then hand the ring pointer in `view` around as a lock, while the
 * fatal-error log has a mutex and a path of its own.
 */
#include "DebugLog.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "win32/profile.h"
#include "win32/sync.h"
#include "win32/system.h"

namespace m2mux::dlog {
namespace {

struct Ring {
  Record records[kRecords];
  uint32_t next = 0;  // in words
};

std::atomic<bool> tried{false};
std::atomic<bool> on{false};
std::mutex openLock;
// The ring's lock is the pointer itself: a writer takes it by exchanging it with null.
std::atomic<Ring*> view{nullptr};
Ring ring;
std::atomic<int32_t> depth{0};

std::mutex fatalLock;
std::string fatalPath = "-";

void Open() {
  std::lock_guard<std::mutex> hold(openLock);
  // Threads that raced to the first trace queue on the lock; those behind the first find the
  // decision made.
  if (tried.load()) return;
  const bool wanted = GetProfileIntA(kProfileSection, kProfileKey, 0) != 0;
  if (wanted) {
    std::memset(static_cast<void*>(&ring), 0, sizeof ring);
    // The cleared ring is published before `on`, so a writer that sees `on` set finds a ring to
    // take.
    view.store(&ring);
    on.store(true);
  }
  // Set before the Trace below, which would otherwise enter Open again and block on `openLock`,
  // still held here.
  tried.store(true);
  if (wanted) Trace("DebugLog was started at %d", GetTickCount(), 0, 0);
}

}  // namespace

void Trace(const char* format, uint32_t a, uint32_t b, uint32_t c) {
  if (!tried.load(std::memory_order_acquire)) Open();
  if (!on.load(std::memory_order_acquire)) return;
  Ring* r;
  while ((r = view.exchange(nullptr, std::memory_order_acquire)) == nullptr) Sleep(0);
  // Just the pointer to the format is stored, so the string must outlive the ring, as a literal
  // does.
  r->records[r->next / 4] = Record{format, a, b, c};
  r->next += 4;
  // After the record at word 4092 the index reaches 4096 and returns to 1200, which is record 300.
  if (r->next >= kRingWords) r->next = kWrapIndex;
  view.store(r, std::memory_order_release);
}

uint32_t TimeStamp() {
#if defined(__x86_64__) || defined(__i386__)
  return uint32_t(__builtin_ia32_rdtsc());
#else
  return GetTickCount();
#endif
}

Scope::Scope(const char* format, uint32_t value) : stamp_(TimeStamp()) {
  Trace(format, stamp_, uint32_t(depth.load()), value);
  // The depth is shared by all threads and counted even with tracing off. The entry logs it before
  // the increment and the exit after the decrement, so an outermost scope shows 0 in both marks if
  // no other thread has one open.
  depth.fetch_add(1);
}

Scope::~Scope() {
  const int32_t d = depth.fetch_sub(1) - 1;
  Trace("<%08X %d", stamp_, uint32_t(d), 0);
}

size_t ReadRegistryString(HKEY root, const char* subkey, const char* name, char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  DWORD type = 0, bytes = 0;
  LSTATUS st = RegQueryValueExA(key, name, nullptr, &type, nullptr, &bytes);
  std::string text;
  // The spare zero byte ends a value that was stored without a terminator. A value that has
  // outgrown the first query's size by the second one makes that query fail, and the result is
  // empty.
  if (st == ERROR_SUCCESS && type == REG_SZ) {
    // The whole text, then cut to the caller's buffer.
    text.assign(size_t(bytes) + 1, '\0');
    st = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes);
  }
  RegCloseKey(key);
  if (st != ERROR_SUCCESS || type != REG_SZ) return 0;
  const size_t n = strnlen(text.data(), std::min<size_t>(bytes, size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return n;
}

DWORD ReadRegistryDword(HKEY root, const char* subkey, const char* name, DWORD fallback) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return fallback;
  DWORD type = 0, value = 0, bytes = sizeof value;
  const LSTATUS st = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
  RegCloseKey(key);
  return st == ERROR_SUCCESS && type == REG_DWORD && bytes == sizeof value ? value : fallback;
}

void FatalError(const char* format, ...) {
  std::lock_guard<std::mutex> hold(fatalLock);
  // "-" means the registry has not been read yet. A missing value leaves the path empty, and a
  // path under three characters turns the log off.
  if (fatalPath == "-") {
    char path[128];
    ReadRegistryString(HKEY_CURRENT_USER, kRegistryKey, "Fatal errors", path, sizeof path);
    fatalPath = path;
  }
  if (fatalPath.size() < 3) return;
  char message[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  std::FILE* f = std::fopen(fatalPath.c_str(), "ab");
  if (!f) return;
  std::fprintf(f, "%08X: %s\r\n", unsigned(GetTickCount()), message);
  std::fflush(f);
  std::fclose(f);
}

bool TraceOn() { return on.load(); }

uint32_t NextIndex() {
  Ring* r;
  while ((r = view.exchange(nullptr)) == nullptr) {
    // With tracing off `view` stays null, so waiting for it would not end.
    if (!on.load()) return 0;
    Sleep(0);
  }
  const uint32_t n = r->next;
  view.store(r);
  return n;
}

Record RecordAt(size_t index) { return index < kRecords ? ring.records[index] : Record{}; }

void ResetForTests() {
  {
    std::lock_guard<std::mutex> hold(openLock);
    // Taking the pointer waits for a writer in progress; it is not put back, as the next Open
    // publishes the ring again.
    if (on.load()) {
      while (view.exchange(nullptr) == nullptr) Sleep(0);
    }
    on.store(false);
    tried.store(false);
  }
  std::lock_guard<std::mutex> hold(fatalLock);
  fatalPath = "-";
}

}  // namespace m2mux::dlog
