/*
 * Implements the shared runtime settings: it normalises and builds folder paths, maps render types
 * to class ids, manages two COM objects and picks a full-screen size. Folder paths set or built
 * here end in a separator, so a file name can be appended directly. The text format and the EXIF
 * reader are each held by one reference, which the destructor releases. The text format exists
 * only after one of its two setup methods has supplied it, whereas the reader is created on
 * demand.
 */
#include "Environment.h"

#include <algorithm>

#include "FileUtilsEx.h"
#include "PathUtil.h"
#include "WinPaths.h"
#include "ZDDebugLog.h"
#include "com/api.h"
#include "ui/resources.h"
#include "win32/files.h"
#include "win32/module.h"

namespace {

std::u16string with_separator(const std::u16string& folder) {
  std::u16string out = folder;
  // An existing trailing separator is not doubled, and an empty folder becomes "/".
  if (out.empty() || out.back() != u'/') out += u'/';
  return out;
}

// Joins the parts onto the base; a join that does not fit leaves the path as it was.
std::u16string joined(std::u16string base, std::initializer_list<const char16_t*> parts) {
  for (const char16_t* part : parts) AppendPath(base, part);
  return with_separator(base);
}

}  // namespace

Environment::Environment() {
  // The address of a function inside the runtime identifies the module whose folder is wanted. The
  // result is then cut to the path limit.
  m_moduleFolder = zdpath::Wide(platform_module_dir(reinterpret_cast<const void*>(&platform_module_anchor)));
  if (m_moduleFolder.size() > zdpath::kMaxPathChars) m_moduleFolder.resize(zdpath::kMaxPathChars);
}

Environment::~Environment() {
  if (m_exifReader) m_exifReader->Release();
  if (m_textFormat) m_textFormat->Release();
}

bool Environment::SetDescriptorFolder(const std::u16string& folder) {
  m_descriptorFolder = with_separator(folder);
  return true;
}
bool Environment::SetUserFolder(const std::u16string& folder) {
  m_userFolder = with_separator(folder);
  return true;
}
bool Environment::SetScratchFolder(const std::u16string& folder) {
  m_scratchFolder = with_separator(folder);
  return true;
}

// A folder below the common (or per-user) application-data folder. When the shell cannot
// give the base, "bRet" is reported and the parts are joined onto an empty base.
static std::u16string default_folder(bool common, std::initializer_list<const char16_t*> parts) {
  std::u16string base;
  WinPaths paths;
  bool bRet = common ? paths.GetCommonAppDataFolder(base) : paths.GetAppDataFolder(base);
  ZDASSERT(bRet);
  if (!bRet) base.clear();
  return joined(base, parts);
}

const std::u16string& Environment::SetupDefaultDescriptorFolder() {
  // Goes below the common data folder, as scratch does, while the user folder is built below the
  // per-user one.
  m_descriptorFolder = default_folder(true, {u"zandu Technologies", u"071203", u"dscrp"});
  return m_descriptorFolder;
}

const std::u16string& Environment::SetupDefaultUserFolder() {
  m_userFolder = default_folder(false, {u"zandu Technologies", u"UserProfiles"});
  return m_userFolder;
}

const std::u16string& Environment::SetupDefaultScratchFolder() {
  m_scratchFolder = default_folder(true, {u"zandu Technologies", u"071203", u"scratch"});
  return m_scratchFolder;
}

bool Environment::GetRenderGUID(DWORD renderType, GUID* guid) const {
  auto it = m_renderers.find(renderType);
  if (it == m_renderers.end()) return false;
  // A null `guid` turns the call into a test of whether the type is registered.
  if (guid) *guid = it->second;
  return true;
}

bool Environment::SetupRenderGUIDs() {
  // Registers types 1, 2, 3 and 5, overwriting earlier entries for them and leaving others in
  // place. Type 4 gets no entry here, so GetRenderGUID returns false for it unless SetRenderGUID
  // has added one.
  SetRenderGUID(1, {0xDC21B198, 0x1F34, 0x4647, {0xBD, 0x55, 0xD9, 0x0A, 0x6F, 0x46, 0x3A, 0x59}});
  SetRenderGUID(2, {0x8E4E0EE6, 0x4037, 0x4616, {0xA2, 0x4F, 0xD2, 0xE3, 0x12, 0xFD, 0x2D, 0x82}});
  SetRenderGUID(3, {0x56DC174B, 0x9BFB, 0x479A, {0xA2, 0xDB, 0xE5, 0x6C, 0x04, 0x58, 0x8D, 0x84}});
  SetRenderGUID(5, {0x6C3A4FD0, 0x0BFE, 0x4A2A, {0x8D, 0x16, 0x39, 0x4E, 0x8C, 0x73, 0x75, 0xF0}});
  return true;
}

bool Environment::SetupGlobalTextFormat() {
  // The old format is dropped before the new one is created, so a failed creation leaves no global
  // format at all.
  if (m_textFormat) {
    m_textFormat->Release();
    m_textFormat = nullptr;
  }
  IZDTextFormat* format = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ZDTextFormatClass, nullptr, CLSCTX_ALL, IID_IZDTextFormat,
                              reinterpret_cast<void**>(&format))) || !format)
    return false;
  BSTR font = SysAllocString(u"-29,0,0,0,400,0,0,0,0,3,2,1,34,Arial");
  format->put_LogFontStr(font);
  // The string stays owned by this method, which frees it once the setter has returned.
  SysFreeString(font);
  format->put_Color(0xFFFFFF);
  // The text rectangle runs from 0.1 to 0.9 horizontally and from 0.8 to 0.9 vertically.
  format->put_TextRectXCoord(0.1);
  format->put_TextRectYCoord(0.8);
  format->put_TextRectWidth(0.8);
  format->put_TextRectHeight(0.1);
  format->put_VertAlign(16);
  format->put_HorAlign(16);
  // The reference from creation passes to the member, so no AddRef is needed.
  m_textFormat = format;
  return true;
}

bool Environment::SetGlobalTextFormatObj(IZDTextFormat* spTxtFmt) {
  ZDASSERT_AS(spTxtFmt != nullptr, "spTxtFmt.p");
  // Taking the new reference first makes it harmless to pass the format already held. Null is
  // reported but still clears the member. The header's getters add no reference, so a pointer
  // obtained from them can outlive its object once the format is replaced here.
  if (spTxtFmt) spTxtFmt->AddRef();
  if (m_textFormat) m_textFormat->Release();
  m_textFormat = spTxtFmt;
  return true;
}

IUnknown* Environment::GetExifReader() {
  // A failed creation leaves the member null, so the next call tries again.
  if (!m_exifReader) {
    CoCreateInstance(CLSID_ZDExifReader, nullptr, CLSCTX_ALL, IID_IZDExifReader, reinterpret_cast<void**>(&m_exifReader));
    ZDASSERT_AS(m_exifReader != nullptr, "m_spExifReader.p");
  }
  if (m_exifReader) m_exifReader->AddRef();
  return m_exifReader;
}

bool Environment::GetSupportedFullScreenRes(DWORD* width, DWORD* height) const {
  DEVMODEA current{};
  if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current)) {
    ZDASSERT_MSG("n/a", "Failed to EnumDisplaySettings for ENUM_CURRENT_SETTINGS mode");
    WriteDebugLog(__FILE__, __LINE__, "", "Failed to EnumDisplaySettings for ENUM_CURRENT_SETTINGS mode, last err=0x%x", 0u);
    return false;
  }
  // Mode 0 tests only that the file exists. Without it, or when the shorter side is at most 1024,
  // the current mode is returned unchanged.
  const bool check = platform_file_access(platform_map_path("c:\\zanduDebug\\FS_CheckRes.txt"), 0);
  if (check && std::min(current.dmPelsWidth, current.dmPelsHeight) > 1024) {
    DWORD bestW = 0, bestH = 0;
    uint64_t bestArea = 0;
    DEVMODEA mode{};
    for (DWORD i = 0; EnumDisplaySettingsA(nullptr, i, &mode); ++i) {
      // The limit applies to the shorter side in either orientation: 1600x900 qualifies and
      // 1920x1200 does not.
      if (std::min(mode.dmPelsWidth, mode.dmPelsHeight) > 1024) continue;
      const uint64_t area = uint64_t(mode.dmPelsWidth) * mode.dmPelsHeight;
      // The largest area wins, so 1600x900 (1,440,000) beats 1280x1024 (1,310,720). The strict
      // comparison keeps the first of several equal modes.
      if (area > bestArea) bestArea = area, bestW = mode.dmPelsWidth, bestH = mode.dmPelsHeight;
    }
    *width = bestW;
    *height = bestH;
    return true;
  }
  *width = current.dmPelsWidth;
  *height = current.dmPelsHeight;
  return true;
}
