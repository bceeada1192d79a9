// STAND-IN for the outside production engine's foundation library: objects counted by the
// engine's own retain and release, and autorelease scopes. No open library implements the
// engine; this stand-in keeps the counts for real and records every call (with the scope
// depth it ran at) so tests can check the sequences. The engine's other libraries grow it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An engine object: made with a count of 1, freed when its count reaches 0.
class FObject {
 public:
  explicit FObject(std::string name = "object") : name_(std::move(name)) {}
  FObject(const FObject&) = delete;
  FObject& operator=(const FObject&) = delete;
  virtual ~FObject();
  const std::string& Name() const { return name_; }

 private:
  friend void FRetain(FObject*);
  friend void FRelease(FObject*);
  friend int32_t FRetainCount(const FObject*);
  int32_t count_ = 1;
  std::string name_;
};

void FRetain(FObject* object);     // null ignored
void FRelease(FObject* object);    // null ignored
int32_t FRetainCount(const FObject* object);  // 0 for null

// An autorelease scope: open while the object lives (scopes nest, per thread).
class FAutoReleasePool {
 public:
  FAutoReleasePool();
  ~FAutoReleasePool();
  FAutoReleasePool(const FAutoReleasePool&) = delete;
  FAutoReleasePool& operator=(const FAutoReleasePool&) = delete;
};
int FAutoReleaseDepth();  // scopes open on this thread

// The recorded calls, oldest first: "retain <name> depth=<n>", "release <name> depth=<n>",
// "free <name>"; taking them clears the record.
std::vector<std::string> FTakeCalls();
