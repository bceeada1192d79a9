// The frame every encoder and decoder filter module is built on: its factory table with the
// filter first and its property pages after it, the four exported module entries,
// registration with the filter mapper (extra categories and capability values), the page
// list of the filter, and the per-host key under which a filter keeps its settings.
#pragma once

#include <string>

#include "com/persist.h"
#include "com/server.h"
#include "dshow/register.h"

// What a module supplies: one table of its values.
struct FilterModuleDesc {
  const CFactoryTemplate* table;  // the filter first, then its pages
  int count;
  const CLSID* filter_clsid;
  const WCHAR* filter_name;
  const CLSID* const* categories;  // extra categories, registered with `mapper_data`
  int category_count;
  const REGFILTER2* mapper_data;
  // Encoders write the capability value "{BB4FAA02-596C-4129-8FB3-74E75421FA02}" = 1 under
  // the media encoder category's and the legacy category's instance keys.
  bool capabilities;
  const void* module_address;  // an address inside the module (its table will do)
};

// DllRegisterServer: the table's servers and the legacy entry, the extra categories, the
// capability values (best effort). The legacy result when it failed, else the mapper's.
HRESULT FilterFrameRegister(const FilterModuleDesc& desc);
// DllUnregisterServer: the servers and the legacy entry, "Filter\{CLSID}" and every extra
// category's entry; the last result.
HRESULT FilterFrameUnregister(const FilterModuleDesc& desc);
// ISpecifyPropertyPages::GetPages: the CLSIDs of every table entry after the first, in order.
HRESULT FilterFrameGetPages(const CFactoryTemplate* table, int count, CAUUID* pages);

// The file name after the last '/' or '\' of `program_path`; empty when there is no separator
// or nothing after it.
std::string FilterFrameHostName(const std::string& program_path);
// `fixed` (for example "Software\Korvane (Zandu)\<filter name>\") followed by the host file
// name of `program_path` (the running program's when null); empty (no key) when the path
// gives no host name.
std::u16string FilterFrameHostKey(const char* fixed, const char* program_path = nullptr);

// The module's four exported entries over its description.
#define ZANDU_FILTER_MODULE_EXPORTS(desc_fn)                                                       \
  ZANDU_COM_SERVER_EXPORTS(desc_fn().table, desc_fn().count)                                      \
  extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {                 \
    return FilterFrameRegister(desc_fn());                                                        \
  }                                                                                               \
  extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {               \
    return FilterFrameUnregister(desc_fn());                                                      \
  }
