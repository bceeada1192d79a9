// The stand-ins' call log, one per process: every stand-in call (object, slot, arguments as
// text) in the order made, and the HRESULTs a test scripts for an object's slot. The log is
// reached by the tests and by every stand-in module through one symbol of unique binding, so
// a module loaded by the COM layer writes where the test reads.
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"

struct OutsideCall {
  std::string object;  // the stand-in's name, e.g. "ZDTimeline"
  int slot;            // the vtable slot called
  std::string args;    // the arguments as text

  bool operator==(const OutsideCall&) const = default;
};

// Logs one call and answers the result scripted for this call of the object's slot (S_OK
// when none is scripted). Calls of one object and slot are counted from 1.
HRESULT outside_call(const std::string& object, int slot, const std::string& args);
// The `nth` call (from 1) of the slot answers `hr`; nth 0 scripts every call.
void outside_script(const std::string& object, int slot, int nth, HRESULT hr);
// The `nth` call (from 1; 0 every call) of the slot runs `hook(context)` once it is logged,
// before the stand-in goes on (outside the log's lock): a test acts at that moment of a sequence.
using OutsideHook = void (*)(void* context);
void outside_on_call(const std::string& object, int slot, int nth, OutsideHook hook, void* context);
// The calls made since the last take (and forgets them).
std::vector<OutsideCall> outside_take_calls();
// Forgets calls, scripts, hooks and counts.
void outside_reset();

// Argument text helpers: numbers as C's %g, 64-bit times as integers, wide texts as UTF-8.
std::string outside_arg(double v);
std::string outside_arg(LONGLONG v);
std::string outside_arg(LONG v);
std::string outside_arg(const char16_t* text);  // null gives "(null)"
template <typename... T>
std::string outside_args(const T&... v) {
  std::string out;
  ((out += (out.empty() ? "" : ", ") + outside_arg(v)), ...);
  return out;
}

// Loads a stand-in module by absolute path and runs its DllRegisterServer (into the
// registry folder the test has set); the module stays loaded.
HRESULT outside_register_module(const std::string& path);
