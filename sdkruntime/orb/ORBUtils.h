// Binding of the outside rendering engine: "ORBCore.so" loaded by absolute path from the
// folder of the runtime's own module, initialised, its engine object obtained, and the
// effects library of that folder registered with it; at the end shut down and unloaded.
// The process's current directory is never changed.
#pragma once

#include <string>

#include "orb/engine.h"
#include "win32/types.h"

class ORBUtils {
 public:
  ORBUtils() = default;
  ORBUtils(const ORBUtils&) = delete;
  ORBUtils& operator=(const ORBUtils&) = delete;
  // Calls UnloadEngine: after a failed load nothing is called any more.
  ~ORBUtils();

  // Loads and initialises the engine from the folder of `module` (the runtime's own module; a
  // null handle names the program). A missing library, "ORBInit" or "ORBInterface" is
  // reported through the assertion facility and raised as the integer -1, with the object
  // unloaded again.
  void LoadEngine(HMODULE module);
  // "ORBInit"(); a missing entry point is reported, the engine unloaded and -1 raised.
  void CallInit();
  // "ORBShutdown"() when a library is loaded; a missing entry point is reported only.
  void CallShutdown();
  // Shuts the engine down and frees the library.
  void UnloadEngine();

  ORBEngine* Engine() const { return m_orbEngine; }  // null before loading and after unloading
  HMODULE CoreModule() const { return m_ORBCoreDLL; }

  // The file names in the engine folder.
  static constexpr const char16_t* kCoreFile = u"ORBCore.so";
  static constexpr const char16_t* kEffectsFile = u"ORBEffects.so";

 private:
  HMODULE m_ORBCoreDLL = nullptr;
  ORBEngine* m_orbEngine = nullptr;
};
