// The settings dialog's window: a modal, tabbed dialog over a working copy of the caller's
// block, its pages as modeless children placed in the tab control, OK and Cancel, and the Load,
// Save, File Settings and Help buttons.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dialog_setup.h"
#include "mpgdlg.h"
#include "sibling_binding.h"
#include "ui/types.h"

// What every page receives: the record, the working block and the dialog's texts and groups.
struct page_context {
  mpeg_dialog_params* record = nullptr;
  mpeg_all_settings working;  // the caller's 1037 bytes
  std::string caption, presets_folder, help_file;
  uint32_t video_group = 0, audio_group = 0, mux_group = 0;
  int current_page_id = 0;  // 1 basic, 2 video, 3 advanced video, 4 audio, 5 multiplexer
  const sibling_libraries* libs = nullptr;
};

// Control ids of the dialog templates 101 and 104.
enum : int {
  DLG_ID_HELP = 9,
  DLG_ID_LOAD = 1100,
  DLG_ID_SAVE = 1101,
  DLG_ID_TABS = 1118,
  DLG_ID_FILE = 1282,
  DLG_CMD_SELECT_TAB = 32868,  // posted once the dialog is up: shows the start tab
};

// The base of every page: a modeless child dialog of its template.
class settings_page {
 public:
  settings_page(int template_id, page_context* context, HINSTANCE instance = nullptr);
  virtual ~settings_page();
  settings_page(const settings_page&) = delete;
  settings_page& operator=(const settings_page&) = delete;

  // Reloads every control from the working block.
  virtual void update_controls() {}
  // Applies the edit box that holds the focus.
  virtual void commit_edits() {}
  // The saving direction of the data exchange, at OK.
  virtual void save() {}
  // Settings were loaded into the working block (every page hears it; the current one has
  // already reloaded its controls).
  virtual void after_load() {}

  bool create(HWND parent);
  void end(INT_PTR result);
  HWND hwnd() const { return hwnd_; }
  int template_id() const { return template_id_; }

 protected:
  virtual BOOL on_init_dialog() { return TRUE; }
  virtual BOOL on_command(WORD, WORD, HWND) { return FALSE; }
  virtual BOOL on_notify(NMHDR*) { return FALSE; }
  // Shown (WM_SHOWWINDOW with TRUE).
  virtual void on_show() {}
  // Every other message (scrolling, owner drawing); FALSE when not handled.
  virtual intptr_t on_message(UINT, WPARAM, LPARAM) { return FALSE; }
  HWND parent() const { return parent_; }
  page_context* context_;

 private:
  static intptr_t proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  int template_id_;
  HINSTANCE instance_;
  HWND hwnd_ = nullptr, parent_ = nullptr;
  HFONT font_ = nullptr;
};

class settings_dialog {
 public:
  // Construction: the working copy, the printer lookup and localisation hook, the texts, the
  // settings folder's separator, the check of the incoming block (unless 0x40) and the start
  // tab. `module_folder` is where the File Settings button looks for its two libraries.
  settings_dialog(int template_id, const sibling_libraries& libs, mpeg_dialog_params* record, HWND parent,
                  std::string module_folder);
  ~settings_dialog();
  settings_dialog(const settings_dialog&) = delete;
  settings_dialog& operator=(const settings_dialog&) = delete;

  // 1 when stored; 0 once the window exists or five pages are registered.
  int add_page(int template_id, std::unique_ptr<settings_page> page, unsigned caption_id);
  // 1 when shown (or the new page's window could not be made), 0 for an index without a page.
  int select_page(int index);
  // Runs the dialog modally: IDOK, IDCANCEL, or -1 when it could not be made.
  INT_PTR run();

  page_context* context() { return &context_; }
  resource_lookup printer_lookup() const { return printer_; }
  int start_tab() const { return start_tab_; }
  int current_tab() const { return current_tab_; }
  HWND hwnd() const { return hwnd_; }
  settings_page* page(int index) const;

 private:
  struct entry {
    std::unique_ptr<settings_page> page;
    int template_id;
    char caption[80];
  };
  static intptr_t proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  BOOL on_init_dialog();
  void on_command(WORD id);
  void show_tab_selection();
  void finish(INT_PTR result);
  void load_file(bool mpeg_file);
  void save_file();
  void open_help();

  int template_id_;
  const sibling_libraries& libs_;
  mpeg_dialog_params* record_;
  HWND parent_, hwnd_ = nullptr;
  std::string module_folder_;
  page_context context_;
  resource_lookup printer_;
  settings_folder_separator separator_;
  std::vector<entry> pages_;
  int start_tab_ = 0, current_tab_ = -1;
  HFONT font_ = nullptr;
};
