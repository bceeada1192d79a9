// The dialog's pages by the record's flags, and the dialog run as the exported entry runs it.
#include <cstring>

#include "dialog_strings.h"
#include "pages.h"
#include "ui/window.h"

void add_standard_pages(settings_dialog& dialog) {
  page_context* c = dialog.context();
  const uint32_t flags = c->record->flags;
  basic_page* basic = nullptr;
  video_page* video = nullptr;
  audio_page* audio = nullptr;
  if (flags & MPGDLG_PAGE_BASIC) {
    auto p = std::make_unique<basic_page>(c);
    basic = p.get();
    dialog.add_page(1050, std::move(p), DLG_STR_PAGE_BASIC);
  }
  if (flags & MPGDLG_PAGE_VIDEO) {
    auto p = std::make_unique<video_page>(c, basic);
    video = p.get();
    dialog.add_page(1048, std::move(p), DLG_STR_PAGE_VIDEO);
  }
  if (flags & MPGDLG_PAGE_ADVANCED_VIDEO)
    dialog.add_page(1051, std::make_unique<advanced_video_page>(c, basic, video), DLG_STR_PAGE_ADVANCED_VIDEO);
  if (flags & MPGDLG_PAGE_AUDIO) {
    auto p = std::make_unique<audio_page>(c);
    audio = p.get();
    dialog.add_page(1052, std::move(p), DLG_STR_PAGE_AUDIO);
  }
  if (flags & MPGDLG_PAGE_MUX) dialog.add_page(1000, std::make_unique<mux_page>(c, basic, audio), DLG_STR_PAGE_MUX);
}

int run_settings_dialog(const sibling_libraries& libs, const mpeg_dialog_params* record, const std::string& module_folder,
                        resource_lookup own_lookup) {
  if (!record || !record->settings) return 2;
  mpeg_dialog_params copy;
  std::memcpy(&copy, record, sizeof(copy));
  if (!prepare_dialog_pages(libs, &copy)) return 2;
  if (copy.parent_window && !IsWindow(copy.parent_window)) return 2;
  if (!copy.lookup) copy.lookup = own_lookup;
  const int template_id = (copy.flags & MPGDLG_NO_BANNER) ? 101 : 104;
  INT_PTR result;
  {
    settings_dialog dialog(template_id, libs, &copy, copy.parent_window, module_folder);
    add_standard_pages(dialog);
    result = dialog.run();
  }
  // The settings folder's separator is the only change the dialog makes to the record; the
  // dialog took it off again, so the caller's record is as it came.
  if (result == IDOK) return 0;
  return result == -1 ? 2 : 1;
}
