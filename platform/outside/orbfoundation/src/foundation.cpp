#include "orbfoundation/foundation.h"

#include <mutex>

namespace {

std::mutex g_lock;
std::vector<std::string> g_calls;
thread_local int t_depth = 0;

void record(const std::string& call) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_calls.push_back(call);
}

}  // namespace

FObject::~FObject() { record("free " + name_); }

void FRetain(FObject* object) {
  if (!object) return;
  ++object->count_;
  record("retain " + object->name_ + " depth=" + std::to_string(t_depth));
}

void FRelease(FObject* object) {
  if (!object) return;
  record("release " + object->name_ + " depth=" + std::to_string(t_depth));
  if (--object->count_ == 0) delete object;
}

int32_t FRetainCount(const FObject* object) { return object ? object->count_ : 0; }

FAutoReleasePool::FAutoReleasePool() { ++t_depth; }
FAutoReleasePool::~FAutoReleasePool() { --t_depth; }
int FAutoReleaseDepth() { return t_depth; }

std::vector<std::string> FTakeCalls() {
  std::lock_guard<std::mutex> lock(g_lock);
  std::vector<std::string> out;
  out.swap(g_calls);
  return out;
}
