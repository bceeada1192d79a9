// The About page of a filter module: the version line of the page's module, the product name
// and the toolkit's notice, each in its dialog control.
#pragma once

#include <string>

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
  HRESULT OnActivate() override;
  // "Version %d.%d.%d (build %d)" from version resource 1, or that it is not available.
  static std::string VersionText(HINSTANCE instance) { return FilterVersionText(instance); }

 private:
  Controls controls_;
  std::string product_;
};
