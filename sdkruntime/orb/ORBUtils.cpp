#include "ORBUtils.h"

#include "FileUtils2.h"
#include "ZDDebugLog.h"
#include "win32/module.h"
#include "win32/text.h"

ORBUtils::~ORBUtils() { UnloadEngine(); }

void ORBUtils::LoadEngine(HMODULE module) {
  // The engine folder ends with "/"; both libraries are named by absolute path inside it, so
  // neither the search path nor the current directory can bring in another library.
  const std::u16string folder = RelToAbsPath(u"/", module);
  const std::string corePath = platform_utf16_to_utf8(folder + kCoreFile);
  m_ORBCoreDLL = platform_load_path(corePath.c_str());
  if (!m_ORBCoreDLL) {
    ZDASSERT_MSG("n/a", "%s not found!", corePath.c_str());
    throw -1;
  }

  CallInit();

  auto orbInterface = reinterpret_cast<ORBInterfaceProc>(GetProcAddress(m_ORBCoreDLL, "ORBInterface"));
  if (!orbInterface) {
    ZDASSERT_MSG("n/a", "ORBInterface() function not found in ORBCore.dll!");
    UnloadEngine();
    throw -1;
  }

  FAutoReleasePool pool;
  m_orbEngine = orbInterface();
  int32_t registered = 0;
  if (m_orbEngine) {
    FString* effects = FString::FromUnicode((folder + kEffectsFile).c_str());
    registered = m_orbEngine->RegisterEffects(effects);
  } else {
    // An engine that gives no object registers nothing; the later operations find no engine.
    ZDASSERT(m_orbEngine);
  }
  WriteDebugLog(__FILE__, __LINE__, "", "Registered %d effects from ORBEffects.dll", static_cast<int>(registered));
}

void ORBUtils::CallInit() {
  ZDASSERT(m_ORBCoreDLL);
  auto orbInit = reinterpret_cast<ORBInitProc>(GetProcAddress(m_ORBCoreDLL, "ORBInit"));
  if (!orbInit) {
    ZDASSERT_MSG("n/a", "Bad ORBCore.dll! Could not find ORBInit() function.");
    UnloadEngine();
    throw -1;
  }
  orbInit();
}

void ORBUtils::CallShutdown() {
  if (!m_ORBCoreDLL) return;
  auto orbShutdown = reinterpret_cast<ORBShutdownProc>(GetProcAddress(m_ORBCoreDLL, "ORBShutdown"));
  if (!orbShutdown) {
    ZDASSERT_MSG("n/a", "Bad ORBCore.dll! Could not find ORBShutdown() function.");
    return;
  }
  orbShutdown();
}

void ORBUtils::UnloadEngine() {
  CallShutdown();
  if (m_ORBCoreDLL && !FreeLibrary(m_ORBCoreDLL)) ZDASSERT_MSG("n/a", "Could not unload ORBCore.dll!");
  m_ORBCoreDLL = nullptr;
  m_orbEngine = nullptr;  // it lived until "ORBShutdown"
}
