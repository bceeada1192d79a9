// The state one core object shares with every runtime object it creates: folders, locale,
// renderer class ids, the unique-id counter, the global text format, the EXIF reader and the
// display's full-screen size. Held by shared pointer.
#pragma once

#include <map>
#include <string>

#include "ZDInterfaces.h"

class Environment {
 public:
  Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  virtual ~Environment();

  DWORD Mode() const { return m_mode; }
  void SetMode(DWORD mode) { m_mode = mode; }

  const std::u16string& ModuleLocation() const { return m_moduleFolder; }
  // Tests place the runtime's folder (its "ZDRT.ini" and style folders) elsewhere.
  void SetModuleLocation(const std::u16string& folder) { m_moduleFolder = folder; }
  const std::u16string& DescriptorFolder() const { return m_descriptorFolder; }
  const std::u16string& UserFolder() const { return m_userFolder; }
  const std::u16string& ScratchFolder() const { return m_scratchFolder; }
  // Each stores the folder with a trailing "/" added unless it has one; always true.
  bool SetDescriptorFolder(const std::u16string& folder);
  bool SetUserFolder(const std::u16string& folder);
  bool SetScratchFolder(const std::u16string& folder);
  // The default folders: <common data>/zandu Technologies/071203/dscrp/, <user data>/zandu
  // Technologies/UserProfiles/, <common data>/zandu Technologies/071203/scratch/. Only the base
  // folder is created. Each stores and returns the folder.
  const std::u16string& SetupDefaultDescriptorFolder();
  const std::u16string& SetupDefaultUserFolder();
  const std::u16string& SetupDefaultScratchFolder();

  LCID Locale() const { return m_locale; }
  void SetLocale(LCID locale) { m_locale = locale; }
  DWORD AnalysisThumbnailWidth() const { return m_thumbnailWidth; }
  void SetAnalysisThumbnailWidth(DWORD width) { m_thumbnailWidth = width; }

  LONG NextUniqueID() { return m_uniqueID += 100; }
  void ResetUniqueIDGen(LONG seed) { m_uniqueID = seed; }

  bool GetRenderGUID(DWORD renderType, GUID* guid) const;
  void SetRenderGUID(DWORD renderType, const GUID& guid) { m_renderers[renderType] = guid; }
  bool SetupRenderGUIDs();

  // A new ZDTextFormat with the default caption format; false when it cannot be created.
  bool SetupGlobalTextFormat();
  IZDTextFormat* GetGlobalTextFormatObj() const { return m_textFormat; }
  IZDTextFormat* GlobalTextFormat() const { return m_textFormat; }
  bool SetGlobalTextFormatObj(IZDTextFormat* format);
  // The outside EXIF reader, made on first use; returned with a reference added (null when
  // it cannot be created).
  IUnknown* GetExifReader();
  // The platform reads QuickTime files natively: nothing to initialise.
  int InitQuickTime() { return 0; }
  // The display's full-screen mode (see the debug switch "FS_CheckRes.txt").
  bool GetSupportedFullScreenRes(DWORD* width, DWORD* height) const;

 private:
  DWORD m_mode = 0;
  std::u16string m_moduleFolder;
  LCID m_locale = 1033;
  std::u16string m_descriptorFolder, m_userFolder, m_scratchFolder;
  std::map<DWORD, GUID> m_renderers;
  LONG m_uniqueID = 0;
  DWORD m_thumbnailWidth = 0;
  IZDTextFormat* m_textFormat = nullptr;
  IUnknown* m_exifReader = nullptr;
};
