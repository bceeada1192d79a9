/*
 * Keeps reference counts, autorelease scopes and make-stage marks, and writes what happens to them
 * into a list of calls that FTakeCalls hands out. The list, marks, counts and symbols live in the
 * process-wide State behind its lock, whereas the scope depth and the innermost scope belong to
 * each thread. A closing scope passes its pending objects through FRelease, so they show in the
 * record like direct releases.
 */
#include "orbfoundation/foundation.h"

#include <atomic>
#include <map>
#include <mutex>

#include "win32/process_state.h"
#include "win32/text.h"

namespace zandu_orbfoundation {

struct State {
  uint32_t size = sizeof(State);
  uint32_t version = 1;
  std::mutex lock;
  std::vector<std::string> calls;
  // Tags of the open marks, innermost last; the size equals counts.Balance().
  std::vector<int32_t> marks;
  FMarkCounts counts;
  std::map<std::string, FString*> symbols;
};

}  // namespace zandu_orbfoundation

__attribute__((visibility("default"))) inline std::atomic<zandu_orbfoundation::State*> zandu_orbfoundation_state_v1{
    nullptr};

namespace {

zandu_orbfoundation::State& state() {
  return platform_process_state<zandu_orbfoundation::State, 1>(zandu_orbfoundation_state_v1);
}

thread_local int t_depth = 0;
thread_local FAutoReleasePool* t_innermost = nullptr;

// Objects autoreleased outside every scope: released when the thread ends.
struct Orphans {
  std::vector<FObject*> objects;
  ~Orphans() {
    for (FObject* o : objects) FRelease(o);
  }
};
thread_local Orphans t_orphans;

// Takes the lock itself, so it must not be called with s.lock held; FPushMark and FPopMark hold it
// and append to calls directly.
void record(const std::string& call) {
  auto& s = state();
  std::lock_guard<std::mutex> lock(s.lock);
  s.calls.push_back(call);
}

}  // namespace

int32_t FObject::RetainCount() const { return count_; }
void FObject::Retain() { FRetain(this); }
void FObject::Release() { FRelease(this); }
FObject::~FObject() { record("free " + name_); }

void FRetain(FObject* object) {
  if (!object) return;
  ++object->count_;
  record("retain " + object->name_ + " depth=" + std::to_string(t_depth));
}

void FRelease(FObject* object) {
  if (!object) return;
  // Recorded before the count drops, while the name can still be read, and so that "release"
  // precedes the "free" written by the destructor.
  record("release " + object->name_ + " depth=" + std::to_string(t_depth));
  if (--object->count_ == 0) delete object;
}

int32_t FRetainCount(const FObject* object) { return object ? object->count_ : 0; }

FAutoReleasePool::FAutoReleasePool() : outer_(t_innermost) {
  ++t_depth;
  t_innermost = this;
}

FAutoReleasePool::~FAutoReleasePool() {
  // Released before the depth drops, so a scope nested inside one other writes depth=2 for its
  // objects.
  for (FObject* o : pending_) FRelease(o);
  t_innermost = outer_;
  --t_depth;
}

int FAutoReleaseDepth() { return t_depth; }

FObject* FAutoRelease(FObject* object) {
  if (!object) return nullptr;
  if (t_innermost) {
    t_innermost->pending_.push_back(object);
  } else {
    record("autorelease outside a pool");
    t_orphans.objects.push_back(object);
  }
  return object;
}

void FPushMark(int32_t tag) {
  auto& s = state();
  std::lock_guard<std::mutex> lock(s.lock);
  s.marks.push_back(tag);
  ++s.counts.pushes;
  s.calls.push_back("push mark " + std::to_string(tag));
}

void FPopMark() {
  auto& s = state();
  std::lock_guard<std::mutex> lock(s.lock);
  if (s.marks.empty()) {
    ++s.counts.unbalanced;
    s.calls.push_back("pop mark unbalanced");
    return;
  }
  ++s.counts.pops;
  // The tag is read before it is removed: after pushes of 5 and 7, the first pop records "pop mark
  // 7".
  s.calls.push_back("pop mark " + std::to_string(s.marks.back()));
  s.marks.pop_back();
}

FMarkCounts FMarkCountsNow() {
  auto& s = state();
  std::lock_guard<std::mutex> lock(s.lock);
  return s.counts;
}

FString::FString(std::u16string text, bool symbol)
    : FObject(symbol ? "symbol" : "string"), text_(std::move(text)), symbol_(symbol) {}

FString* FString::FromUnicode(const char16_t* text) {
  auto* s = new FString(text ? std::u16string(text) : std::u16string(), false);
  // The scope takes over the creation reference; a caller that keeps the string beyond the scope
  // must retain it.
  FAutoRelease(s);
  return s;
}

FString* FString::Symbol(const char* text) {
  const std::string key = text ? text : "";
  auto& s = state();
  std::lock_guard<std::mutex> lock(s.lock);
  FString*& symbol = s.symbols[key];
  // Made with the lock held, which works because constructing an FString records nothing. The map
  // keeps the creation reference.
  if (!symbol) symbol = new FString(platform_utf8_to_utf16(key), true);
  return symbol;
}

FBox* FBox::EmptyBox() { return new FBox; }

void FBox::Finish() {
  finished_ = true;
  record("finish box");
}

std::vector<std::string> FTakeCalls() {
  auto& s = state();
  std::lock_guard<std::mutex> lock(s.lock);
  std::vector<std::string> out;
  // Empties the list only; open marks and their counts carry on.
  out.swap(s.calls);
  return out;
}
