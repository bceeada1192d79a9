// Flow control of an output pin: a caller (typically the one about to change the pin's
// connection while the graph runs) blocks the pin's delivery and unblocks it again.
#pragma once

#include "dshow/interfaces.h"

constexpr HRESULT VFW_E_STATE_CHANGED = static_cast<HRESULT>(0x80040223u);
constexpr HRESULT VFW_E_PIN_ALREADY_BLOCKED = static_cast<HRESULT>(0x80040294u);

// Block's flags: the pin blocks when set, unblocks when 0.
constexpr DWORD AM_PIN_FLOW_CONTROL_BLOCK = 0x00000001;

struct IPinFlowControl : IUnknown {
  // With AM_PIN_FLOW_CONTROL_BLOCK: blocks the pin. Without an event the call returns once no
  // delivery is under way; with one it returns at once and the event is set once none is.
  // With 0: unblocks (S_OK also when the pin was not blocked).
  virtual HRESULT Block(DWORD flags, HANDLE event) = 0;
};

constexpr IID IID_IPinFlowControl = {0xC56E9858, 0xDBF3, 0x4F6B, {0x81, 0x90, 0x0D, 0xF2, 0xCA, 0xA0, 0xB9, 0xA5}};
