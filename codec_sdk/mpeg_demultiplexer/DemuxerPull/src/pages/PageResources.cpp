// The demultiplexer module's page resources.
#include "PageResources.h"

#include "Logging.h"

namespace {

// Only its address matters: it lies inside this module and so identifies the module's instance.
const char kAnchor = 0;

constexpr DWORD kStatic = WS_CHILD | WS_VISIBLE;

// The four numbers after the style are position and size. Items with empty text are filled by
// PropPageAbout::OnActivate through their identifiers; fixed labels use -1 as they are never
// looked up.
const UiDialogItem kAboutDemuxItems[] = {
    {"Static", "", IDC_ABOUT_DEMUX_NAME, kStatic, 32, 66, 128, 8},
    {"Static", "Version:", -1, kStatic, 32, 74, 27, 8},
    {"Static", "", IDC_ABOUT_VERSION, kStatic, 60, 74, 70, 8},
    {"Static", "", IDC_ABOUT_NOTICE, kStatic, 32, 82, 139, 8},
    {"Static", "Free software of the zandu media toolkit", -1, kStatic, 32, 90, 93, 8},
    {"Static", "", IDC_ABOUT_WEB, kStatic, 32, 103, 93, 8},
};
const UiDialogItem kAboutParserItems[] = {
    {"Static", "", IDC_ABOUT_PARSER_NAME, kStatic, 32, 66, 128, 8},
    {"Static", "Version:", -1, kStatic, 32, 74, 27, 8},
    {"Static", "", IDC_ABOUT_VERSION, kStatic, 60, 74, 70, 8},
    {"Static", "", IDC_ABOUT_NOTICE, kStatic, 32, 82, 139, 8},
    {"Static", "Free software of the zandu media toolkit", -1, kStatic, 32, 90, 93, 8},
    {"Static", "", IDC_ABOUT_WEB, kStatic, 32, 103, 93, 8},
};
// The last number is the length of the item array and must change with it.
const UiDialogTemplate kDialogs[] = {
    {IDD_ABOUT_DEMUX, WS_CHILD, 178, 142, "", "MS Sans Serif", 8, kAboutDemuxItems, 6},
    {IDD_SETTINGS, WS_CHILD, 231, 149, "", "MS Sans Serif", 8, nullptr, 0},
    {IDD_ABOUT_PARSER, WS_CHILD, 178, 142, "", "MS Sans Serif", 8, kAboutParserItems, 6},
};
const UiStringResource kStrings[] = {{IDS_SETTINGS_TITLE, "Settings"}, {IDS_ABOUT_TITLE, "About"}};
const UiBitmapResource kBitmaps[] = {{IDB_LOGO, 96, 48, 24}};

// Both objects have static storage because the registration is given pointers to them.
VS_FIXEDFILEINFO g_version{};
UiModuleResources g_resources{};

}  // namespace

VS_FIXEDFILEINFO MpgDmxVersionRecord() {
  const ModuleVersion& v = ZanduMpgDmxVersion();
  VS_FIXEDFILEINFO f{};
  f.dwSignature = 0xFEEF04BD;
  f.dwStrucVersion = 0x10000;
  // Two 16-bit parts share each word: version 2.5 gives 0x00020005. PropPageAbout::VersionText
  // splits them again in the same order.
  f.dwFileVersionMS = (static_cast<DWORD>(v.major) << 16) | v.minor;
  f.dwFileVersionLS = (static_cast<DWORD>(v.build) << 16) | v.revision;
  f.dwProductVersionMS = f.dwFileVersionMS;
  f.dwProductVersionLS = f.dwFileVersionLS;
  return f;
}

void MpgDmxRegisterResources(const VS_FIXEDFILEINFO* version) {
  const HINSTANCE instance = ui_module_instance(&kAnchor);
  ui_register_resources(instance, nullptr);
  if (version) g_version = *version;
  // The counts 3, 2 and 1 must match the dialog, string and bitmap arrays. With a null version,
  // the table carries no record, whatever g_version still holds.
  g_resources = UiModuleResources{kDialogs, 3, kStrings, 2, nullptr, 0, kBitmaps, 1, version ? &g_version : nullptr};
  ui_register_resources(instance, &g_resources);
}
