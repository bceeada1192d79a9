// What the dialog pages of the filter modules share: integer values of parameters read and
// made pending, a parameter's value list with its texts, a notify sink that calls back, the
// decimal number of an edit's text and a combo box entry's text.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ModuleConfig.h"
#include "ui/types.h"

// A whole decimal number (blanks after it allowed), or false.
bool FrameParseNumber(const std::string& text, long long* out);
// The text of entry `index` of a combo box (empty when it has none).
std::string FrameComboText(HWND combo, int index);

// The pending or committed value as an integer (0 when it cannot be read).
int FrameParamInt(IParamConfig* param, bool committed);
// The committed value of the parameter `id` of `config`, or `fallback`.
int FrameConfigInt(IModuleConfig* config, const GUID& id, int fallback);
// Makes `value` the parameter's pending value.
void FramePendInt(IParamConfig* param, int value);
// The pending value back to the committed one, when they differ.
void FrameResetPending(IParamConfig* param);
// The named values in list order: (value, text).
std::vector<std::pair<int, std::string>> FrameValueList(IParamConfig* param);
// The value whose text is `text` (TextToValue); false when none has it.
bool FrameTextToInt(IParamConfig* param, const std::string& text, int* value);

// A notify sink owned by its page: every report calls `on_change`.
class FrameConfigSink : public IConfigChangeSink {
 public:
  explicit FrameConfigSink(std::function<void()> on_change) : on_change_(std::move(on_change)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT OnConfigChanged(LONG, const GUID*) override {
    if (on_change_) on_change_();
    return S_OK;
  }

 private:
  std::function<void()> on_change_;
};
