// Collects the runtime's failed assertions while a test runs.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "ZDDebugLog.h"

// Registers itself as the process-wide assertion observer for its lifetime and keeps each failed
// expression's text in static storage, so two live captures would share one list; Take swaps that
// list out under the lock and leaves it empty.
class AssertCapture {
 public:
  AssertCapture() {
    Taken().clear();
    ZDSetAssertObserver(&Record);
  }
  ~AssertCapture() { ZDSetAssertObserver(nullptr); }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(Lock());
    std::vector<std::string> out;
    out.swap(Taken());
    return out;
  }

 private:
  static std::mutex& Lock() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& Taken() {
    static std::vector<std::string> v;
    return v;
  }
  static void Record(const char*, int, const char* expression) {
    std::lock_guard<std::mutex> lock(Lock());
    Taken().push_back(expression);
  }
};
