// The filter object without an input: identity per mode, interfaces in their order, pages,
// the input pin's types, the settings loaded at creation and saved at destruction, and the
// index-name values refused while no file is connected.
#include <gtest/gtest.h>

#include <string>

#include "DemuxerFilter.h"
#include "PropPageAbout.h"
#include "PropPageMain.h"
#include "com/api.h"
#include "dshow/testsupport/com_ref.h"
#include "registry_fixture.h"

namespace {

using DMX::DemuxerFilter;
using zandu::dshowtest::Ref;

// Creates the filter directly through its two factory functions, with no graph and no module
// loading, and questions it through its COM interfaces and its own accessors. Made owns the filter
// in each test, and interface references are declared after it so that they are released first.
// The settings test depends on this order, because the filter must really be destroyed at the end
// of its block for the next one to find the saved value.
class FilterObjectTest : public RegistryTest {};

struct Made {
  DemuxerFilter* f = nullptr;
  explicit Made(bool parser) {
    // Starts as a failure, so the factory has to write S_OK itself to pass the check.
    HRESULT hr = E_FAIL;
    CUnknown* u = parser ? DemuxerFilter::CreateStreamParser(nullptr, &hr) : DemuxerFilter::CreateDemultiplexer(nullptr, &hr);
    EXPECT_EQ(hr, S_OK);
    f = static_cast<DemuxerFilter*>(u);
    // A new CUnknown object starts with a count of zero; this reference is the one the destructor
    // gives back, and that release destroys the filter if no other is held.
    f->NonDelegatingAddRef();
  }
  ~Made() { f->NonDelegatingRelease(); }
};

TEST_F(FilterObjectTest, IdentitySetupAndPagesPerMode) {
  struct Row {
    bool parser;
    CLSID clsid;
    std::vector<GUID> pages;
  };
  const Row rows[] = {
      {false, CLSID_ZanduMpegDemultiplexer, {CLSID_ZanduMpgDmxAboutPage, CLSID_ZanduMpgDmxSettingsPage}},
      {true, DMX::CLSID_ZanduStreamParser, {CLSID_ZanduStreamParserAboutPage}},
  };
  for (const Row& row : rows) {
    Made m(row.parser);
    CLSID clsid{};
    EXPECT_EQ(m.f->GetClassID(nullptr), E_POINTER);
    ASSERT_EQ(m.f->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, row.clsid);
    // The same answer through the configuration's IPersist.
    Ref<IPersistStream> persist;
    ASSERT_EQ(m.f->QueryInterface(IID_IPersistStream, persist.out()), S_OK);
    // Cleared so that the next comparison cannot pass on the value left by the first call.
    clsid = GUID_NULL;
    ASSERT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, row.clsid);
    // Both filters hand out the demultiplexer's registration record.
    EXPECT_EQ(m.f->GetSetupData(), &DMX::kDemuxerSetup);
    EXPECT_EQ(*m.f->GetSetupData()->clsID, CLSID_ZanduMpegDemultiplexer);
    CAUUID pages{};
    ASSERT_EQ(m.f->GetPages(&pages), S_OK);
    // The count is asserted first, since the loop indexes the returned array by the expected
    // number of pages.
    ASSERT_EQ(pages.cElems, row.pages.size());
    for (size_t i = 0; i < row.pages.size(); ++i) EXPECT_EQ(pages.pElems[i], row.pages[i]);
    // The caller owns the page array and frees it with the COM task allocator.
    CoTaskMemFree(pages.pElems);
    EXPECT_EQ(m.f->IsStreamParser(), row.parser);
  }
}

TEST_F(FilterObjectTest, InterfacesPinsAndVendor) {
  Made m(false);
  // Only the input pin exists before a connection, so index 1 is already out of range.
  EXPECT_EQ(m.f->GetPinCount(), 1);
  ASSERT_NE(m.f->GetPin(0), nullptr);
  EXPECT_EQ(m.f->GetPin(1), nullptr);
  const IID asked[] = {IID_ISpecifyPropertyPages, IID_IMPEGSplitterSeeking, IID_IIndexConfig, IID_IPersist,
                       IID_IPersistStream, IID_IModuleConfig, IID_IBaseFilter, IID_IMediaFilter};
  for (const IID& iid : asked) {
    Ref<IUnknown> u;
    EXPECT_EQ(m.f->QueryInterface(iid, u.out()), S_OK);
    EXPECT_NE(u.p, nullptr);
  }
  // IIndexConfig is the navigation manager's answer.
  Ref<IUnknown> a, b;
  ASSERT_EQ(m.f->QueryInterface(IID_IIndexConfig, a.out()), S_OK);
  // The non-delegating query asks the manager itself, where the ordinary one could be passed on to
  // an owner; equal pointers show that the filter hands out the manager's interface.
  ASSERT_EQ(m.f->GetNavManager()->NonDelegatingQueryInterface(IID_IIndexConfig, b.out()), S_OK);
  EXPECT_EQ(a.p, b.p);
  LPWSTR vendor = nullptr;
  ASSERT_EQ(m.f->QueryVendorInfo(&vendor), S_OK);
  EXPECT_EQ(std::u16string(vendor), u" ");
  CoTaskMemFree(vendor);
  // A pushing upstream pin finds no IMemInputPin.
  Ref<IUnknown> mem;
  EXPECT_EQ(m.f->GetPin(0)->QueryInterface(IID_IMemInputPin, mem.out()), E_NOINTERFACE);
  EXPECT_EQ(mem.p, nullptr);
}

TEST_F(FilterObjectTest, InputPinTypes) {
  Made m(false);
  auto* pin = m.f->GetInputPin();
  CMediaType mt;
  EXPECT_EQ(pin->GetMediaType(0, nullptr), E_POINTER);
  // A negative index is an error in the argument, while one past the end is the normal end of the
  // enumeration. With 20 types the valid indexes are 0 to 19.
  EXPECT_EQ(pin->GetMediaType(-1, &mt), E_INVALIDARG);
  EXPECT_EQ(pin->GetMediaType(20, &mt), VFW_S_NO_MORE_ITEMS);
  ASSERT_EQ(pin->GetMediaType(19, &mt), S_OK);
  EXPECT_EQ(*mt.Type(), MEDIATYPE_Stream);
  EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_DOLBY_AC3);
  // Whatever the pin offers it must also accept, or a connection built from its own list would
  // fail.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(pin->GetMediaType(i, &mt), S_OK);
    EXPECT_EQ(pin->CheckMediaType(&mt), S_OK) << i;
  }
  // Both halves of the type count: a stream with an unlisted subtype is refused, and so is MPEG-2
  // video under the video major type instead of the stream one.
  const struct {
    GUID major, sub;
  } refused[] = {{MEDIATYPE_Stream, MEDIASUBTYPE_H264}, {MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO},
                 {MEDIATYPE_Audio, GUID_NULL}};
  for (const auto& r : refused) {
    CMediaType other;
    other.SetType(&r.major);
    other.SetSubtype(&r.sub);
    EXPECT_EQ(pin->CheckMediaType(&other), S_FALSE);
  }
}

LONG ValueOf(IModuleConfig* c, const GUID& id) {
  VARIANT v{};
  EXPECT_EQ(c->GetValue(&id, &v), S_OK);
  VARIANT w{};
  // Converts to one integer type so that callers need not know which variant type the parameter
  // uses. The result holds no allocation and needs no clearing.
  VariantChangeType(&w, &v, 0, VT_I4);
  VariantClear(&v);
  return w.lVal;
}

TEST_F(FilterObjectTest, SettingsLoadedAtCreationSavedAtDestruction) {
  {
    Made m(false);
    Ref<IModuleConfig> c;
    ASSERT_EQ(m.f->QueryInterface(IID_IModuleConfig, c.out()), S_OK);
    // The default, which the test can see only while no earlier settings are saved.
    EXPECT_EQ(ValueOf(c.p, PARAM_INIT_DATA_LENGTH), 0x400000);
    VARIANT v{};
    v.vt = VT_UI4;
    // Differs from the default, so finding it in the second filter shows that it was saved and
    // loaded.
    v.ulVal = 0x200000;
    ASSERT_EQ(c->SetValue(&PARAM_INIT_DATA_LENGTH, &v), S_OK);
    // The working record reaches the committed snapshot through the hook.
    ASSERT_EQ(c->ApplyPending(0), S_OK);
    EXPECT_EQ(m.f->GetSettings()->initDataLength, 0x200000u);
  }
  Made again(false);
  // Read without ApplyPending, so loaded settings must already be in the committed snapshot.
  EXPECT_EQ(again.f->GetSettings()->initDataLength, 0x200000u);
}

TEST_F(FilterObjectTest, IndexNamesWithoutAFile) {
  Made m(false);
  Ref<IModuleConfig> c;
  ASSERT_EQ(m.f->QueryInterface(IID_IModuleConfig, c.out()), S_OK);
  for (const GUID* id : {&PARAM_INDEX_TO_LOAD, &PARAM_INDEX_TO_SAVE}) {
    // A value that is no text is refused (the parameter takes texts only).
    VARIANT number{};
    // Only the variant's type matters here; its value stays 0.
    number.vt = VT_I4;
    EXPECT_TRUE(FAILED(c->SetValue(id, &number)));
    VARIANT text{};
    text.vt = VT_BSTR;
    // Empty text is of the right type, so this reaches the step that needs a connected file to
    // derive the index name from.
    text.bstrVal = SysAllocString(u"");
    // No upstream file source: neither loading nor saving can name the file.
    EXPECT_TRUE(FAILED(c->SetValue(id, &text)));
    // Frees the string allocated above, which SetValue leaves with the caller even when it fails.
    VariantClear(&text);
  }
  EXPECT_EQ(m.f->SetValue(nullptr, nullptr), E_POINTER);
}

}  // namespace
