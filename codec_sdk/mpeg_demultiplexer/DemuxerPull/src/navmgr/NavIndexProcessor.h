// Seeks and backward steps through an index instead of scanning: the host's index attached
// through IIndexConfig, or the module's own per-stream index (built or loaded). A usable index
// hands its duration to the owner, which derives its byte rate from it.
#pragma once

#include <cstdint>

#include "NavIndex.h"
#include "NavParser.h"
#include "NavSeekPosition.h"
#include "SRRegistry.h"
#include "com/unknown.h"

namespace DMX {

// What the processor needs of the navigation manager.
class NavIndexOwner {
 public:
  virtual ~NavIndexOwner() = default;
  // 0: nothing; undefined: back to the registry's bit rate; else the rate from the duration.
  virtual void SetDuration(int64_t rtDuration, bool bFixed) = 0;
};

class NavIndexProcessor : public CUnknown, public IIndexConfig {
 public:
  NavIndexProcessor(SRRoot* root, NavIndexOwner* owner, IUnknown* outer);
  ~NavIndexProcessor() override = default;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  virtual void SetInternalIndex(bool present);

  // IIndexConfig
  HRESULT AttachIndex(IIndexSource* source) override;
  HRESULT IsIndexAvailable() override;

  void ReleaseIndex() { m_Index.Attach(nullptr); }
  HRESULT Seek(NavSeekPosition* current, NavSeekPosition* stop, NavParser* parser);
  HRESULT SeekInternal(NavSeekPosition* current, NavSeekPosition* stop, NavParser* parser);
  HRESULT StepBack();

  const NavIndex& GetIndex() const { return m_Index; }
  bool HasExternalIndex() const { return m_Index.HasSource(); }
  uint32_t m_ulCurrent = 0;
  int64_t m_rtBackTime = 0;

 private:
  HRESULT SeekExternal(NavSeekPosition* current, NavParser* parser);
  SRStream* FindIndexedStream() const;
  HRESULT ScanFrom(int64_t llPosition, int32_t frameDuration, NavParser* parser);

  NavIndexOwner* m_pNavManager;
  NavIndex m_Index;
  SRRoot* m_pRoot;
  bool m_bInternalIndex = false;
};

}  // namespace DMX
