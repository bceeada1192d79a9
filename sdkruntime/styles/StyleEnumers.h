// The three enumerators behind the style catalogue: component styles and component text
// modules from their component categories, and engine style modules from "S…" folders that
// hold "data.scm", read through the engine's style configuration object.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "OutsideInterfaces.h"
#include "StyleData.h"
#include "com/registrar.h"

inline constexpr CATID CATID_ZDComponentStyles = {0x390F9E99, 0x171D, 0x4A3B, {0xA1, 0x85, 0xA0, 0xE4, 0x95, 0xBA, 0x86, 0xD0}};
inline constexpr CATID CATID_ZDComponentTexts = {0xFD8ABB6D, 0xB549, 0x4A66, {0x94, 0xA9, 0x3C, 0x36, 0x0C, 0xD0, 0x49, 0x70}};
// Every creation of an outside module: in-process server and handler, local and remote server.
constexpr DWORD kZDStyleClassContext = 0x17;

class DESStyEnumer {
 public:
  virtual ~DESStyEnumer();
  // S_OK with the next usable style of the category, E_FAIL once it is exhausted; a category
  // walk that cannot start returns its failure.
  HRESULT Next(LCID locale, _zdstydata& out);
  void Reset();
  HRESULT StyleFromCLSID(REFCLSID clsid, LCID locale, _zdstydata& out);
  // The record's component with one reference, or null.
  IZDStyle* CreateStyle(const _zdstydata& record);

 private:
  IEnumCLSID* m_spEnum = nullptr;
};

class DESTxtEnumer {
 public:
  virtual ~DESTxtEnumer();
  HRESULT Next(LCID locale, _zdtxtdata& out);
  void Reset();
  HRESULT TextFromCLSID(REFCLSID clsid, LCID locale, _zdtxtdata& out);
  IZDTextModule* CreateText(const _zdtxtdata& record);

 private:
  IEnumCLSID* m_spEnum = nullptr;
};

class ORBStyEnumer {
 public:
  ORBStyEnumer() = default;
  ORBStyEnumer(const ORBStyEnumer&) = delete;
  ORBStyEnumer& operator=(const ORBStyEnumer&) = delete;
  virtual ~ORBStyEnumer();

  void AddFolder(const std::u16string& folder) { m_wszPathVec.push_back(folder); }
  bool HasFolders() const { return !m_wszPathVec.empty(); }
  const std::vector<std::u16string>& Folders() const { return m_wszPathVec; }
  // Starts the folder walk again from the first folder, keeping the folder list.
  void Restart();
  // The next engine style module of the walk: E_FAIL when none is found by this request.
  HRESULT Next(LCID locale, _zdstydata& style, _zdtxtdata& text);
  HRESULT FromModule(const std::u16string& path, LCID locale, _zdstydata& style, _zdtxtdata& text);
  // The engine style of the record with one reference (the configuration object switched to
  // its module when needed), or null.
  IZDStyle* CreateStyle(const _zdstydata& record);

 private:
  // One folder's "S*" entries; `failed` when the folder could not be listed or held none.
  struct Search {
    std::vector<std::filesystem::path> entries;
    size_t next = 0;
    bool failed = false;
  };
  bool NextModulePath(std::u16string& path);
  bool EnsureConfig();

  std::optional<Search> m_search;
  std::vector<std::u16string> m_wszPathVec;
  LONG m_idx = -1;
  IZDStyleConfig* m_spStyCfg = nullptr;
  ZDBstr m_bsHeldModule{std::u16string()};
  bool m_bHandedOut = false;  // the configuration object is held by a style's user
};
