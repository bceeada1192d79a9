// COM state that exists once per process, whichever module's copy of this library runs: the
// built-in classes, the servers loaded by path, each thread's error information, and the test settings of GUID creation and
// initialisation. Reached through one symbol of unique binding, as platform/win32's state is.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "com/unknown.h"

struct IErrorInfo;

namespace zandu_com {

using CreateFn = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

struct SharedState {
  uint32_t size = sizeof(SharedState);
  uint32_t version = 1;
  std::mutex mutex;
  std::map<CLSID, CreateFn> builtin;    // by class
  std::map<std::string, void*> servers;  // loaded modules by absolute path; never unloaded
  std::atomic<HRESULT> initialize_result{S_OK};
  std::map<DWORD, IErrorInfo*> error_info;  // each thread's error information, by thread id
};

SharedState& shared_state();

}  // namespace zandu_com
