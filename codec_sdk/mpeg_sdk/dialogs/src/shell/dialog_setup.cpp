/*
 * Trims the record's page flags to what the bound libraries can serve, tests the incoming block
 * against the checkers of the enabled pages, and puts defaults in place of a refused block.
 * prepare_dialog_pages narrows the flags in place, so it has to run before the validation and the
 * start tab are worked out from them. The rest supports the window: page placement, the folder
 * separator, an error box usable as a printer, and combo boxes whose items carry their values as
 * item data.
 */
#include "dialog_setup.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "block_access.h"
#include "defaults.h"
#include "dialog_strings.h"
#include "ui/resources.h"
#include "ui/window.h"
#include "win32/module.h"

namespace {

constexpr uint32_t kVideoPages = MPGDLG_PAGE_BASIC | MPGDLG_PAGE_VIDEO | MPGDLG_PAGE_ADVANCED_VIDEO;
constexpr uint32_t kAllPages = kVideoPages | MPGDLG_PAGE_AUDIO | MPGDLG_PAGE_MUX;
constexpr int32_t kFatal = 0x1FFFF;  // results above it make a block invalid

// The first of `candidates` that `flags` holds, else `otherwise`.
uint32_t first_of(uint32_t flags, std::initializer_list<uint32_t> candidates, uint32_t otherwise) {
  for (uint32_t c : candidates)
    if (flags & c) return c;
  return otherwise;
}

}  // namespace

// The order of the three tests matters, because a start page moved by one may be moved on by the
// next. With only the multiplexer bound, a start on the basic page goes to audio and from there to
// the multiplexer.
bool prepare_dialog_pages(const sibling_libraries& libs, mpeg_dialog_params* record) {
  uint32_t& flags = record->flags;
  uint32_t& start = record->start_page;
  if (!libs.has_video()) {
    flags &= ~kVideoPages;
    if (start == MPGDLG_PAGE_BASIC || start == MPGDLG_PAGE_VIDEO || start == MPGDLG_PAGE_ADVANCED_VIDEO)
      start = MPGDLG_PAGE_AUDIO;
  }
  if (!libs.has_audio_page()) {
    flags &= ~MPGDLG_PAGE_AUDIO;
    if (start == MPGDLG_PAGE_AUDIO) start = first_of(flags, {1, 2, 4}, MPGDLG_PAGE_MUX);
  }
  if (!libs.has(DLG_SIBLING_MUX)) {
    flags &= ~MPGDLG_PAGE_MUX;
    if (start == MPGDLG_PAGE_MUX) start = first_of(flags, {1, 2, 4, 8}, 0);
  }
  if ((flags & kAllPages) == 0) return false;
  if (flags & MPGDLG_SD_ONLY) flags &= ~MPGDLG_HIGH_FRAME_RATES;
  return true;
}

bool incoming_settings_valid(const sibling_libraries& libs, uint32_t flags, const mpeg_all_settings* b) {
  const int32_t type = b->video.mpeg_type;
  const bool video = (flags & kVideoPages) != 0, audio = (flags & MPGDLG_PAGE_AUDIO) != 0,
             mux = (flags & MPGDLG_PAGE_MUX) != 0;
  // The combined check needs all three groups enabled; otherwise each enabled group is checked
  // alone. Type 38 skips the combined and the video check, but its audio and multiplexer parts are
  // still tested.
  if (libs.check_all() && video && audio && mux && type != 38) return libs.check_all()(nullptr, b, 1, 0) <= kFatal;
  if (video && type != 38 && libs.video_check()) {
    // The single checkers take writable pointers, so they work on copies and the const block stays
    // as it came.
    mpeg_v_settings v = b->video;
    if (libs.video_check()(nullptr, &v, 1, 0) > kFatal) return false;
  }
  if (audio) {
    // One slot holds either MPEG or PCM audio settings, and the layer decides which structure to
    // copy out. Layer 0 needs no checker.
    const int32_t layer = audio_layer(b);
    int32_t r;
    if (layer == 0) {
      r = 0;
    } else if (layer >= 1 && layer <= 3) {
      if (!libs.audio_check()) return false;
      mpeg_a_settings a = copy_out<mpeg_a_settings>(b, kAudioSlot);
      r = libs.audio_check()(nullptr, &a, type, b->audio_sample_rate, 1, 0);
    } else if (layer == 4 || (layer >= 10 && layer <= 13)) {
      if (!libs.pcm_check()) return false;
      pcm_a_settings p = copy_out<pcm_a_settings>(b, kAudioSlot);
      r = libs.pcm_check()(nullptr, &p, type, b->audio_sample_rate, 1, 0);
    } else {
      return false;
    }
    if (r > kFatal) return false;
  }
  // A missing multiplexer checker lets its part pass, unlike a missing audio checker above.
  if (mux && libs.mux_check()) {
    mpeg_m_settings m = copy_out<mpeg_m_settings>(b, kMuxRecord);
    if (libs.mux_check()(nullptr, &m, 1, nullptr) > kFatal) return false;
  }
  return true;
}

bool validate_incoming_settings(const sibling_libraries& libs, mpeg_dialog_params* record, mpeg_all_settings* b) {
  if ((record->flags & MPGDLG_NO_VALIDATION) || incoming_settings_valid(libs, record->flags, b)) return false;
  // Width and type are taken before InitSettingsForType rewrites the block. A refused block 480
  // wide at frame rate code 3 becomes type 3 with PAL set; one 1280 wide becomes type 0.
  const int32_t width = b->video.horizontal_size;
  const int32_t type = width == 352 ? 1 : width == 480 ? 3 : width == 704 || width == 720 ? 4 : 0;
  InitSettingsForType(libs, record, b, type, b->video.frame_rate_code == 3 ? 1 : 0);
  return true;
}

int start_tab(uint32_t flags, uint32_t start_page) {
  uint32_t below;
  switch (start_page) {
    case 2: below = 1; break;
    case 4: below = 1 | 2; break;
    case 8: below = 1 | 2 | 4; break;
    case 16: below = 1 | 2 | 4 | 8; break;
    default: return 0;
  }
  // Holds when tabs are added in rising bit order. With pages 1, 2, 8 and 16 enabled and start
  // page 8, the bits below are 1 and 2, so the tab is 2.
  return __builtin_popcount(flags & below);
}

POINT page_position(int tw, int th, int ih, int pw, int ph) {
  // Plain division rounds toward zero, so negative values need their own branch: -5 gives -3, not
  // -2. They occur when the page is larger than its space.
  auto half_down = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
  return POINT{half_down(tw - pw), ih + half_down(th - ph - ih)};
}

settings_folder_separator::settings_folder_separator(mpeg_dialog_params* record) : record_(record) {
  char* folder = record->settings_folder;
  // A field filled without a NUL gives its full size here, which then fails the room test.
  const size_t n = strnlen(folder, sizeof(record->settings_folder));
  // Room for the separator and the NUL behind it.
  if (n > 0 && n + 1 < sizeof(record->settings_folder) && folder[n - 1] != '/') {
    folder[n] = '/';
    folder[n + 1] = '\0';
    appended_ = true;
  }
}

settings_folder_separator::~settings_folder_separator() {
  if (!appended_) return;
  char* folder = record_->settings_folder;
  // Measured again because the folder may have changed while this object lived; the record must
  // outlive it.
  const size_t n = strnlen(folder, sizeof(record_->settings_folder));
  if (n > 0 && folder[n - 1] == '/') folder[n - 1] = '\0';
}

bool file_settings_available(const std::string& folder) {
  for (const char* name : {"mpgdec", "mpegin"}) {
    // Loading, rather than looking for the file, also rules out a library that exists but cannot
    // be loaded.
    HMODULE m = platform_load_path((folder + "/" + platform_sibling_file_name(name)).c_str());
    if (!m) return false;
    FreeLibrary(m);
  }
  return true;
}

int ShowErrorBox(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  // The localised format must take the same argument types as the one passed in; longer text is
  // cut at 2047 characters.
  std::vsnprintf(text, sizeof(text), localized_format(format), args);
  va_end(args);
  MessageBoxA(nullptr, text, dialog_string(DLG_STR_CAPTION).c_str(), MB_OK | MB_ICONERROR);
  return 0;
}

void* BoxPrinterLookup(const char* name) {
  // dialog_error_printer casts this pointer back to a dialog_printer, so ShowErrorBox must keep
  // that exact signature.
  return name && std::strcmp(name, "err_printf") == 0 ? reinterpret_cast<void*>(&ShowErrorBox) : nullptr;
}

namespace {

int add_combo_text(HWND combo, const std::string& text, LPARAM data) {
  const int index = int(SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
  // The returned index is used because a sorted combo may not append; a negative one is an error
  // and gets no data.
  if (index >= 0) SendMessageA(combo, CB_SETITEMDATA, WPARAM(index), data);
  return index;
}

}  // namespace

int AddComboItem(HWND combo, unsigned string_id, LPARAM data) {
  return add_combo_text(combo, " " + dialog_string(string_id), data);
}

int AddComboItem2(HWND combo, unsigned string_a, unsigned string_b, LPARAM data) {
  return add_combo_text(combo, " " + dialog_string(string_a) + " " + dialog_string(string_b), data);
}

void SelectComboByData(HWND combo, LPARAM data) {
  const int count = int(SendMessageA(combo, CB_GETCOUNT, 0, 0));
  // Among items with equal data the first wins.
  int at = 0;
  for (int i = 0; i < count; ++i)
    if (SendMessageA(combo, CB_GETITEMDATA, WPARAM(i), 0) == data) {
      at = i;
      break;
    }
  SendMessageA(combo, CB_SETCURSEL, WPARAM(at), 0);
}
