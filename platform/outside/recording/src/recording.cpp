#include "outside/recording.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <tuple>

#include "win32/process_state.h"
#include "win32/text.h"

namespace zandu_outside {

struct State {
  uint32_t size = sizeof(State);
  uint32_t version = 2;
  std::mutex mutex;
  std::vector<OutsideCall> calls;
  std::map<std::tuple<std::string, int, int>, HRESULT> scripts;  // (object, slot, nth)
  std::map<std::pair<std::string, int>, int> counts;
  std::map<std::tuple<std::string, int, int>, std::pair<OutsideHook, void*>> hooks;  // (object, slot, nth)
};

}  // namespace zandu_outside

__attribute__((visibility("default"))) inline std::atomic<zandu_outside::State*> zandu_outside_recording_v1{nullptr};

namespace {
zandu_outside::State& state() { return platform_process_state<zandu_outside::State, 2>(zandu_outside_recording_v1); }
}  // namespace

HRESULT outside_call(const std::string& object, int slot, const std::string& args) {
  auto& s = state();
  // Copied out under the lock, so a hook that replaces or resets the hooks does not disturb the
  // one running.
  std::pair<OutsideHook, void*> hook{nullptr, nullptr};
  HRESULT hr = S_OK;
  {
    std::lock_guard lock(s.mutex);
    s.calls.push_back({object, slot, args});
    const int nth = ++s.counts[{object, slot}];
    auto it = s.scripts.find({object, slot, nth});
    // An entry for this very call wins over the one for every call. With only nth 1 scripted to
    // fail, the first call fails and the second finds neither entry and gets S_OK.
    if (it == s.scripts.end()) it = s.scripts.find({object, slot, 0});
    if (it != s.scripts.end()) hr = it->second;
    auto h = s.hooks.find({object, slot, nth});
    if (h == s.hooks.end()) h = s.hooks.find({object, slot, 0});
    if (h != s.hooks.end()) hook = h->second;
  }
  if (hook.first) hook.first(hook.second);  // outside the lock: the hook may call stand-ins
  return hr;
}

void outside_on_call(const std::string& object, int slot, int nth, OutsideHook hook, void* context) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.hooks[{object, slot, nth}] = {hook, context};
}

void outside_script(const std::string& object, int slot, int nth, HRESULT hr) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // Scripting the same object, slot and number again replaces the earlier result.
  s.scripts[{object, slot, nth}] = hr;
}

std::vector<OutsideCall> outside_take_calls() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<OutsideCall> out;
  out.swap(s.calls);
  return out;
}

void outside_reset() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.calls.clear();
  s.scripts.clear();
  s.counts.clear();
  s.hooks.clear();
}

std::string outside_arg(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}
std::string outside_arg(LONGLONG v) { return std::to_string(v); }
std::string outside_arg(LONG v) { return std::to_string(v); }
std::string outside_arg(const char16_t* text) { return text ? platform_utf16_to_utf8(text) : "(null)"; }

HRESULT outside_register_module(const std::string& path) {
  // The handle is not closed on any path, so code the registration refers to stays mapped.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return E_FAIL;
  auto* reg = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
  return reg ? reg() : E_FAIL;
}
