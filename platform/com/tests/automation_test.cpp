// A dual test interface over a dispatch table, its type information, connection points fired
// from other threads, error information per thread and across modules, the IObjectSafety
// helper, registrar scripts, type-library keys and component categories.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <thread>

#include "com/com.h"
#include "registry_fixture.h"
#include "win32/module.h"

namespace {

inline constexpr IID IID_IDualTest = {0x5a1d0101, 0x2222, 0x4333, {0x84, 0x44, 0, 0, 0, 0, 0, 1}};
inline constexpr IID DIID_TestEvents = {0x1375F7CD, 0x7F0D, 0x4E7A, {0x8C, 0xFE, 0xFE, 0x65, 0x01, 0xF2, 0x51, 0xAA}};
// The same identifier stands as text in kClassScript, and the registrar test compares the two
// through CLSIDFromProgID, so change both together.
inline constexpr CLSID CLSID_DualTest = {0xE54CC455, 0xEFD4, 0x4CEE, {0xB5, 0x14, 0xA9, 0xCD, 0x78, 0xD0, 0x5F, 0xB2}};

// Each method can be called directly through the vtable or by its id through Invoke, which reaches
// it by way of kMembers.
struct IDualTest : IDispatch {
  virtual HRESULT GetLastErrorCode(LONG* code) = 0;
  virtual HRESULT get_MusicLevel(double* level) = 0;
  virtual HRESULT put_MusicLevel(double level) = 0;
  virtual HRESULT Describe(LONG number, BSTR text, BSTR* out) = 0;
  virtual HRESULT Fail() = 0;
};

class CDualTest;
// Declared before the class because kMembers needs the call functions, and the class in turn takes
// kTable as a template argument.
CDualTest* self(IUnknown* o);

HRESULT call_get_last_error(IUnknown* o, VARIANT*, VARIANT* r);
HRESULT call_get_level(IUnknown* o, VARIANT*, VARIANT* r);
HRESULT call_put_level(IUnknown* o, VARIANT* a, VARIANT*);
HRESULT call_describe(IUnknown* o, VARIANT* a, VARIANT* r);
HRESULT call_fail(IUnknown* o, VARIANT*, VARIANT*);

// Each row holds a name, an id, the kind of call, the result type, the parameter count and types,
// and the function to run. The two MusicLevel rows share one id and differ in kind. Row order
// counts: the type information test expects row 2 to be the property put.
const ComDispatchMember kMembers[] = {
    {u"GetLastErrorCode", 0x60020022, DISPATCH_METHOD, VT_I4, 0, {}, call_get_last_error},
    {u"MusicLevel", 0x60020023, DISPATCH_PROPERTYGET, VT_R8, 0, {}, call_get_level},
    {u"MusicLevel", 0x60020023, DISPATCH_PROPERTYPUT, VT_EMPTY, 1, {VT_R8}, call_put_level},
    {u"Describe", 0x60020024, DISPATCH_METHOD, VT_BSTR, 2, {VT_I4, VT_BSTR}, call_describe},
    {u"Fail", 0x60020025, DISPATCH_METHOD, VT_EMPTY, 0, {}, call_fail},
};
// The 5 is the number of rows in kMembers and is written by hand, so it must follow when a row is
// added.
const ComDispatchTable kTable = {&IID_IDualTest, u"IDualTest", kMembers, 5};
// No function is given, since this table only describes the event for type information; a fired
// event arrives at the sink's own Invoke.
const ComDispatchMember kEventMembers[] = {{u"TLDone", 2, DISPATCH_METHOD, VT_EMPTY, 0, {}, nullptr}};
const ComDispatchTable kEvents = {&DIID_TestEvents, u"_ITestEvents", kEventMembers, 1};

// A test object that reaches IDispatch through IDualTest alone. It names only the untrusted-caller
// option for IObjectSafety, which the safety test relies on when it asks for the data option and
// expects a refusal.
class CDualTest : public ComObjectRoot,
                  public ComDispatchImpl<IDualTest, kTable>,
                  public IConnectionPointContainer,
                  public IProvideClassInfo2,
                  public ISupportErrorInfo,
                  public ComObjectSafetyImpl<CDualTest, INTERFACESAFE_FOR_UNTRUSTED_CALLER> {
 public:
  // IDispatch is answered with the IDualTest pointer and IProvideClassInfo with the
  // IProvideClassInfo2 one, as each derives from the other. IPersistStream is left out, and the
  // safety test uses it as an interface the object lacks.
  BEGIN_INTERFACE_MAP(CDualTest)
  INTERFACE_ENTRY(IID_IDualTest, IDualTest)
  INTERFACE_ENTRY(IID_IDispatch, IDualTest)
  INTERFACE_ENTRY(IID_IConnectionPointContainer, IConnectionPointContainer)
  INTERFACE_ENTRY(IID_IProvideClassInfo, IProvideClassInfo2)
  INTERFACE_ENTRY(IID_IProvideClassInfo2, IProvideClassInfo2)
  INTERFACE_ENTRY(IID_ISupportErrorInfo, ISupportErrorInfo)
  INTERFACE_ENTRY(IID_IObjectSafety, IObjectSafety)
  END_INTERFACE_MAP()

  void FinalRelease() { events.UnadviseAll(); }

  // The comma expression stores the value and then returns S_OK.
  HRESULT GetLastErrorCode(LONG* code) override { return *code = 7, S_OK; }
  HRESULT get_MusicLevel(double* level) override { return *level = level_, S_OK; }
  HRESULT put_MusicLevel(double level) override {
    // Refuses before storing, so a bad level leaves the old one in place and error information
    // behind.
    if (level < 0 || level > 1) return ComReportError(CLSID_DualTest, "level out of range", IID_IDualTest, E_INVALIDARG);
    level_ = level;
    return S_OK;
  }
  HRESULT Describe(LONG number, BSTR text, BSTR* out) override {
    // A null text counts as empty; the number 12 with the text "x" gives "x:12".
    const std::u16string s = std::u16string(text ? text : u"") + u":" + platform_utf8_to_utf16(std::to_string(number));
    *out = SysAllocString(s.c_str());
    return S_OK;
  }
  HRESULT Fail() override { return ComReportError(CLSID_DualTest, "it failed", IID_IDualTest, E_FAIL); }

  HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override {
    if (points) *points = nullptr;
    return E_NOTIMPL;
  }
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
    if (!point) return E_POINTER;
    *point = nullptr;
    // There is a single connection point. The out pointer is already null at this line, so a
    // refused caller does not keep a stale one.
    if (riid != DIID_TestEvents) return CONNECT_E_NOCONNECTION;
    return GetInterface(&events, reinterpret_cast<void**>(point));
  }
  HRESULT GetClassInfo(ITypeInfo** info) override { return ComCreateClassTypeInfo(CLSID_DualTest, &kTable, &kEvents, info); }
  HRESULT GetGUID(DWORD kind, GUID* guid) override {
    if (!guid) return E_POINTER;
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *guid = DIID_TestEvents;
    return S_OK;
  }
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_IDualTest ? S_OK : S_FALSE; }

  // A member of the object rather than a separate allocation. FinalRelease calls its UnadviseAll,
  // which is how sinks still connected at the end are let go.
  ComConnectionPoint events{this, DIID_TestEvents};
  double level_ = 0.5;
};

// The cast goes through IDualTest because the class has several bases derived from IUnknown, and a
// direct cast would be ambiguous. It follows that `o` must be the IUnknown part of the IDualTest
// base.
CDualTest* self(IUnknown* o) { return static_cast<CDualTest*>(static_cast<IDualTest*>(o)); }
// Only the value is written. The tag the tests later see, VT_I4 here, comes from the result type
// in the table row and not from this function.
HRESULT call_get_last_error(IUnknown* o, VARIANT*, VARIANT* r) { return self(o)->GetLastErrorCode(&r->lVal); }
HRESULT call_get_level(IUnknown* o, VARIANT*, VARIANT* r) { return self(o)->get_MusicLevel(&r->dblVal); }
// The argument is already a double: the caller in the first test passes the text "0.25", and it is
// converted to the row's VT_R8 before this runs.
HRESULT call_put_level(IUnknown* o, VARIANT* a, VARIANT*) { return self(o)->put_MusicLevel(a[0].dblVal); }
// Arguments arrive here in declaration order, number first, although DISPPARAMS holds them
// reversed.
HRESULT call_describe(IUnknown* o, VARIANT* a, VARIANT* r) { return self(o)->Describe(a[0].lVal, a[1].bstrVal, &r->bstrVal); }
HRESULT call_fail(IUnknown* o, VARIANT*, VARIANT*) { return self(o)->Fail(); }

// The caller owns the one reference and must release it.
IDualTest* make_object() {
  IDualTest* p = nullptr;
  EXPECT_EQ(ComCreateInstance<CDualTest>(nullptr, IID_IDualTest, reinterpret_cast<void**>(&p)), S_OK);
  return p;
}

VARIANT var_i4(LONG v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}
// The text is allocated, so the caller must clear the result, unlike one from var_i4.
VARIANT var_text(const OLECHAR* s) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BSTR;
  x.bstrVal = SysAllocString(s);
  return x;
}

TEST(AutomationDispatch, NamesIdsAndInvoke) {
  IDualTest* p = make_object();
  DISPID id = 0;
  // Spelled in small letters on purpose: the table has "GetLastErrorCode", so this shows that
  // names match without regard to case.
  LPOLESTR name = const_cast<LPOLESTR>(u"getlasterrorcode");
  ASSERT_EQ(p->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 0x60020022);
  name = const_cast<LPOLESTR>(u"MusicLevel");
  ASSERT_EQ(p->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 0x60020023);
  // The second entry asks for a parameter by name. Parameter names are not in the table, so the
  // call as a whole fails, yet the member's id is still filled in and only the unknown one becomes
  // DISPID_UNKNOWN.
  LPOLESTR two[] = {const_cast<LPOLESTR>(u"Describe"), const_cast<LPOLESTR>(u"number")};
  DISPID ids[2];
  EXPECT_EQ(p->GetIDsOfNames(IID_NULL, two, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 0x60020024);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  name = const_cast<LPOLESTR>(u"NoSuch");
  EXPECT_EQ(p->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);

  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(p->Invoke(0x60020022, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 7);
  // A put and a get sharing one id; the value arrives as text and is converted.
  VARIANT value = var_text(u"0.25");
  // A property put has to name its value argument with this id; the next test shows the code
  // returned when it is missing.
  DISPID put_id = DISPID_PROPERTYPUT;
  DISPPARAMS put{&value, &put_id, 1, 1};
  ASSERT_EQ(p->Invoke(0x60020023, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
  // Callers that cannot tell a method from a property pass both flags; the get row must still be
  // found, and not the put row with the same id.
  ASSERT_EQ(p->Invoke(0x60020023, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_R8);
  EXPECT_EQ(result.dblVal, 0.25);
  VariantClear(&value);
  // Arguments come last-first: rgvarg[1] is the first parameter.
  VARIANT args[2] = {var_text(u"x"), var_i4(12)};
  DISPPARAMS two_args{args, nullptr, 2, 0};
  ASSERT_EQ(p->Invoke(0x60020024, IID_NULL, 0, DISPATCH_METHOD, &two_args, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(platform_utf16_to_utf8(result.bstrVal), "x:12");
  // Frees the text Describe allocated, which now belongs to the caller.
  VariantClear(&result);
  VariantClear(&args[0]);
  p->Release();
}

TEST(AutomationDispatch, WrongCallsGiveTheirCodes) {
  IDualTest* p = make_object();
  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT word = var_text(u"loud");
  VARIANT number = var_i4(1);
  DISPID put_id = DISPID_PROPERTYPUT;
  DISPPARAMS one_arg{&number, nullptr, 1, 0};
  DISPPARAMS put_text{&word, &put_id, 1, 1};
  DISPPARAMS put_unnamed{&number, nullptr, 1, 0};
  // Reversed order again: pair[1] is the first parameter, a VT_I4 that this text cannot become.
  // pair[0] is a number where text is wanted, which converts, so the one bad argument is at index
  // 1.
  VARIANT pair[2] = {var_i4(1), var_text(u"not a number")};
  DISPPARAMS bad_first{pair, nullptr, 2, 0};
  // One row per failing call. They share `result`, so the check after the loop shows that none of
  // them wrote to it.
  struct Case {
    const char* what;
    DISPID id;
    WORD flags;
    DISPPARAMS* params;
    const IID* riid;
    HRESULT expect;
  } cases[] = {
      {"too many arguments", 0x60020022, DISPATCH_METHOD, &one_arg, &IID_NULL, DISP_E_BADPARAMCOUNT},
      {"too few arguments", 0x60020024, DISPATCH_METHOD, &one_arg, &IID_NULL, DISP_E_BADPARAMCOUNT},
      {"unknown id", 0x60029999, DISPATCH_METHOD, &none, &IID_NULL, DISP_E_MEMBERNOTFOUND},
      {"get is not put", 0x60020022, DISPATCH_PROPERTYPUT, &put_text, &IID_NULL, DISP_E_MEMBERNOTFOUND},
      {"put of text that is no number", 0x60020023, DISPATCH_PROPERTYPUT, &put_text, &IID_NULL, DISP_E_TYPEMISMATCH},
      {"put without its named argument", 0x60020023, DISPATCH_PROPERTYPUT, &put_unnamed, &IID_NULL, DISP_E_PARAMNOTOPTIONAL},
      {"named arguments to a method", 0x60020022, DISPATCH_METHOD, &put_text, &IID_NULL, DISP_E_NONAMEDARGS},
      {"interface id not null", 0x60020022, DISPATCH_METHOD, &none, &IID_IDualTest, DISP_E_UNKNOWNINTERFACE},
      {"second argument of the wrong type", 0x60020024, DISPATCH_METHOD, &bad_first, &IID_NULL, DISP_E_TYPEMISMATCH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A start value that no call here should report, so an index that was never written would show
    // up.
    UINT arg_error = 99;
    EXPECT_EQ(p->Invoke(c.id, *c.riid, 0, c.flags, c.params, &result, nullptr, &arg_error), c.expect);
    if (c.params == &bad_first) {
      EXPECT_EQ(arg_error, 1u);  // the position in rgvarg
    }
  }
  EXPECT_EQ(result.vt, VT_EMPTY);  // no failure wrote a result
  // A failing member: DISP_E_EXCEPTION with the error information it set.
  EXCEPINFO ex{};
  // With an EXCEPINFO the member's own code moves into scode and the call returns
  // DISP_E_EXCEPTION. The caller then owns the strings and frees them.
  EXPECT_EQ(p->Invoke(0x60020025, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, &ex, nullptr), DISP_E_EXCEPTION);
  EXPECT_EQ(ex.scode, E_FAIL);
  EXPECT_EQ(platform_utf16_to_utf8(ex.bstrDescription), "it failed");
  SysFreeString(ex.bstrDescription);
  SysFreeString(ex.bstrSource);
  // With no EXCEPINFO the member's code comes back directly. The error information stays in the
  // thread's slot, and fetching it below also empties the slot for the tests that follow.
  EXPECT_EQ(p->Invoke(0x60020025, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), E_FAIL);
  IErrorInfo* left = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &left), S_OK);  // without EXCEPINFO the information stays for the caller
  left->Release();
  VariantClear(&word);
  VariantClear(&pair[1]);
  p->Release();
}

TEST(AutomationDispatch, TypeInformationFromTheTables) {
  IDualTest* p = make_object();
  UINT count = 0;
  EXPECT_EQ(p->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ITypeInfo* info = nullptr;
  ASSERT_EQ(p->GetTypeInfo(0, 0, &info), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, IID_IDualTest);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  EXPECT_EQ(attr->cFuncs, 5);
  // Given back to the ITypeInfo that handed it out, before that object is released.
  info->ReleaseTypeAttr(attr);
  FUNCDESC* f = nullptr;
  // The index is the row's position in kMembers, not an id: row 2 is the put with id 0x60020023,
  // and 5 is one past the end.
  ASSERT_EQ(info->GetFuncDesc(2, &f), S_OK);
  EXPECT_EQ(f->memid, 0x60020023);
  EXPECT_EQ(f->invkind, DISPATCH_PROPERTYPUT);
  info->ReleaseFuncDesc(f);
  EXPECT_EQ(info->GetFuncDesc(5, &f), TYPE_E_ELEMENTNOTFOUND);
  info->Release();

  IProvideClassInfo2* pci = nullptr;
  ASSERT_EQ(p->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&pci)), S_OK);
  GUID source{};
  EXPECT_EQ(pci->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
  EXPECT_EQ(source, DIID_TestEvents);
  ITypeInfo* cls = nullptr;
  ASSERT_EQ(pci->GetClassInfo(&cls), S_OK);
  ASSERT_EQ(cls->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  EXPECT_EQ(attr->guid, CLSID_DualTest);
  // The class lists two interfaces: IDualTest at index 0 and the events at index 1, which carries
  // the default and source flags checked below.
  EXPECT_EQ(attr->cImplTypes, 2);
  cls->ReleaseTypeAttr(attr);
  INT flags = 0;
  HREFTYPE ref = 0;
  ASSERT_EQ(cls->GetImplTypeFlags(1, &flags), S_OK);
  EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
  // The event interface is reached in two steps: the index gives a reference, and the reference
  // gives the type information.
  ASSERT_EQ(cls->GetRefTypeOfImplType(1, &ref), S_OK);
  ITypeInfo* events = nullptr;
  ASSERT_EQ(cls->GetRefTypeInfo(ref, &events), S_OK);
  BSTR event_name = nullptr;
  UINT names = 0;
  // Here 2 is the member id of TLDone; kEventMembers has only one row.
  EXPECT_EQ(events->GetNames(2, &event_name, 1, &names), S_OK);
  EXPECT_EQ(platform_utf16_to_utf8(event_name), "TLDone");
  SysFreeString(event_name);
  events->Release();
  cls->Release();
  pci->Release();
  p->Release();
}

// An event sink: counts its calls, may unadvise itself during one.
class Sink final : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // The event interface has to be answered here. The cookie test shows that Advise refuses an
    // object that lacks it with CONNECT_E_CANNOTCONNECT.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID_TestEvents) return GetInterface(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ref.increment(); }
  ULONG Release() override {
    // The count is kept in a local because the object may be gone after delete this.
    const ULONG n = ref.decrement();
    if (n == 0) delete this;
    return n;
  }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                 UINT*) override {
    // These checks run inside each fired event and pin down what Fire passes on to a sink.
    EXPECT_EQ(riid, IID_NULL);
    EXPECT_EQ(locale, LOCALE_USER_DEFAULT);
    EXPECT_EQ(flags, DISPATCH_METHOD);
    last_id = id;
    last_args = params->cArgs;
    ++calls;
    // Disconnects while Fire is still in this call. The members are read here for the last time,
    // and the sink must stay alive until Invoke returns.
    if (unadvise_from) unadvise_from->Unadvise(cookie);
    return S_OK;
  }
  // Starts at one for whoever creates the sink, so a test must release it after Advise has taken
  // its own reference.
  RefCount ref{1};
  // Atomic because events can be fired from a thread other than the test's.
  std::atomic<int> calls{0};
  DISPID last_id = 0;
  UINT last_args = 0;
  // Not counted as a reference; the fixture holds the point for the whole test.
  IConnectionPoint* unadvise_from = nullptr;
  DWORD cookie = 0;
};

class AutomationEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    object = make_object();
    IConnectionPointContainer* c = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&c)), S_OK);
    // The object's own interface is not an event interface, so no point is found for it. The next
    // call then fills `point` for the test.
    EXPECT_EQ(c->FindConnectionPoint(IID_IDualTest, &point), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(c->FindConnectionPoint(DIID_TestEvents, &point), S_OK);
    c->Release();
  }
  void TearDown() override {
    point->Release();
    object->Release();
  }
  // Gives the concrete class, since Fire and capacity are not part of IConnectionPoint. The cast
  // is valid because make_object creates nothing but a CDualTest.
  ComConnectionPoint& cp() { return static_cast<CDualTest*>(object)->events; }
  IDualTest* object = nullptr;
  IConnectionPoint* point = nullptr;
};

TEST_F(AutomationEvents, CookiesAreSlotsPlusOneAndFreedSlotsAreReused) {
  Sink* sinks[6];
  DWORD cookies[6] = {};
  for (int i = 0; i < 5; ++i) {
    sinks[i] = new Sink;
    ASSERT_EQ(point->Advise(sinks[i], &cookies[i]), S_OK);
    // A cookie is the slot index plus one, which leaves 0 free to mean no connection.
    EXPECT_EQ(cookies[i], static_cast<DWORD>(i + 1));
  }
  EXPECT_EQ(cp().capacity(), 8u);  // 4 slots, doubled at the fifth
  // Cookie 2 is slot 1, the one of sinks[1]. A second Unadvise, the zero cookie and one beyond the
  // slots must fail without harming the others.
  EXPECT_EQ(point->Unadvise(2), S_OK);
  EXPECT_EQ(point->Unadvise(2), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point->Unadvise(99), CONNECT_E_NOCONNECTION);
  VARIANT arg = var_text(u"done");
  // Fire returns the number of sinks it called: five connected less the one removed.
  EXPECT_EQ(cp().Fire(3, &arg, 1), 4);  // the hole is skipped
  EXPECT_EQ(sinks[1]->calls, 0);
  EXPECT_EQ(sinks[4]->last_id, 3);
  EXPECT_EQ(sinks[4]->last_args, 1u);
  sinks[5] = new Sink;
  ASSERT_EQ(point->Advise(sinks[5], &cookies[5]), S_OK);
  EXPECT_EQ(cookies[5], 2u);  // the first free slot
  IUnknown* not_a_sink = nullptr;
  // A CDualTest has IDispatch but not the event interface, which makes it a real object that is
  // still no sink.
  ComCreateInstance<CDualTest>(nullptr, IID_IUnknown, reinterpret_cast<void**>(&not_a_sink));
  // Starts at 1 so the check below can see that a failed Advise clears the cookie.
  DWORD c = 1;
  EXPECT_EQ(point->Advise(not_a_sink, &c), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(c, 0u);
  not_a_sink->Release();
  // sinks[1] is deleted here, as its slot was freed above. The other five live on through the
  // point, and the next Fire reaches all of them.
  for (Sink* s : sinks) s->Release();  // the point holds its own references
  EXPECT_EQ(cp().Fire(2, nullptr, 0), 5);
  VariantClear(&arg);
}

TEST_F(AutomationEvents, SinkIsHeldDuringItsCallWhenItUnadvisesItself) {
  auto* sink = new Sink;
  // The cookie is written straight into the sink, which needs it to disconnect itself.
  ASSERT_EQ(point->Advise(sink, &sink->cookie), S_OK);
  sink->unadvise_from = point;
  sink->AddRef();
  sink->Release();  // only the point holds it now... and the test's first reference
  // Two at this point: the test's first reference and the slot's. The AddRef and Release pair
  // above cancels out.
  const ULONG before = sink->ref.value();
  // The sink counts as called although it left during the call; the second Fire finds no one.
  EXPECT_EQ(cp().Fire(2, nullptr, 0), 1);
  EXPECT_EQ(sink->ref.value(), before - 1);  // its slot's reference went after the call
  EXPECT_EQ(cp().Fire(2, nullptr, 0), 0);
  sink->Release();
}

TEST_F(AutomationEvents, ThreadFiresWhileSinksComeAndGo) {
  std::atomic<bool> stop{false};
  std::atomic<int> fired{0};
  std::thread timer([&] {
    while (!stop.load()) fired += cp().Fire(2, nullptr, 0);
  });
  // Rounds 0, 3, 6 and so on up to 198 keep their sink connected, 67 in all, while the others
  // disconnect at once. Slots are thus added, freed and reused while the other thread walks them.
  for (int round = 0; round < 200; ++round) {
    auto* sink = new Sink;
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
    // The point's reference alone keeps the sink now, so a Fire under way must hold its own when
    // Unadvise runs on this thread.
    sink->Release();
    if (round % 3) {
      EXPECT_EQ(point->Unadvise(cookie), S_OK);
    }
  }
  // The thread uses the fixture's object through cp(), so it has to end before TearDown releases
  // that object.
  stop = true;
  timer.join();
  EXPECT_GE(fired.load(), 0);
  EXPECT_GE(cp().capacity(), 64u);  // about a third of the sinks stayed
}

TEST(AutomationErrorInfo, SlotPerThreadEmptiedByGet) {
  IErrorInfo* info = nullptr;
  // Relies on earlier tests on this thread having taken their error information out of the slot.
  EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
  EXPECT_EQ(info, nullptr);
  ComReportError(CLSID_DualTest, "first", IID_IDualTest, E_FAIL);
  ComReportError(CLSID_DualTest, "second", IID_IDualTest, E_FAIL);  // replaces
  // Runs while this thread's slot is still filled with "second", so finding nothing shows that the
  // slots are separate.
  std::thread other([] {
    IErrorInfo* none = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);  // another thread's slot
  });
  other.join();
  // Fetching hands over the reference and empties the slot, which is why the same call further
  // down returns S_FALSE.
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  BSTR text = nullptr;
  info->GetDescription(&text);
  EXPECT_EQ(platform_utf16_to_utf8(text), "second");
  GUID guid{};
  info->GetGUID(&guid);
  EXPECT_EQ(guid, IID_IDualTest);
  SysFreeString(text);
  info->Release();
  EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
  ComReportError(CLSID_DualTest, "dropped", IID_IDualTest, E_FAIL);
  // Setting null drops whatever the slot held.
  EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
  EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
  IDualTest* p = make_object();
  ISupportErrorInfo* support = nullptr;
  ASSERT_EQ(p->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDualTest), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
  support->Release();
  p->Release();
}

TEST(AutomationErrorInfo, SetInOneModuleReadInAnother) {
  HMODULE probe = platform_load_sibling("zanducomprobe.so", reinterpret_cast<const void*>(&make_object));
  ASSERT_NE(probe, nullptr);
  // The export is found by name and cast by hand, so this signature must match the one the probe
  // module defines.
  auto report = reinterpret_cast<HRESULT (*)(const char*)>(GetProcAddress(probe, "ProbeReportError"));
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report("from the probe"), E_FAIL);
  IErrorInfo* info = nullptr;
  // The error was set by code in the probe and is read by code in this module on the same thread,
  // so both must use the same slot.
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  BSTR text = nullptr;
  info->GetDescription(&text);
  EXPECT_EQ(platform_utf16_to_utf8(text), "from the probe");
  SysFreeString(text);
  info->Release();
}

TEST(AutomationSafety, ClaimsOnlyWhatTheClassNames) {
  IDualTest* p = make_object();
  IObjectSafety* safety = nullptr;
  ASSERT_EQ(p->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety)), S_OK);
  // Both start at a value the call must overwrite, even when the answer is zero.
  DWORD supported = 9, enabled = 9;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, INTERFACESAFE_FOR_UNTRUSTED_CALLER);
  EXPECT_EQ(enabled, 0u);
  // The class names only the caller option, so asking to switch on the data option fails. The
  // second call asks for what it does name and succeeds.
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_DATA, INTERFACESAFE_FOR_UNTRUSTED_DATA), E_FAIL);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER, INTERFACESAFE_FOR_UNTRUSTED_CALLER), S_OK);
  safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled);
  EXPECT_EQ(enabled, INTERFACESAFE_FOR_UNTRUSTED_CALLER);
  // The object does not answer this interface, so there are no options to report or set for it.
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IPersistStream, &supported, &enabled), E_NOINTERFACE);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IPersistStream, 0, 0), E_NOINTERFACE);
  safety->Release();
  p->Release();
}

// --- Registration ---------------------------------------------------------------------
class AutomationRegistrar : public RegistryTest {
 protected:
  static std::vector<std::string> subkeys(const char* path) {
    std::vector<std::string> out;
    HKEY k = nullptr;
    // A missing key gives one marker entry, while a key without subkeys gives an empty list. Tests
    // that expect an empty list therefore also prove that the key still exists.
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return {"<none>"};
    char name[256];
    for (DWORD i = 0;; ++i) {
      // Reset on each turn, because RegEnumKeyExA replaces it with the length of the name it
      // returned.
      DWORD chars = sizeof name;
      if (RegEnumKeyExA(k, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      out.push_back(name);
    }
    RegCloseKey(k);
    return out;
  }
  // Reads one text value; a null name means the key's default value. The two marker texts tell a
  // missing key from a missing value.
  static std::string value(const std::string& path, const char* name) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
    char buf[512] = {};
    DWORD size = sizeof buf, type = 0;
    const LONG r = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(k);
    return r == ERROR_SUCCESS ? buf : "<no value>";
  }
};

// NoRemove keeps the shared AppID key when the script is run to unregister, while the entries
// below it go. %APPID% is filled in from the replacements passed with the script.
const char kModuleScript[] = R"(HKCR
{
  NoRemove AppID
  {
    '%APPID%' = s 'ZDRuntime'
    'ZDRuntime.DLL'
    {
      val AppID = s '%APPID%'
    }
  }
})";

// A plain `name = s` line makes a subkey with a default value, while `val` makes a named value on
// the key itself. ForceRemove deletes the class key with all below it before writing it anew.
// Within quotes, two single quotes stand for one and %% for a percent sign.
const char kClassScript[] = R"(HKCR
{
  ZDRuntime.ZDCore.1 = s 'ZDCore Class'
  {
    CLSID = s '{E54CC455-EFD4-4CEE-B514-A9CD78D05FB2}'
  }
  ZDRuntime.ZDCore = s 'ZDCore Class'
  {
    CLSID = s '{E54CC455-EFD4-4CEE-B514-A9CD78D05FB2}'
    CurVer = s 'ZDRuntime.ZDCore.1'
  }
  NoRemove CLSID
  {
    ForceRemove {E54CC455-EFD4-4CEE-B514-A9CD78D05FB2} = s 'ZDCore Class'
    {
      ProgID = s 'ZDRuntime.ZDCore.1'
      VersionIndependentProgID = s 'ZDRuntime.ZDCore'
      ForceRemove 'Programmable'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      val AppID = s '%APPID%'
      'TypeLib' = s '{641AEA3A-6948-4A33-8716-710597994F7B}'
      val Quoted = s 'it''s 100%% here'
    }
  }
})";

TEST_F(AutomationRegistrar, ScriptsRegisteredTwiceAndUnregisteredLeaveOnlyTheParents) {
  const ComReplacements r = {{"MODULE", "/opt/zandu/ZDRuntime.so"}, {"APPID", "{5F8B2A10-3C4D-4E5F-8A9B-0C1D2E3F4A5B}"}};
  const std::string cls = "CLSID\\{E54CC455-EFD4-4CEE-B514-A9CD78D05FB2}";
  // The second pass checks that registering over existing keys works, and that ForceRemove drops
  // the Stale key planted after the first.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(ComRunRegistrarScript(kModuleScript, r, true), S_OK);
    ASSERT_EQ(ComRunRegistrarScript(kClassScript, r, true), S_OK);
    if (pass == 0) {  // a leftover below the class key goes with the rewrite
      HKEY k = nullptr;
      RegCreateKeyExA(HKEY_CLASSES_ROOT, (cls + "\\Stale").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
      RegCloseKey(k);
    }
  }
  EXPECT_EQ(value(cls, nullptr), "ZDCore Class");
  EXPECT_EQ(value(cls + "\\InprocServer32", nullptr), "/opt/zandu/ZDRuntime.so");
  EXPECT_EQ(value(cls + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(value(cls, "AppID"), "{5F8B2A10-3C4D-4E5F-8A9B-0C1D2E3F4A5B}");
  EXPECT_EQ(value(cls, "Quoted"), "it's 100% here");
  EXPECT_EQ(value(cls + "\\TypeLib", nullptr), "{641AEA3A-6948-4A33-8716-710597994F7B}");
  EXPECT_EQ(value("AppID\\ZDRuntime.DLL", "AppID"), "{5F8B2A10-3C4D-4E5F-8A9B-0C1D2E3F4A5B}");
  EXPECT_EQ(value("ZDRuntime.ZDCore", "CurVer"), "<no value>");  // a subkey, not a value
  EXPECT_EQ(value("ZDRuntime.ZDCore\\CurVer", nullptr), "ZDRuntime.ZDCore.1");
  // The list is compared in order, and the keys come back sorted by name rather than in script
  // order. Stale is not among them.
  EXPECT_EQ(subkeys(cls.c_str()), (std::vector<std::string>{"InprocServer32", "ProgID", "Programmable", "TypeLib",
                                                            "VersionIndependentProgID"}));
  CLSID found{};
  EXPECT_EQ(CLSIDFromProgID(u"ZDRuntime.ZDCore", &found), S_OK);
  EXPECT_EQ(found, CLSID_DualTest);

  // Run with false, the same scripts remove what they wrote.
  ASSERT_EQ(ComRunRegistrarScript(kClassScript, r, false), S_OK);
  ASSERT_EQ(ComRunRegistrarScript(kModuleScript, r, false), S_OK);
  // AppID and CLSID are marked NoRemove and stay, now empty; the ProgID keys are gone. An exact
  // match also needs the test registry to have held nothing else at the start.
  EXPECT_EQ(subkeys(""), (std::vector<std::string>{"AppID", "CLSID"}));
  EXPECT_TRUE(subkeys("CLSID").empty());
  EXPECT_TRUE(subkeys("AppID").empty());
  EXPECT_EQ(ComRunRegistrarScript(kClassScript, r, false), S_OK);  // twice is harmless
}

TEST_F(AutomationRegistrar, BadScriptsWriteNothing) {
  // APPID is left out deliberately, so that one of the scripts below names a replacement nobody
  // gave.
  const ComReplacements r = {{"MODULE", "/m.so"}};
  const char* bad[] = {
      "HKCR { NoRemove CLSID { Key = s 'unterminated } }",
      "HKXX { Key }",
      "HKCR { Key = q 'type' }",
      "HKCR { Key { val = s 'x' }",
      "HKCR { Key = s '%APPID%' }",  // no replacement given
      "HKCR { Key = d 'twelve' }",
      "HKCR { val Loose = s 'x' }",
  };
  for (const char* script : bad) {
    SCOPED_TRACE(script);
    EXPECT_TRUE(FAILED(ComRunRegistrarScript(script, r, true)));
    // Checking alone must report the same code as running the script does.
    EXPECT_EQ(ComCheckRegistrarScript(script, r), ComRunRegistrarScript(script, r, true));
  }
  EXPECT_EQ(ComCheckRegistrarScript(kClassScript, {{"MODULE", "/m.so"}, {"APPID", "{x}"}}), S_OK);
  // Most of the bad scripts name Key before their error, so its absence shows that nothing is
  // written until the whole script has been accepted.
  EXPECT_EQ(value("Key", nullptr), "<no key>");
  // Comes after that check because this script is valid and does create Key. It covers a number in
  // hexadecimal and binary data in mixed case.
  EXPECT_EQ(ComRunRegistrarScript("HKCR { Key = d '0x10' { val B = b '0aFF' } }", r, true), S_OK);
  EXPECT_EQ(ComRunRegistrarScript(nullptr, r, true), E_POINTER);
}

TEST_F(AutomationRegistrar, TypeLibraryKeysComeAndGo) {
  const GUID libid = {0x641AEA3A, 0x6948, 0x4A33, {0x87, 0x16, 0x71, 0x05, 0x97, 0x99, 0x4F, 0x7B}};
  const ComTypeLibInterface itfs[] = {{&IID_IDualTest, "IDualTest"}};
  // The 1 and 0 are the major and minor version and become the "1.0" in the key path below; the
  // last 1 is the count of interfaces in itfs.
  const ComTypeLibInfo lib = {&libid, 1, 0, "ZDRuntime 1.0 Type Library", itfs, 1};
  ASSERT_EQ(ComRegisterTypeLib(lib, "/opt/zandu/ZDRuntime.so"), S_OK);
  const std::string base = "TypeLib\\{641AEA3A-6948-4A33-8716-710597994F7B}\\1.0";
  EXPECT_EQ(value(base, nullptr), "ZDRuntime 1.0 Type Library");
  EXPECT_EQ(value(base + "\\0\\win32", nullptr), "/opt/zandu/ZDRuntime.so");
  // The directory part of the module path given above, without a trailing slash.
  EXPECT_EQ(value(base + "\\HELPDIR", nullptr), "/opt/zandu");
  const std::string itf = "Interface\\" + ComGuidText(IID_IDualTest);
  EXPECT_EQ(value(itf, nullptr), "IDualTest");
  EXPECT_EQ(value(itf + "\\ProxyStubClsid32", nullptr), "{00020424-0000-0000-C000-000000000046}");
  EXPECT_EQ(value(itf + "\\TypeLib", "Version"), "1.0");
  ASSERT_EQ(ComUnregisterTypeLib(lib), S_OK);
  EXPECT_TRUE(subkeys("TypeLib").empty());
  EXPECT_TRUE(subkeys("Interface").empty());
}

TEST_F(AutomationRegistrar, ComponentCategoriesListTheirClasses) {
  const CATID styles = {0x390F9E99, 0x171D, 0x4A3B, {0xA1, 0x85, 0xA0, 0xE4, 0x95, 0xBA, 0x86, 0xD0}};
  const CATID texts = {0xFD8ABB6D, 0xB549, 0x4A66, {0x94, 0xA9, 0x3C, 0x36, 0x0C, 0xD7, 0x04, 0x90}};
  ICatRegister* reg = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatRegister,
                             reinterpret_cast<void**>(&reg)), S_OK);
  CATEGORYINFO info{styles, 0x409, {}};
  // The size counts the closing zero as well, so the description ends properly.
  std::memcpy(info.szDescription, u"Styles", sizeof(u"Styles"));
  EXPECT_EQ(reg->RegisterCategories(1, &info), S_OK);
  // Any distinct identifiers will do as classes here. The first two join the styles category and
  // the third the texts one, so a search for styles must leave it out.
  const CLSID a = CLSID_DualTest, b = IID_IDualTest, c = DIID_TestEvents;
  CATID one[] = {styles}, other[] = {texts};
  EXPECT_EQ(reg->RegisterClassImplCategories(a, 1, one), S_OK);
  EXPECT_EQ(reg->RegisterClassImplCategories(b, 1, one), S_OK);
  EXPECT_EQ(reg->RegisterClassImplCategories(c, 1, other), S_OK);
  ICatInformation* cat = nullptr;
  ASSERT_EQ(reg->QueryInterface(IID_ICatInformation, reinterpret_cast<void**>(&cat)), S_OK);
  IEnumCLSID* e = nullptr;
  ASSERT_EQ(cat->EnumClassesOfCategories(1, one, 0, nullptr, &e), S_OK);
  CLSID got[3];
  ULONG fetched = 0;
  // Three are asked for and two exist, so the call returns S_FALSE yet still hands over both.
  // Their order is not fixed, which is why either order is accepted below.
  EXPECT_EQ(e->Next(3, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_TRUE((got[0] == a && got[1] == b) || (got[0] == b && got[1] == a));
  // With a single item requested the fetched count may be null.
  EXPECT_EQ(e->Next(1, got, nullptr), S_FALSE);  // exhausted
  e->Release();
  // Removes one class from the category; the check on `a` shows that its membership is untouched.
  EXPECT_EQ(reg->UnRegisterClassImplCategories(b, 1, one), S_OK);
  EXPECT_EQ(cat->IsClassOfCategories(b, 1, one, 0, nullptr), S_FALSE);
  EXPECT_EQ(cat->IsClassOfCategories(a, 1, one, 0, nullptr), S_OK);
  // The description is stored under the locale written in hexadecimal, so 0x409 gives a value
  // named "409".
  EXPECT_EQ(value("Component Categories\\" + ComGuidText(styles), "409"), "Styles");
  cat->Release();
  reg->Release();
}

}  // namespace
