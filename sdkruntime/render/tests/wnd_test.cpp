// The window control with a fake page document and script, on the headless window layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZDWnd.h"
#include "ui/window.h"
#include "win32/text.h"

namespace {

// Counted by hand: the fakes are plain objects the test owns.
template <class Itf>
class Counted : public Itf {
 public:
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  ULONG refs = 1;
};

std::string Text(const OLECHAR* s) { return s ? platform_utf16_to_utf8(s) : "(null)"; }

// The page's script object: records the look-ups and calls it gets.
class FakeScript : public Counted<IDispatch> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != IID_IDispatch) return *ppv = nullptr, E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    calls.push_back("ids " + std::string(riid == IID_NULL ? "IID_NULL" : "other") + " " + std::to_string(count) + " " +
                    std::to_string(lcid) + " " + Text(names[0]));
    *ids = id;
    return idsResult;
  }
  HRESULT Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argError) override {
    std::string c = "invoke " + std::to_string(dispid) + " " + (riid == IID_NULL ? "IID_NULL" : "other") + " " +
                    std::to_string(lcid) + " " + std::to_string(flags) + " named=" +
                    std::to_string(params->cNamedArgs) + " err=" + std::to_string(static_cast<int>(*argError)) +
                    " ex=" + (exception ? "yes" : "no") + " args:";
    for (UINT i = 0; i < params->cArgs; ++i)
      c += std::string(" ") + (params->rgvarg[i].vt == VT_BSTR ? "'" + Text(params->rgvarg[i].bstrVal) + "'" : "?");
    calls.push_back(c);
    result->vt = VT_BSTR;
    result->bstrVal = SysAllocString(u"answer");
    return invokeResult;
  }
  std::vector<std::string> calls;
  DISPID id = 42;
  HRESULT idsResult = S_OK, invokeResult = S_OK;
};

class FakeDocument : public Counted<IHTMLDocument2> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_IHTMLDocument2) return *ppv = nullptr, E_NOINTERFACE;
    *ppv = static_cast<IHTMLDocument2*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT get_Script(IDispatch** out) override {
    script.AddRef();
    *out = &script;
    return S_OK;
  }
  FakeScript script;
};

// An object of the page that is no HTML document.
class PlainObject : public Counted<IDispatch> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != IID_IDispatch) return *ppv = nullptr, E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

LRESULT HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcA(hwnd, msg, wp, lp); }

class WndTest : public testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA wc{};
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = "zdwnd test host";
    RegisterClassA(&wc);  // once per process; a second registration is refused
    host_ = CreateWindowExA(0, "zdwnd test host", "", 0, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(host_, nullptr);
    ASSERT_EQ(ZDCreateWnd(nullptr, IID_IZDWnd, reinterpret_cast<void**>(&wnd_)), S_OK);
    control_ = static_cast<CZDWnd*>(wnd_);
  }
  void TearDown() override {
    if (wnd_) wnd_->Release();
    DestroyWindow(host_);
  }
  void SetName(const char16_t* name) {
    BSTR b = name ? SysAllocString(name) : nullptr;
    EXPECT_EQ(wnd_->put_OnClickCallBackFn(b), S_OK);
    SysFreeString(b);
  }
  LRESULT Click() { return SendMessageA(control_->CreateControlWindow(host_), WM_LBUTTONDOWN, 0, 0); }

  HWND host_ = nullptr;
  IZDWnd* wnd_ = nullptr;
  CZDWnd* control_ = nullptr;
};

const std::string kLookUp = "ids IID_NULL 1 2048 ";
const std::string kInvoke = "invoke 42 IID_NULL 0 1 named=0 err=-1 ex=yes args: ''";

}  // namespace

TEST_F(WndTest, WindowIsTheFaceDialogOnceMade) {
  DWORD_PTR hwnd = 1;
  EXPECT_EQ(wnd_->get_Window(nullptr), E_POINTER);
  EXPECT_EQ(wnd_->get_Window(&hwnd), S_OK);
  EXPECT_EQ(hwnd, 0u) << "no window before the control is in place";
  HWND face = control_->CreateControlWindow(host_);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(control_->CreateControlWindow(host_), face);
  EXPECT_EQ(wnd_->get_Window(&hwnd), S_OK);
  EXPECT_EQ(hwnd, reinterpret_cast<DWORD_PTR>(face));
  EXPECT_EQ(GetParent(face), host_);
  EXPECT_EQ(GetWindowLongPtrA(face, GWL_STYLE), 0x40000040);
  EXPECT_EQ(GetWindowLongPtrA(face, GWL_EXSTYLE), 0x10000);
  EXPECT_TRUE(ui_children(face).empty()) << "an empty face";
  RECT r{};
  GetClientRect(face, &r);
  EXPECT_EQ(r.right, 600);  // 400 x 300 dialog units
  EXPECT_EQ(r.bottom, 487);
  DestroyWindow(host_);  // the face goes with its parent
  EXPECT_EQ(wnd_->get_Window(&hwnd), S_OK);
  EXPECT_EQ(hwnd, 0u);
}

TEST_F(WndTest, ClickCallsTheNamedScriptFunctionOnce) {
  struct Row {
    const char* name;
    bool advise;
    const char16_t* fn;  // null: none set
    std::vector<std::string> calls;
  };
  const std::vector<Row> rows = {
      {"nothing advised, no name", false, nullptr, {}},
      {"nothing advised, a name", false, u"onPick", {}},
      {"a document, no name", true, nullptr, {}},
      {"a document, an empty name", true, u"", {}},
      {"a document and a name", true, u"onPick", {kLookUp + "onPick", kInvoke}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeDocument doc;
    if (row.advise) {
      ASSERT_EQ(wnd_->AdviseDocument(&doc), S_OK);
    }
    SetName(row.fn);
    EXPECT_EQ(Click(), 0);
    EXPECT_EQ(doc.script.calls, row.calls);
    EXPECT_EQ(doc.script.refs, 1u) << "the script object is not kept";
    EXPECT_EQ(wnd_->UnAdviseDocument(), S_OK);
    EXPECT_EQ(doc.refs, 1u);
  }
}

TEST_F(WndTest, EachClickIsOneCall) {
  FakeDocument doc;
  ASSERT_EQ(wnd_->AdviseDocument(&doc), S_OK);
  SetName(u"onPick");
  doc.script.invokeResult = E_FAIL;  // a failing call has no visible effect
  EXPECT_EQ(Click(), 0);
  EXPECT_EQ(Click(), 0);
  EXPECT_EQ(doc.script.calls, (std::vector<std::string>{kLookUp + "onPick", kInvoke, kLookUp + "onPick", kInvoke}));
  wnd_->Release();  // destruction releases the document
  wnd_ = nullptr;
  EXPECT_EQ(doc.refs, 1u);
}

TEST_F(WndTest, ScriptCallHandsArgumentsLastFirstAndTheResultOver) {
  FakeDocument doc;
  BSTR args[] = {SysAllocString(u"a"), SysAllocString(u"b"), SysAllocString(u"c")};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(control_->CallScriptFn(3, args, &result), E_ACCESSDENIED) << "no document";
  ASSERT_EQ(wnd_->AdviseDocument(&doc), S_OK);
  SetName(u"show");
  EXPECT_EQ(control_->CallScriptFn(3, args, nullptr), E_INVALIDARG);
  EXPECT_EQ(control_->CallScriptFn(3, args, &result), S_OK);
  EXPECT_EQ(doc.script.calls,
            (std::vector<std::string>{kLookUp + "show", "invoke 42 IID_NULL 0 1 named=0 err=-1 ex=yes args: 'c' 'b' 'a'"}));
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(Text(result.bstrVal), "answer");
  VariantClear(&result);

  doc.script.calls.clear();
  doc.script.invokeResult = DISP_E_EXCEPTION;
  EXPECT_EQ(control_->CallScriptFn(1, args, &result), DISP_E_EXCEPTION);
  EXPECT_EQ(result.vt, VT_EMPTY) << "a failed call's result is cleared";
  doc.script.calls.clear();
  doc.script.idsResult = DISP_E_UNKNOWNNAME;
  EXPECT_EQ(control_->CallScriptFn(1, args, &result), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(doc.script.calls, std::vector<std::string>{kLookUp + "show"}) << "no call after a failed look-up";
  for (BSTR b : args) SysFreeString(b);
  wnd_->UnAdviseDocument();
}

TEST_F(WndTest, AdviseTakesOnlyAnHtmlDocument) {
  FakeDocument doc;
  PlainObject plain;
  EXPECT_EQ(wnd_->AdviseDocument(nullptr), E_INVALIDARG);
  ASSERT_EQ(wnd_->AdviseDocument(&doc), S_OK);
  EXPECT_EQ(doc.refs, 2u);
  EXPECT_EQ(wnd_->AdviseDocument(&plain), E_NOINTERFACE);
  EXPECT_EQ(doc.refs, 1u) << "the earlier document is released";
  EXPECT_EQ(plain.refs, 1u);
  SetName(u"onPick");
  EXPECT_EQ(Click(), 0);
  EXPECT_TRUE(doc.script.calls.empty()) << "nothing advised";
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(control_->CallScriptFn(0, nullptr, &result), E_ACCESSDENIED);
  EXPECT_EQ(wnd_->UnAdviseDocument(), S_OK) << "also with nothing advised";
}

TEST_F(WndTest, CallbackNameKeepsACopy) {
  BSTR out = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(wnd_->get_OnClickCallBackFn(nullptr), E_POINTER);
  EXPECT_EQ(wnd_->get_OnClickCallBackFn(&out), S_OK);
  EXPECT_EQ(out, nullptr) << "none set";
  BSTR name = SysAllocString(u"onPick");
  EXPECT_EQ(wnd_->put_OnClickCallBackFn(name), S_OK);
  EXPECT_EQ(wnd_->put_OnClickCallBackFn(name), S_OK);
  SysFreeString(name);
  EXPECT_EQ(wnd_->get_OnClickCallBackFn(&out), S_OK);
  EXPECT_EQ(Text(out), "onPick");
  SysFreeString(out);
  EXPECT_EQ(wnd_->put_OnClickCallBackFn(nullptr), S_OK);
  EXPECT_EQ(wnd_->get_OnClickCallBackFn(&out), S_OK);
  EXPECT_EQ(out, nullptr) << "put null, get null";
}

TEST_F(WndTest, MembersByNameSafetyAndEventPoint) {
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(wnd_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
  struct Row {
    const char16_t* name;
    DISPID id;
  };
  for (Row r : {Row{u"AdviseDocument", 0x60020000}, Row{u"UnAdviseDocument", 0x60020001}, Row{u"Window", DISPID_HWND},
                Row{u"OnClickCallBackFn", 0x60020003}}) {
    LPOLESTR name = const_cast<LPOLESTR>(r.name);
    DISPID id = 0;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id), S_OK) << Text(r.name);
    EXPECT_EQ(id, r.id);
  }
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = SysAllocString(u"fromScript");
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS put{&arg, &putId, 1, 1};
  EXPECT_EQ(dispatch->Invoke(0x60020003, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
  VariantClear(&arg);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT got;
  VariantInit(&got);
  EXPECT_EQ(dispatch->Invoke(0x60020003, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &got, nullptr, nullptr), S_OK);
  ASSERT_EQ(got.vt, VT_BSTR);
  EXPECT_EQ(Text(got.bstrVal), "fromScript");
  VariantClear(&got);
  EXPECT_EQ(dispatch->Invoke(DISPID_HWND, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &got, nullptr, nullptr), S_OK);
  EXPECT_EQ(got.vt, VT_UI8);
  EXPECT_EQ(got.ullVal, 0u);
  PlainObject plain;
  VariantInit(&arg);
  arg.vt = VT_DISPATCH;
  arg.pdispVal = &plain;
  DISPPARAMS advise{&arg, nullptr, 1, 0};
  EXPECT_EQ(dispatch->Invoke(0x60020000, IID_NULL, 0, DISPATCH_METHOD, &advise, nullptr, nullptr, nullptr), E_NOINTERFACE);
  dispatch->Release();

  IObjectSafety* safety = nullptr;
  ASSERT_EQ(wnd_->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety)), S_OK);
  DWORD supported = 0, enabled = 0;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IZDWnd, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 3), S_OK);
  safety->Release();

  IConnectionPointContainer* container = nullptr;
  ASSERT_EQ(wnd_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
  IConnectionPoint* point = nullptr;
  EXPECT_EQ(container->FindConnectionPoint(DIID__IZDWndEvents, &point), S_OK);
  ASSERT_NE(point, nullptr);
  point->Release();
  EXPECT_EQ(container->FindConnectionPoint(IID_IZDWnd, &point), CONNECT_E_NOCONNECTION);
  container->Release();
}
