// The About page of a filter module: the version line of the page's module, the product name
// and the toolkit's notice, each in its dialog control; optionally the module's logo, blended
// into the page after each paint.
#pragma once

#include <string>

#include "FilterLogo.h"
#include "FilterModule.h"
#include "ui/proppage.h"

class FilterAboutPage : public CBasePropertyPage {
 public:
  // The dialog's controls that take the three texts.
  struct Controls {
    int version, name, notice;
  };
  FilterAboutPage(const char* page_name, IUnknown* outer, int dialog_id, int title_id, Controls controls,
                  const char* product);
  ~FilterAboutPage() override;
  HRESULT OnActivate() override;
  // With a logo: loaded at connection, released at disconnection.
  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  intptr_t OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;
  // "Version %d.%d.%d (build %d)" from version resource 1, or that it is not available.
  static std::string VersionText(HINSTANCE instance) { return FilterVersionText(instance); }

 protected:
  // The page shows bitmap `bitmap_id` of its module with its own alpha at (x, y).
  void SetLogo(int bitmap_id, int x, int y) { logo_id_ = bitmap_id, logo_x_ = x, logo_y_ = y; }

 private:
  int logo_id_ = 0, logo_x_ = 0, logo_y_ = 0;
  FilterPageLogo logo_;
  Controls controls_;
  std::string product_;
};
