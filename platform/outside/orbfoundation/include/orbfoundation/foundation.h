// STAND-IN for the outside production engine's foundation library: objects counted by the
// engine's own retain and release, autorelease scopes, the marks around make stages, engine
// strings and symbols, and the box. No open library implements the engine; this stand-in
// keeps the counts for real and records every call (with the scope depth it ran at) in one
// record per process (shared by every module's copy through the symbol
// `zandu_orbfoundation_state_v1`), so tests can check the sequences.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An engine object: made with a count of 1, freed when its count reaches 0. Its first three
// call slots are the engine's counting (1 retains, 2 releases); the destructor follows, and
// the engine's object kinds add their slots after it.
class FObject {
 public:
  explicit FObject(std::string name = "object") : name_(std::move(name)) {}
  FObject(const FObject&) = delete;
  FObject& operator=(const FObject&) = delete;
  virtual int32_t RetainCount() const;  // 0
  virtual void Retain();                // 1
  virtual void Release();               // 2
  virtual ~FObject();                   // 3 and 4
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

// An autorelease scope: open while the object lives (scopes nest, per thread). Objects
// handed to FAutoRelease while it is the innermost scope are released when it closes.
class FAutoReleasePool {
 public:
  FAutoReleasePool();
  ~FAutoReleasePool();
  FAutoReleasePool(const FAutoReleasePool&) = delete;
  FAutoReleasePool& operator=(const FAutoReleasePool&) = delete;

 private:
  std::vector<FObject*> pending_;
  FAutoReleasePool* outer_;
  friend FObject* FAutoRelease(FObject*);
};
int FAutoReleaseDepth();  // scopes open on this thread
// Gives the caller's reference to the innermost scope of the thread. Outside every scope the
// call is recorded as "autorelease outside a pool" and the object is released when the
// thread ends.
FObject* FAutoRelease(FObject* object);

// Marks around make stages and preview set-ups: "push mark <tag>" and "pop mark <tag>" are
// recorded; a pop without a push is recorded as "pop mark unbalanced" and changes nothing.
void FPushMark(int32_t tag);
void FPopMark();
struct FMarkCounts {
  int pushes = 0, pops = 0, unbalanced = 0;
  int Balance() const { return pushes - pops; }
};
FMarkCounts FMarkCountsNow();

// An engine string (autoreleased text) or symbol (one object per text for the process).
class FString : public FObject {
 public:
  static FString* FromUnicode(const char16_t* text);  // autoreleased; null text gives ""
  static FString* Symbol(const char* text);           // never freed
  const std::u16string& Text() const { return text_; }
  bool IsSymbol() const { return symbol_; }

 private:
  FString(std::u16string text, bool symbol);
  std::u16string text_;
  bool symbol_;
};

// The content box a renderer shows.
class FBox : public FObject {
 public:
  static FBox* EmptyBox();        // retained for the caller
  virtual void Reserved5() {}     // 5
  virtual void Reserved6() {}     // 6
  virtual void Finish();          // 7: ends its use
  bool Finished() const { return finished_; }

 private:
  FBox() : FObject("box") {}
  bool finished_ = false;
};

// The recorded calls, oldest first: "retain <name> depth=<n>", "release <name> depth=<n>",
// "free <name>", the marks, "finish box"; taking them clears the record.
std::vector<std::string> FTakeCalls();
