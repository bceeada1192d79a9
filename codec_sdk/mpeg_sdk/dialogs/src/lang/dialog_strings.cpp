#include "dialog_strings.h"

#include <atomic>
#include <mutex>

#include <vector>

#include "page_resources.h"
#include "ui/resources.h"

namespace {

const UiStringResource kStrings[] = {
    {DLG_STR_INTERNAL, "Internal"},
    {DLG_STR_RANGE, "Entry must be in the range %d .. %d."},
    {DLG_STR_NONE, "None"},
    {DLG_STR_READ_FAILED, "Unable to read from settings file"},
    {DLG_STR_MPEG1, "MPEG-1"},
    {DLG_STR_VCD, "VCD"},
    {DLG_STR_MPEG2, "MPEG-2"},
    {DLG_STR_SVCD, "SVCD"},
    {DLG_STR_DVD, "DVD"},
    {DLG_STR_TS, "TS"},
    {DLG_STR_NTSC, "NTSC"},
    {DLG_STR_PAL, "PAL"},
    {DLG_STR_INI_EXTENSION, ".ini"},
    {DLG_STR_FULL_STOP, "."},
    {DLG_STR_WRITE_FAILED, "Unable to write value %d to key '%s', section '%s' in file %s."},
    {DLG_STR_DVB, "DVB"},
    {DLG_STR_MICROMV, "MicroMV"},
    {DLG_STR_DVHS, "DVHS"},
    {DLG_STR_ATSC, "ATSC"},
    {DLG_STR_ATSC_HDR, "ATSC HDR"},
    {DLG_STR_SD_LIMITS, "Invalid settings, must be within SDTV limits."},
    {DLG_STR_DVD_VR, "DVD-VR"},
    {DLG_STR_HDV_HD1, "HDV HD1"},
    {DLG_STR_HDV_HD2, "HDV HD2"},
    {DLG_STR_CABLELABS, "CableLabs"},
    {DLG_STR_D10, "D10"},
    {DLG_STR_XDCAM_HD, "XDCAM HD"},
    {DLG_STR_XDCAM_IMX, "XDCAM IMX"},
    {DLG_STR_AVCHD, "AVCHD"},
    // The built-in presets' file names (1137-1154) and display texts (1414-1431).
    {1137, "DVD NTSC 4x3 High Bitrate"},
    {1138, "DVD NTSC 4x3 Medium Bitrate"},
    {1139, "DVD NTSC 4x3 Low Bitrate"},
    {1140, "DVD NTSC 16x9 High Bitrate"},
    {1141, "DVD NTSC 16x9 Medium Bitrate"},
    {1142, "DVD NTSC 16x9 Low Bitrate"},
    {1143, "SVCD NTSC High Bitrate CBR"},
    {1144, "SVCD NTSC Standard Bitrate"},
    {1145, "VCD NTSC Standard Bitrate"},
    {1146, "DVD PAL 4x3 High Bitrate"},
    {1147, "DVD PAL 4x3 Medium Bitrate"},
    {1148, "DVD PAL 4x3 Low Bitrate"},
    {1149, "DVD PAL 16x9 High Bitrate"},
    {1150, "DVD PAL 16x9 Medium Bitrate"},
    {1151, "DVD PAL 16x9 Low Bitrate"},
    {1152, "SVCD PAL High Bitrate CBR"},
    {1153, "SVCD PAL Standard Bitrate"},
    {1154, "VCD PAL Standard Bitrate"},
    {1414, "DVD NTSC 4x3 High Bitrate"},
    {1415, "DVD NTSC 4x3 Medium Bitrate"},
    {1416, "DVD NTSC 4x3 Low Bitrate"},
    {1417, "DVD NTSC 16x9 High Bitrate"},
    {1418, "DVD NTSC 16x9 Medium Bitrate"},
    {1419, "DVD NTSC 16x9 Low Bitrate"},
    {1420, "SVCD NTSC High Bitrate CBR"},
    {1421, "SVCD NTSC Standard Bitrate"},
    {1422, "VCD NTSC Standard Bitrate"},
    {1423, "DVD PAL 4x3 High Bitrate"},
    {1424, "DVD PAL 4x3 Medium Bitrate"},
    {1425, "DVD PAL 4x3 Low Bitrate"},
    {1426, "DVD PAL 16x9 High Bitrate"},
    {1427, "DVD PAL 16x9 Medium Bitrate"},
    {1428, "DVD PAL 16x9 Low Bitrate"},
    {1429, "SVCD PAL High Bitrate CBR"},
    {1430, "SVCD PAL Standard Bitrate"},
    {1431, "VCD PAL Standard Bitrate"},
    {DLG_STR_SUM_CUSTOM, "Preset: Custom Settings"},
    {DLG_STR_SUM_PRESET, "Preset: %s"},
    {DLG_STR_SUM_VIDEO, "Video settings:"},
    {DLG_STR_SUM_FRAME_SIZE, "frame size: %d x %d"},
    {DLG_STR_SUM_FRAME_RATE, "frame rate: %.3f"},
    {DLG_STR_SUM_29_32, "(29.97 fps with 3:2 pulldown)"},
    {DLG_STR_SUM_30_32, "(30.0 fps with 3:2 pulldown)"},
    {DLG_STR_SUM_29_23, "(29.97 fps with 2:3 pulldown)"},
    {DLG_STR_SUM_30_23, "(30.0 fps with 2:3 pulldown)"},
    {DLG_STR_SUM_ASPECT, "aspect ratio:"},
    {DLG_STR_SUM_CBR, "bitrate: constant, %.2f Mbps"},
    {DLG_STR_SUM_VBR_AVG, "bitrate: variable, avg %.2f, max %.2f"},
    {DLG_STR_SUM_VBR_QUALITY, "bitrate: variable, max %.2f, constant quality %d"},
    {DLG_STR_SUM_ERROR, "Error: %s."},
    {DLG_STR_SUM_WARNING, "Warning: %s."},
    {DLG_STR_SUM_NO_VIDEO, "Video: none"},
    {DLG_STR_SUM_AUDIO_MPEG, "Audio settings (MPEG):"},
    {DLG_STR_SUM_LAYER, "layer: %d"},
    {DLG_STR_SUM_KBPS, "bitrate: %d kbps"},
    {DLG_STR_SUM_FREQUENCY, "frequency: %.1f kHz"},
    {DLG_STR_SUM_MODE, "mode:"},
    {DLG_STR_SUM_STEREO, "stereo"},
    {DLG_STR_SUM_JOINT, "joint stereo"},
    {DLG_STR_SUM_DUAL, "dual channel"},
    {DLG_STR_SUM_MONO, "mono"},
    {DLG_STR_SUM_CRC_ON, "CRC: on"},
    {DLG_STR_SUM_CRC_OFF, "CRC: off"},
    {DLG_STR_SUM_AUDIO_PCM, "Audio settings (PCM):"},
    {DLG_STR_SUM_NO_AUDIO, "Audio: none"},
    {DLG_STR_SUM_MUX, "Multiplexer settings:"},
    {DLG_STR_SUM_MUX_TYPE, "program stream type:"},
    {DLG_STR_SUM_MUX_CBR, "bitrate: constant, %.2f Mbps"},
    {DLG_STR_SUM_MUX_VBR, "bitrate: variable, %.2f Mbps maximum"},
    {DLG_STR_SUM_MUX_CBR_COMPUTED, "bitrate: constant, computed"},
    {DLG_STR_SUM_MUX_VBR_COMPUTED, "bitrate: variable, computed maximum"},
    {DLG_STR_SUM_MAX_FILE, "max file size: %d MB"},
    {DLG_STR_SUM_MAX_FILE_OFF, "max file size: off"},
    {DLG_STR_SUM_NO_MUX, "Multiplexing: none"},
    {DLG_STR_SUM_VIDEO_TYPE, "video stream type:"},
    {DLG_STR_SUM_29_DROP, "frame rate: 29.970 (drop frame)"},
    {DLG_STR_SUM_29_NON_DROP, "frame rate: 29.970 (non drop frame)"},
    {DLG_STR_SUM_SIZE, "estimated size: %u MB"},
    {DLG_STR_SUM_SIZE_MINUTE, "estimated size: %u MB / minute"},
    {DLG_STR_SUM_59_32, "(59.94 fps with 3:2 pulldown)"},
    {DLG_STR_SUM_60_32, "(60.0 fps with 3:2 pulldown)"},
    {DLG_STR_SUM_59_23, "(59.94 fps with 2:3 pulldown)"},
    {DLG_STR_SUM_60_23, "(60.0 fps with 2:3 pulldown)"},
    {DLG_STR_SUM_50_22, "(50.0 fps with 2:2 pulldown)"},
    {DLG_STR_SUM_AES3_302M, "Audio settings (AES3 SMPTE 302M):"},
    {DLG_STR_SUM_AES3_331M, "Audio settings (AES3 SMPTE 331M):"},
    {DLG_STR_SUM_AES3_382M, "Audio settings (AES3 SMPTE 382M):"},
    {DLG_STR_SUM_BITS, "Bits per sample: %d"},
    {DLG_STR_SUM_CHANNELS, "Channels: %d"},
    {DLG_STR_SUM_HDMV_LPCM, "HDMV LPCM"},
    // The dialog shell.
    {DLG_STR_CAPTION, "Advanced MPEG Settings"},
    {DLG_STR_HELP_FAILED, "Unable to open help file %s"},
    {DLG_STR_CUSTOM_ENTRY, "-Custom Settings-"},
    {DLG_STR_OPEN_TITLE, "Open a settings file"},
    {DLG_STR_INI_FILTER, "INI Files (*.INI)|*.ini|All Files (*.*)|*.*|"},
    {DLG_STR_SAVE_TITLE, "Save settings to a file"},
    {DLG_STR_INI_DEFAULT_EXTENSION, "ini"},
    {DLG_STR_PAGE_BASIC, "Basic Settings"},
    {DLG_STR_PAGE_VIDEO, "Video Settings"},
    {DLG_STR_PAGE_ADVANCED_VIDEO, "Advanced Video Settings"},
    {DLG_STR_PAGE_AUDIO, "Audio Settings"},
    {DLG_STR_PAGE_MUX, "Multiplexer Settings"},
    {DLG_STR_MPEG_FILTER, "MPEG Files (*.mpg;*.mpeg;*.m1v;*.m2v;*.vob;*.ts)|*.mpg;*.mpeg;*.m1v;*.m2v;*.vob;*.ts|All Files (*.*)|*.*|"},
    {DLG_STR_MPEG_DEFAULT_EXTENSION, "mpg"},
    {DLG_STR_MPEG_TITLE, "Get settings from an MPEG file"},
};

// The main dialog's two templates: 104 below the banner picture, 101 without it (record flag
// 0x80000). The pages come from their own templates.
const UiDialogItem kMainItems[] = {
    {"SysTabControl32", "", 1118, WS_VISIBLE | WS_TABSTOP, 7, 7, 320, 200},
    {"Button", "Load Settings", 1100, WS_VISIBLE | WS_TABSTOP, 7, 214, 52, 14},
    {"Button", "Save Settings", 1101, WS_VISIBLE | WS_TABSTOP, 62, 214, 52, 14},
    {"Button", "File Settings", 1282, WS_VISIBLE | WS_TABSTOP, 117, 214, 52, 14},
    {"Button", "OK", 1, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 172, 214, 50, 14},
    {"Button", "Cancel", 2, WS_VISIBLE | WS_TABSTOP, 225, 214, 50, 14},
    {"Button", "Help", 9, WS_VISIBLE | WS_TABSTOP, 278, 214, 50, 14},
};
const UiDialogItem kBannerItems[] = {
    {"Static", "", -1, WS_VISIBLE | SS_BITMAP, 0, 0, 334, 30},
    {"SysTabControl32", "", 1118, WS_VISIBLE | WS_TABSTOP, 7, 39, 320, 200},
    {"Button", "Load Settings", 1100, WS_VISIBLE | WS_TABSTOP, 7, 246, 52, 14},
    {"Button", "Save Settings", 1101, WS_VISIBLE | WS_TABSTOP, 62, 246, 52, 14},
    {"Button", "File Settings", 1282, WS_VISIBLE | WS_TABSTOP, 117, 246, 52, 14},
    {"Button", "OK", 1, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 172, 246, 50, 14},
    {"Button", "Cancel", 2, WS_VISIBLE | WS_TABSTOP, 225, 246, 50, 14},
    {"Button", "Help", 9, WS_VISIBLE | WS_TABSTOP, 278, 246, 50, 14},
};
const UiDialogTemplate kDialogs[] = {
    {101, WS_POPUP | WS_CAPTION | WS_SYSMENU, 334, 236, "MPEG Output Settings", "MS Sans Serif", 8, kMainItems,
     int(sizeof(kMainItems) / sizeof(kMainItems[0]))},
    {104, WS_POPUP | WS_CAPTION | WS_SYSMENU, 334, 268, "MPEG Output Settings", "MS Sans Serif", 8, kBannerItems,
     int(sizeof(kBannerItems) / sizeof(kBannerItems[0]))},
};

// The library's version record: major and minor in the high word of the file version.
const VS_FIXEDFILEINFO kVersion = {0xFEEF04BD, 0x10000, 0x00010000, 0, 0x00010000, 0, 0x3F, 0, 0x40004, 2, 0, 0, 0};

// The dialog's own tables followed by the pages' ones.
template <class T>
std::vector<T> joined(const T* own, int own_count, const T* more, int more_count) {
  std::vector<T> all(own, own + own_count);
  all.insert(all.end(), more, more + more_count);
  return all;
}

const UiModuleResources* resources() {
  static const std::vector<UiDialogTemplate> dialogs = [] {
    int n = 0;
    const UiDialogTemplate* pages = page_dialog_templates(&n);
    return joined(kDialogs, int(sizeof(kDialogs) / sizeof(kDialogs[0])), pages, n);
  }();
  static const std::vector<UiStringResource> strings = [] {
    int n = 0;
    const UiStringResource* pages = page_strings(&n);
    return joined(kStrings, int(sizeof(kStrings) / sizeof(kStrings[0])), pages, n);
  }();
  static const UiModuleResources table = {dialogs.data(), int(dialogs.size()), strings.data(), int(strings.size()),
                                          nullptr, 0, nullptr, 0, &kVersion};
  return &table;
}

std::atomic<HINSTANCE> g_source{nullptr};
std::atomic<dialog_localize_fn> g_localize{nullptr};

}  // namespace

HINSTANCE dialog_own_instance() {
  static const HINSTANCE own = [] {
    HINSTANCE i = ui_module_instance(reinterpret_cast<const void*>(&dialog_own_instance));
    ui_register_resources(i, resources());
    return i;
  }();
  return own;
}

HINSTANCE dialog_resource_instance() {
  HINSTANCE i = g_source.load();
  return i ? i : dialog_own_instance();
}

void set_dialog_resource_instance(HINSTANCE instance) { g_source.store(instance); }

HINSTANCE dialog_template_instance(int id) {
  const HINSTANCE source = dialog_resource_instance();
  return ui_find_dialog(source, MAKEINTRESOURCEA(id)) ? source : dialog_own_instance();
}

dialog_localize_fn dialog_localisation_hook() { return g_localize.load(); }
void set_dialog_localisation_hook(dialog_localize_fn hook) { g_localize.store(hook); }

const char* localized_format(const char* format) {
  const dialog_localize_fn hook = g_localize.load();
  const char* replaced = hook && format ? hook(format) : nullptr;
  return replaced ? replaced : format;
}

std::string dialog_string(unsigned id) {
  char text[1024];
  int n = LoadStringA(dialog_resource_instance(), id, text, sizeof(text));
  if (n <= 0 && dialog_resource_instance() != dialog_own_instance())
    n = LoadStringA(dialog_own_instance(), id, text, sizeof(text));
  return n > 0 ? std::string(text, size_t(n)) : std::string();
}
