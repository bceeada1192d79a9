#include "dialog_strings.h"

#include <atomic>
#include <mutex>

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
};

// The library's version record: major and minor in the high word of the file version.
const VS_FIXEDFILEINFO kVersion = {0xFEEF04BD, 0x10000, 0x00010000, 0, 0x00010000, 0, 0x3F, 0, 0x40004, 2, 0, 0, 0};

const UiModuleResources kResources = {nullptr, 0, kStrings, int(sizeof(kStrings) / sizeof(kStrings[0])),
                                      nullptr, 0, nullptr, 0, &kVersion};

std::atomic<HINSTANCE> g_source{nullptr};

}  // namespace

HINSTANCE dialog_own_instance() {
  static const HINSTANCE own = [] {
    HINSTANCE i = ui_module_instance(reinterpret_cast<const void*>(&dialog_own_instance));
    ui_register_resources(i, &kResources);
    return i;
  }();
  return own;
}

HINSTANCE dialog_resource_instance() {
  HINSTANCE i = g_source.load();
  return i ? i : dialog_own_instance();
}

void set_dialog_resource_instance(HINSTANCE instance) { g_source.store(instance); }

std::string dialog_string(unsigned id) {
  char text[1024];
  int n = LoadStringA(dialog_resource_instance(), id, text, sizeof(text));
  if (n <= 0 && dialog_resource_instance() != dialog_own_instance())
    n = LoadStringA(dialog_own_instance(), id, text, sizeof(text));
  return n > 0 ? std::string(text, size_t(n)) : std::string();
}
