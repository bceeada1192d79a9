// The two classes through the runtime module: registered into the test's registry folder and
// created by class id, their failures reported with the class's ProgID as the source.
#include "styles_fixture.h"

namespace {

using StylesModule = StylesTest;

TEST_F(StylesModule, CreatedByClassIdWithErrorSource) {
  ASSERT_EQ(outside_register_module(zandu_test::bin_dir() + "/ZDRuntime.so"), S_OK);
  IDualZDStyleCollection* dual = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ZDStyleCollection, nullptr, CLSCTX_ALL, IID_IDualZDStyleCollection,
                             reinterpret_cast<void**>(&dual)),
            S_OK);
  // Starts as a non-null marker, so the null check after the call proves that the unsuccessful
  // lookup itself cleared the pointer.
  IDispatch* group = reinterpret_cast<IDispatch*>(1);
  EXPECT_EQ(dual->GetStyleGroupByName(Bstr(u"none"), &group), S_FALSE);
  EXPECT_EQ(group, nullptr);
  IErrorInfo* info = nullptr;
  // GetErrorInfo takes the error object off the thread and hands over its reference, so a second
  // fetch without a new failure would find none. Source and text are therefore both read from this
  // one object.
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  BSTR source = nullptr, text = nullptr;
  info->GetSource(&source);
  info->GetDescription(&text);
  EXPECT_EQ(ZDText(source), u"ZDRuntime.ZDStyleCollection.1");
  EXPECT_EQ(ZDText(text), u"Cannot find style group");
  SysFreeString(source);
  SysFreeString(text);
  info->Release();
  EXPECT_EQ(dual->MakeStyleGroup(Bstr(u"g"), &group), S_OK);
  ASSERT_NE(group, nullptr);
  group->Release();
  ISupportErrorInfo* sei = nullptr;
  ASSERT_EQ(dual->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&sei)), S_OK);
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IZDTitleCredits), S_OK);
  sei->Release();
  dual->Release();

  IZDStyleGroup* alone = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ZDStyleGroup, nullptr, CLSCTX_ALL, IID_IZDStyleGroup,
                             reinterpret_cast<void**>(&alone)),
            S_OK);
  Bstr style;
  // A group just created has no style at index 0, so this call fails and makes the class report
  // under its own ProgID. The info and source variables can be reused because their earlier
  // contents were released above.
  EXPECT_EQ(alone->get_Style(0, &style), E_INVALIDARG);
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  info->GetSource(&source);
  EXPECT_EQ(ZDText(source), u"ZDRuntime.ZDStyleGroup.1");
  SysFreeString(source);
  info->Release();
  alone->Release();
}

}  // namespace
