// The mix-in through which every runtime COM object reaches the core's shared Environment,
// and its IZDGlobalEnvironment. The object that derives from it supplies IUnknown.
#pragma once

#include <memory>

#include "Environment.h"

class ZDCObjEnvProxy : public IZDGlobalEnvironment {
 public:
  virtual ~ZDCObjEnvProxy() = default;

  void SetEnv(const std::shared_ptr<Environment>& spEnv);
  // Never empty: an object the core never set up gets an Environment of its own.
  std::shared_ptr<Environment>& GetEnv();

  HRESULT GetRenderGUID(DWORD renderType, GUID* guid) override;
  HRESULT SetRenderGUID(DWORD renderType, GUID guid) override;
  HRESULT ResetUniqueIDGen(LONG seed) override;
  HRESULT get_Locale(ULONG* locale) override;
  HRESULT put_Locale(ULONG locale) override;
  HRESULT get_DescriptorFolder(BSTR* folder) override;
  HRESULT put_DescriptorFolder(BSTR folder) override;
  HRESULT get_UserFolder(BSTR* folder) override;
  HRESULT put_UserFolder(BSTR folder) override;
  HRESULT get_ScratchFolder(BSTR* folder) override;
  HRESULT put_ScratchFolder(BSTR folder) override;
  HRESULT get_GlobalTextFormat(IZDTextFormat** format) override;
  HRESULT put_GlobalTextFormat(IZDTextFormat* format) override;
  HRESULT get_ModuleLocation(BSTR* folder) override;
  HRESULT get_AnalysisThumbnailWidth(ULONG* width) override;
  HRESULT put_AnalysisThumbnailWidth(ULONG width) override;
  HRESULT get_SupportedFullScreenRes(ULONG* width, ULONG* height) override;

 private:
  std::shared_ptr<Environment> m_spEnv;
};
