/*
 * Edits a copy of the caller's settings block in a modal tabbed dialog and copies it back only
 * when the dialog ends with IDOK. The constructor fills the page_context that the pages share,
 * add_page then registers the pages, and run() starts the modal loop. Both window procedures find
 * their object through GWLP_USERDATA, set at WM_INITDIALOG, and pass messages to its methods. On
 * OK the pages that have a window save into the working block before it is copied out.
 */
#include "settings_dialog.h"

#include <cstring>

#include "dialog_strings.h"
#include "settings_from_file.h"
#include "settings_ini.h"
#include "ui/controls.h"
#include "ui/resources.h"
#include "ui/window.h"

namespace {

constexpr size_t kBlockBytes = sizeof(mpeg_all_settings);  // 1037
constexpr int kMaxPages = 5;

std::string text_or(const char* text, const std::string& otherwise) { return text && *text ? text : otherwise; }

// A message text with `path` in place of its first "%s" and "%%" read as '%'. The text may come
// from a language library: it is never used as a format, so any other '%' stands as written.
std::string with_path(const std::string& text, const std::string& path) {
  std::string out;
  bool placed = false;
  // The path is appended whole and not scanned again, so percent signs inside it survive. With the
  // path "a.hlp", "No %s (100%%) %s" becomes "No a.hlp (100%) %s": the second "%s" is copied
  // because `placed` is already set. A lone '%' at the very end fails the i + 1 test and is copied
  // too.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size()) {
      if (text[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (text[i + 1] == 's' && !placed) {
        out += path;
        placed = true;
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// A '|'-separated filter of the string table as the file choosers take it (NUL-separated).
std::string chooser_filter(unsigned id) {
  std::string f = dialog_string(id);
  // The chooser's list ends at two NULs. The string's own terminator supplies one, so the table
  // text has to end in '|' for the other: "INI|*.ini|" becomes INI, NUL, *.ini, NUL and the
  // terminator.
  for (char& c : f)
    if (c == '|') c = '\0';
  return f;
}

// Asks a file chooser with the string table's filter, default extension and title, starting in
// `folder`; the chosen path or an empty text.
std::string choose_file(HWND owner, bool save, unsigned filter_id, unsigned extension_id, unsigned title_id,
                        DWORD flags, const char* folder) {
  char path[MPGDLG_NAME_CHARS] = {};
  // OPENFILENAMEA holds bare pointers, so these strings must stay alive until the chooser returns.
  const std::string filter = chooser_filter(filter_id), extension = dialog_string(extension_id),
                    title = dialog_string(title_id);
  OPENFILENAMEA ofn{};
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = path;
  ofn.nMaxFile = sizeof(path);
  ofn.lpstrInitialDir = folder;
  ofn.lpstrTitle = title.c_str();
  ofn.Flags = flags;
  ofn.lpstrDefExt = extension.c_str();
  // A cancelled chooser and a failed one both return FALSE, so callers get the same empty text and
  // do nothing.
  return (save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn)) ? std::string(path) : std::string();
}

void set_font_of_children(HWND window, HFONT font) {
  for (HWND child : ui_children(window)) SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

}  // namespace

// ---- pages ------------------------------------------------------------------------------

settings_page::settings_page(int template_id, page_context* context, HINSTANCE instance)
    : context_(context), template_id_(template_id), instance_(instance) {}

// By now the derived part of the page is gone, so messages sent while the window is destroyed
// reach the base versions of the virtual handlers. A page that must act on the loss of its window
// has to be closed through end() first.
settings_page::~settings_page() {
  if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

// An existing window is kept. CreateDialogParamA runs WM_INITDIALOG in proc before it returns, so
// parent_ is set ahead of the call and proc itself stores hwnd_ for on_init_dialog to use.
bool settings_page::create(HWND parent) {
  if (hwnd_ && IsWindow(hwnd_)) return true;
  parent_ = parent;
  HINSTANCE instance = instance_ ? instance_ : dialog_template_instance(template_id_);
  hwnd_ = CreateDialogParamA(instance, MAKEINTRESOURCEA(template_id_), parent, &settings_page::proc,
                             reinterpret_cast<LPARAM>(this));
  return hwnd_ != nullptr;
}

void settings_page::end(INT_PTR) {
  if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
  // Cleared so that the destructor does not destroy the window again and create() can make a new
  // one.
  hwnd_ = nullptr;
}

intptr_t settings_page::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    auto* self = reinterpret_cast<settings_page*>(lp);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, lp);
    self->hwnd_ = hwnd;
    const mpeg_dialog_params* record = self->context_ ? self->context_->record : nullptr;
    if (record && (record->flags & MPGDLG_USE_FONT)) {
      // Each page creates its own font from the record and deletes it at WM_DESTROY, so it does
      // not depend on the lifetime of the dialog's font.
      self->font_ = CreateFontIndirectA(&record->font);
      set_font_of_children(hwnd, self->font_);
    }
    return self->on_init_dialog();
  }
  auto* self = reinterpret_cast<settings_page*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (!self) return FALSE;
  switch (msg) {
    case WM_COMMAND: {
      const WORD id = LOWORD(wp);
      // Enter and Escape inside a page are the dialog's OK and Cancel.
      if (id == IDOK || id == IDCANCEL) {
        // Posted, not sent: finish() destroys the pages, and posting lets this procedure return
        // before its window goes.
        if (self->parent_) PostMessageA(self->parent_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        return TRUE;
      }
      return self->on_command(id, HIWORD(wp), reinterpret_cast<HWND>(lp));
    }
    case WM_NOTIFY:
      return self->on_notify(reinterpret_cast<NMHDR*>(lp));
    case WM_SHOWWINDOW:
      if (wp) self->on_show();
      return FALSE;
    case WM_DESTROY:
      if (self->font_) DeleteObject(self->font_);
      self->font_ = nullptr;
      return FALSE;
    default:
      return self->on_message(msg, wp, lp);
  }
}

// ---- the dialog -------------------------------------------------------------------------

settings_dialog::settings_dialog(int template_id, const sibling_libraries& libs, mpeg_dialog_params* record,
                                 HWND parent, std::string module_folder)
    : template_id_(template_id),
      libs_(libs),
      record_(record),
      parent_(parent),
      module_folder_(std::move(module_folder)),
      separator_(record) {
  // `record` is used without a test and must not be null. Its settings may be null: the working
  // block then starts as all zeros, and OK copies nothing back.
  std::memset(&context_.working, 0, sizeof(context_.working));
  if (record->settings) std::memcpy(&context_.working, record->settings, kBlockBytes);
  context_.record = record;
  context_.libs = &libs;
  if (record->lookup) {
    printer_ = record->lookup;
    set_dialog_localisation_hook(reinterpret_cast<dialog_localize_fn>(record->lookup("localizeConvertStr")));
  } else {
    printer_ = &BoxPrinterLookup;
    set_dialog_localisation_hook(nullptr);
  }
  context_.caption = text_or(record->caption, dialog_string(DLG_STR_CAPTION));
  context_.presets_folder = text_or(record->presets_folder, "");
  // The slash lets a file name be appended directly: "presets" becomes "presets/". An empty folder
  // stays empty, since a lone "/" would name the root.
  if (!context_.presets_folder.empty() && context_.presets_folder.back() != '/') context_.presets_folder += '/';
  context_.help_file = text_or(record->help_file, "");
  context_.video_group = record->flags & 7;
  context_.audio_group = record->flags & MPGDLG_PAGE_AUDIO;
  context_.mux_group = record->flags & MPGDLG_PAGE_MUX;
  validate_incoming_settings(libs, record, &context_.working);
  start_tab_ = ::start_tab(record->flags, record->start_page);
}

settings_dialog::~settings_dialog() {
  pages_.clear();
  if (font_) DeleteObject(font_);
  set_dialog_localisation_hook(nullptr);
}

// Null for an index out of range, including the -1 that current_tab_ starts with, and for an entry
// stored without a page.
settings_page* settings_dialog::page(int index) const {
  return index >= 0 && index < int(pages_.size()) ? pages_[size_t(index)].page.get() : nullptr;
}

// Pages are refused once the window exists because on_init_dialog is where the tabs and page
// windows are made. A refused page is destroyed on return, as its ownership has already passed to
// the parameter.
int settings_dialog::add_page(int template_id, std::unique_ptr<settings_page> page, unsigned caption_id) {
  if (hwnd_ || pages_.size() >= size_t(kMaxPages)) return 0;
  entry e{std::move(page), template_id, {}};
  std::strncpy(e.caption, dialog_string(caption_id).c_str(), sizeof(e.caption) - 1);
  pages_.push_back(std::move(e));
  return 1;
}

INT_PTR settings_dialog::run() {
  return DialogBoxParamA(dialog_template_instance(template_id_), MAKEINTRESOURCEA(template_id_), parent_, &settings_dialog::proc,
                         reinterpret_cast<LPARAM>(this));
}

// Leaves current_tab_ alone: show_tab_selection updates it after a non-zero result, and until then
// page(current_tab_) is still the page being left.
int settings_dialog::select_page(int index) {
  if (current_tab_ >= 0 && !page(current_tab_)) return 0;
  settings_page* next = page(index);
  if (!next) return 0;
  if (settings_page* current = page(current_tab_); current && current->hwnd()) {
    current->commit_edits();
    ShowWindow(current->hwnd(), SW_HIDE);
  }
  if (!next->hwnd() && !next->create(hwnd_)) return 1;
  HWND tabs = GetDlgItem(hwnd_, DLG_ID_TABS);
  RECT tab{}, item{}, client{};
  GetWindowRect(tabs, &tab);
  SendMessageA(tabs, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
  GetClientRect(next->hwnd(), &client);
  const POINT at = page_position(tab.right - tab.left, tab.bottom - tab.top, item.bottom - item.top, client.right,
                                 client.bottom);
  MoveWindow(next->hwnd(), tab.left + at.x, tab.top + at.y, client.right, client.bottom, TRUE);
  ShowWindow(next->hwnd(), SW_SHOW);
  SetFocus(next->hwnd());
  return 1;
}

intptr_t settings_dialog::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    auto* self = reinterpret_cast<settings_dialog*>(lp);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, lp);
    self->hwnd_ = hwnd;
    return self->on_init_dialog();
  }
  auto* self = reinterpret_cast<settings_dialog*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (!self) return FALSE;
  switch (msg) {
    case WM_COMMAND:
      self->on_command(LOWORD(wp));
      return TRUE;
    case WM_NOTIFY: {
      const NMHDR* hdr = reinterpret_cast<const NMHDR*>(lp);
      if (hdr && hdr->idFrom == UINT_PTR(DLG_ID_TABS) && hdr->code == TCN_SELCHANGE) self->show_tab_selection();
      return FALSE;
    }
    default:
      return FALSE;
  }
}

BOOL settings_dialog::on_init_dialog() {
  if (record_->flags & MPGDLG_USE_FONT) {
    font_ = CreateFontIndirectA(&record_->font);
    set_font_of_children(hwnd_, font_);
  }
  SetWindowTextA(hwnd_, dialog_string(DLG_STR_CAPTION).c_str());
  const bool buttons = (record_->flags & MPGDLG_FILE_BUTTONS) != 0;
  const bool file_button = buttons && file_settings_available(module_folder_);
  for (int id : {int(DLG_ID_LOAD), int(DLG_ID_SAVE), int(DLG_ID_FILE)}) {
    const bool shown = id == DLG_ID_FILE ? file_button : buttons;
    HWND button = GetDlgItem(hwnd_, id);
    ShowWindow(button, shown ? SW_SHOW : SW_HIDE);
    // Hiding alone would leave the button's keyboard shortcut working, so a hidden button is
    // disabled as well.
    EnableWindow(button, shown ? TRUE : FALSE);
  }
  HWND tabs = GetDlgItem(hwnd_, DLG_ID_TABS);
  for (size_t i = 0; i < pages_.size(); ++i) {
    TCITEMA item{TCIF_TEXT, 0, 0, pages_[i].caption, 0, 0, 0};
    SendMessageA(tabs, TCM_INSERTITEMA, WPARAM(i), reinterpret_cast<LPARAM>(&item));
    // The page windows are made up front and hidden, so that finish() can also save pages the user
    // did not visit; it skips a page without a window.
    if (pages_[i].page) pages_[i].page->create(hwnd_);
    if (pages_[i].page && pages_[i].page->hwnd()) ShowWindow(pages_[i].page->hwnd(), SW_HIDE);
  }
  // TCM_SETCURSEL sends no TCN_SELCHANGE, so the command posted below is what shows the start
  // page. Being posted, it runs after WM_INITDIALOG, whose TRUE result lets the system set the
  // focus first; select_page then moves it to the page.
  SendMessageA(tabs, TCM_SETCURSEL, WPARAM(start_tab_), 0);
  PostMessageA(hwnd_, WM_COMMAND, MAKEWPARAM(DLG_CMD_SELECT_TAB, 0), 0);
  return TRUE;
}

void settings_dialog::show_tab_selection() {
  const int index = int(SendDlgItemMessageA(hwnd_, DLG_ID_TABS, TCM_GETCURSEL, 0, 0));
  if (index != current_tab_ && select_page(index)) current_tab_ = index;
}

void settings_dialog::finish(INT_PTR result) {
  for (entry& e : pages_) {
    if (!e.page || !e.page->hwnd()) continue;
    // Saving has to come before end(), which destroys the window and its controls. Pages save in
    // the order they were added, so the later one wins if two write the same field.
    if (result == IDOK) e.page->save();
    e.page->end(result);
  }
  // On Cancel this copy is skipped, and changes made in the working block go no further.
  if (result == IDOK && record_->settings) std::memcpy(record_->settings, &context_.working, kBlockBytes);
  EndDialog(hwnd_, result);
}

void settings_dialog::on_command(WORD id) {
  switch (id) {
    case IDOK: finish(IDOK); break;
    case IDCANCEL: finish(IDCANCEL); break;
    case DLG_CMD_SELECT_TAB: show_tab_selection(); break;
    case DLG_ID_LOAD: load_file(false); break;
    case DLG_ID_FILE: load_file(true); break;
    case DLG_ID_SAVE: save_file(); break;
    case DLG_ID_HELP: open_help(); break;
    default: break;
  }
}

void settings_dialog::load_file(bool mpeg_file) {
  const std::string path =
      mpeg_file ? choose_file(hwnd_, false, DLG_STR_MPEG_FILTER, DLG_STR_MPEG_DEFAULT_EXTENSION, DLG_STR_MPEG_TITLE,
                              OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST, record_->settings_folder)
                : choose_file(hwnd_, false, DLG_STR_INI_FILTER, DLG_STR_INI_DEFAULT_EXTENSION, DLG_STR_OPEN_TITLE,
                              OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST, record_->settings_folder);
  if (path.empty()) return;
  const int r = mpeg_file ? settings_from_mpeg_file(&BoxPrinterLookup, libs_, record_, &context_.working, path.c_str(), 1)
                          : load_settings_ini(&BoxPrinterLookup, libs_, record_, &context_.working, path.c_str(), 1);
  if (r == 0) {
    if (settings_page* p = page(current_tab_)) p->update_controls();
    for (entry& e : pages_)
      if (e.page) e.page->after_load();
  }
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void settings_dialog::save_file() {
  const std::string path = choose_file(hwnd_, true, DLG_STR_INI_FILTER, DLG_STR_INI_DEFAULT_EXTENSION, DLG_STR_SAVE_TITLE,
                                       OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN,
                                       record_->settings_folder);
  if (path.empty()) return;
  if (save_settings_ini(&BoxPrinterLookup, libs_, record_, &context_.working, path.c_str()) != 0)
    MessageBoxA(hwnd_, ("Unable to save settings to file " + path + ".").c_str(), context_.caption.c_str(),
                MB_OK | MB_ICONERROR);
}

void settings_dialog::open_help() {
  if (context_.help_file.empty()) return;
  const intptr_t r = reinterpret_cast<intptr_t>(
      ShellExecuteA(hwnd_, "open", context_.help_file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteA reports success as a value above 32; the others are error codes.
  if (r > 32) return;
  const std::string text = with_path(dialog_string(DLG_STR_HELP_FAILED), context_.help_file);
  MessageBoxA(hwnd_, text.c_str(), context_.caption.c_str(), MB_OK | MB_ICONERROR);
}
