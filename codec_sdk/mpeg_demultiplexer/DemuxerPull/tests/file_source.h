// The graph's async file source over a file, with its output pin and reader, for the tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "com/api.h"
#include "graph/graph.h"

namespace mpgdmx_test {

struct Source {
  IBaseFilter* filter = nullptr;
  IPin* pin = nullptr;
  IAsyncReader* reader = nullptr;
  explicit Source(const std::string& path) {
    // The built-in classes have to be registered before CoCreateInstance can find the file source.
    GraphRegisterBuiltinClasses();
    EXPECT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&filter)),
              S_OK);
    IFileSourceFilter* fs = nullptr;
    filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&fs));
    // Each byte becomes one 16-bit unit, which is right for ASCII paths only.
    const std::u16string wide(path.begin(), path.end());
    EXPECT_EQ(fs->Load(wide.c_str(), nullptr), S_OK);
    fs->Release();
    IEnumPins* e = nullptr;
    filter->EnumPins(&e);
    // Takes the first pin listed and keeps the reference that Next returned, until the destructor
    // releases it.
    e->Next(1, &pin, nullptr);
    e->Release();
    pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader));
  }
  ~Source() {
    if (reader) reader->Release();
    if (pin) pin->Release();
    if (filter) filter->Release();
  }
  // A copy would release the same three references a second time.
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
};

}  // namespace mpgdmx_test
