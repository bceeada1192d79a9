// The filter's property page (dialog 103): the mux type, splitting into files with their
// maximum size, the audio-to-video start synchronisation and the version line. Changes are
// pending parameter values, committed on Apply.
#pragma once

#include "CModuleConfig.h"
#include "mpegmux_filter.h"
#include "ui/proppage.h"
#include "ui/resources.h"

namespace muxmpeg {

enum : int {
  IDD_MUX_PAGE = 103,
  IDI_MUX = 102,
  IDS_MUX_TITLE = 3,
  IDS_MUX_VERSION = 4,
  IDS_MUX_FREE = 5,
  IDC_VERSION = 1000,
  IDC_COMPANY = 1027,
  IDC_ICON = 1028,
  IDC_MAX_SIZE = 1045,
  IDC_SIZE_LABEL = 1046,
  IDC_MBYTE = 1047,
  IDC_CLEAR_NAME = 1048,
  IDC_FILE_GROUP = 1053,
  IDC_TYPE_GROUP = 1054,
  IDC_MUX_TYPE = 1055,
  IDC_SYNC = 1056,
  IDC_SPLIT = 1057
};

// Makes the page's dialog, strings and version record known (the module does it as it loads).
void register_page_resources();

class CMpegMuxPropPage : public CBasePropertyPage {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);
  CMpegMuxPropPage(IUnknown* outer, HRESULT* phr);
  ~CMpegMuxPropPage() override;

  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  HRESULT OnApplyChanges() override;
  intptr_t OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  class sink;
  void enable_controls();
  void mark_dirty();
  void set_pending(const GUID& id, VARTYPE vt, int64_t value);
  void release_all();

  IMpegMuxSettings* settings_ = nullptr;
  IMpegMuxOptions* options_ = nullptr;
  IFileSinkFilter* file_sink_ = nullptr;
  IMpegMuxTypeMask* mask_ = nullptr;
  IMediaFilter* media_filter_ = nullptr;
  IModuleConfig* config_ = nullptr;
  sink* sink_ = nullptr;
  int32_t mux_type_ = 2;
  int32_t max_file_size_ = 0;
  uint32_t writer_mode_ = 0, sync_on_input_ = 0, display_mode_ = 0, show_split_ = 1;
  bool output_connected_ = false, stopped_ = true;
};

}  // namespace muxmpeg
