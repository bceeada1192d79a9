// What the settings dialog decides before and around its window: the pages the bound siblings
// allow and the start page, the check of the incoming settings, the start tab, where a page
// sits in the tab control, the settings folder's trailing separator, whether the File Settings
// button can work, the message-box printer and the combo-box utilities every page uses.
#pragma once

#include <cstdint>
#include <string>

#include "mpgdlg.h"
#include "sibling_binding.h"
#include "ui/types.h"

// Drops the pages whose sibling is missing from record->flags and moves record->start_page to a
// page that remains; with 0x200000 the high frame rates go. False when no page remains.
bool prepare_dialog_pages(const sibling_libraries& libs, mpeg_dialog_params* record);

// Whether the incoming block passes the checks of the enabled page groups (a result above
// 0x1FFFF, an audio layer no bound library checks, fails).
bool incoming_settings_valid(const sibling_libraries& libs, uint32_t flags, const mpeg_all_settings* b);
// Unless the record's flags hold 0x40, replaces invalid settings by the defaults of the type
// their width suggests (352 VCD, 480 SVCD, 704 and 720 DVD, else MPEG-1; PAL at frame rate
// code 3). True when the block was replaced.
bool validate_incoming_settings(const sibling_libraries& libs, mpeg_dialog_params* record, mpeg_all_settings* b);

// The tab of the start page bit: the number of enabled pages below it (0 for any other value).
int start_tab(uint32_t flags, uint32_t start_page);

// A page of client size pw x ph centred in a tab control of tw x th below its tabs (item height
// ih); halves rounded down.
POINT page_position(int tw, int th, int ih, int pw, int ph);

// Appends '/' to the record's settings folder when it is not empty, lacks one and the field has
// room; the destructor strips what it appended.
class settings_folder_separator {
 public:
  explicit settings_folder_separator(mpeg_dialog_params* record);
  ~settings_folder_separator();
  settings_folder_separator(const settings_folder_separator&) = delete;
  settings_folder_separator& operator=(const settings_folder_separator&) = delete;
  bool appended() const { return appended_; }

 private:
  mpeg_dialog_params* record_;
  bool appended_ = false;
};

// Both the MPEG decoder library (zandumpgdec) and the reader (zandumpegin) load from `folder`
// (each is loaded and freed again at once).
bool file_settings_available(const std::string& folder);

// The printer lookup of the dialog without a caller's lookup: "err_printf" shows a message box
// with the error icon, captioned with string 1116, after the localisation hook.
void* BoxPrinterLookup(const char* name);
int ShowErrorBox(const char* format, ...);

// Combo utilities: one blank and the string-table text (or two texts with a blank between),
// with item data; the selection of the first item with the data, else item 0.
int AddComboItem(HWND combo, unsigned string_id, LPARAM data);
int AddComboItem2(HWND combo, unsigned string_a, unsigned string_b, LPARAM data);
void SelectComboByData(HWND combo, LPARAM data);
