// Parameters and the module's parameter set over a module with every parameter kind.
#include <gtest/gtest.h>

#include <cstring>

#include "stream_bytes.h"
#include "test_module.h"

using namespace dsparams_test;

namespace {

// GetParam gives the caller a reference, so a test must Release what it gets from here. Pointers
// from m.FindParam are used in these tests without a Release.
IParamConfig* Param(Module& m, const GUID& id) {
  IParamConfig* p = nullptr;
  EXPECT_EQ(m.GetParam(&id, &p), S_OK);
  return p;
}

// The caller owns the string and frees it with VariantClear. That stays right after SetValue has
// converted the VARIANT in place, because VariantClear goes by the type it finds.
VARIANT Bstr(const char16_t* t) {
  VARIANT v{};
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(t);
  return v;
}

}  // namespace

// No SetValue or ApplyPending runs here: construction alone puts the defaults into the record.
// Later tests build on them, above all 5 for kCount and kGreen for kColour.
TEST(Params, ConstructionStoresDefaults) {
  Module m;
  EXPECT_TRUE(m.record.flag);
  EXPECT_EQ(m.record.count, 5u);
  EXPECT_EQ(m.record.big, 1LL << 40);
  EXPECT_EQ(m.record.colour, kGreen);
  EXPECT_EQ(m.record.size, kLarge);
  EXPECT_EQ(m.record.fixed, 77u);
}

// SetValue conversions by kind: the VARIANT given, the result, the VT left in the caller's
// VARIANT, the committed value read back.
TEST(Params, SetValueConversionRows) {
  // A row with a text is passed as VT_BSTR and its `in` is not used. `left` is the type the
  // caller's VARIANT has after the call, `out_vt` and `out` are what the parameter then holds.
  struct Row {
    const GUID* id;
    VARTYPE vt;
    LONGLONG in;
    const char16_t* text;
    HRESULT hr;
    VARTYPE left;
    VARTYPE out_vt;
    LONGLONG out;
  };
  // S_OK means the value already had the parameter's type, S_FALSE that it was converted first. A
  // flag is also reduced to 0 or 1: VT_BOOL -1 is converted and reads back as 1, while VT_I4 9
  // needs no conversion and reads back as 1 too. The two texts that are no numbers leave the
  // VARIANT a VT_BSTR and the parameter at its default, 5 or 1, which works as an expectation
  // because each row gets a fresh module.
  const Row rows[] = {
      {&kFlag, VT_BOOL, -1, nullptr, S_FALSE, VT_I4, VT_I4, 1},
      {&kFlag, VT_I4, 0, nullptr, S_OK, VT_I4, VT_I4, 0},
      {&kFlag, VT_I4, 9, nullptr, S_OK, VT_I4, VT_I4, 1},
      {&kCount, VT_I4, 12, nullptr, S_FALSE, VT_UI4, VT_UI4, 12},
      {&kBig, VT_I4, -3, nullptr, S_FALSE, VT_I8, VT_I8, -3},
      {&kBig, VT_I8, 1LL << 50, nullptr, S_OK, VT_I8, VT_I8, 1LL << 50},
      {&kColour, VT_BSTR, 0, u"2", S_FALSE, VT_I4, VT_I4, 2},
      {&kShape, VT_UI4, 1, nullptr, S_FALSE, VT_I4, VT_I4, 1},
      {&kCount, VT_BSTR, 0, u"5x", DISP_E_TYPEMISMATCH, VT_BSTR, VT_UI4, 5},
      {&kColour, VT_BSTR, 0, u"two", DISP_E_TYPEMISMATCH, VT_BSTR, VT_I4, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.in << " vt " << r.vt);
    Module m;
    IParamConfig* p = Param(m, *r.id);
    VARIANT v{};
    if (r.text) {
      v = Bstr(r.text);
    } else {
      v.vt = r.vt;
      if (r.vt == VT_BOOL) {
        v.boolVal = static_cast<VARIANT_BOOL>(r.in);
      } else if (r.vt == VT_I8) {
        // The 64-bit member is needed here: cast to LONG as in the last branch, 1LL << 50 would
        // become 0. VT_UI4 can use that branch because ulVal and lVal share the same 32 bits.
        v.llVal = r.in;
      } else {
        v.lVal = static_cast<LONG>(r.in);
      }
    }
    HRESULT hr = p->SetValue(&v, TRUE);
    // For these rows any failure code passes; the exact code is not compared.
    if (r.hr == DISP_E_TYPEMISMATCH) {
      EXPECT_TRUE(FAILED(hr));
    } else {
      EXPECT_EQ(hr, r.hr);
    }
    // This has to come before VariantClear, which resets the type to VT_EMPTY.
    EXPECT_EQ(v.vt, r.left);
    VariantClear(&v);
    VARIANT out{};
    EXPECT_EQ(p->GetValue(&out, TRUE), S_OK);
    EXPECT_EQ(out.vt, r.out_vt);
    EXPECT_EQ(out.vt == VT_I8 ? out.llVal : static_cast<LONGLONG>(out.vt == VT_UI4 ? out.ulVal : out.lVal), r.out);
    p->Release();
  }
}

TEST(Params, PendingAndCommittedAndRefusals) {
  Module m;
  IParamConfig* p = Param(m, kCount);
  VARIANT v = I4(9);
  EXPECT_EQ(p->SetValue(&v, FALSE), S_FALSE);
  EXPECT_EQ(m.record.count, 5u);
  EXPECT_TRUE(m.calls.empty());
  VARIANT out{};
  // The second argument of GetValue picks the side: FALSE reads the pending 9, TRUE the committed
  // 5.
  p->GetValue(&out, FALSE);
  EXPECT_EQ(out.ulVal, 9u);
  p->GetValue(&out, TRUE);
  EXPECT_EQ(out.ulVal, 5u);
  // A commit reports this one parameter with reason 0.
  v = I4(11);
  EXPECT_EQ(p->SetValue(&v, TRUE), S_FALSE);
  ASSERT_EQ(m.calls.size(), 1u);
  EXPECT_EQ(m.calls[0].ids, std::vector<GUID>{kCount});
  EXPECT_EQ(m.calls[0].reason, 0u);
  // A failing hook keeps the value committed but the change pending.
  m.hook_result = E_FAIL;
  // The value is built anew for each call. SetValue leaves v as VT_UI4, and a second call with it
  // would need no conversion, so S_FALSE could no longer be expected.
  v = I4(12);
  // The hook's E_FAIL does not reach the caller of a single commit. The answer is still the
  // conversion's S_FALSE, and the field already holds 12.
  EXPECT_EQ(p->SetValue(&v, TRUE), S_FALSE);
  EXPECT_EQ(m.record.count, 12u);
  EXPECT_EQ(p->SetValue(nullptr, TRUE), E_POINTER);
  EXPECT_EQ(p->GetValue(nullptr, TRUE), E_POINTER);
  EXPECT_EQ(p->GetDefault(nullptr), E_POINTER);
  EXPECT_EQ(p->GetShown(nullptr), E_POINTER);
  EXPECT_EQ(p->GetRange(&out, &out, &out), E_NOTIMPL);
  // Starts at 3 to show that a parameter without named values sets the count to 0 even though it
  // refuses the call.
  LONG n = 3;
  EXPECT_EQ(p->ListValidValues(&n, nullptr, nullptr), E_UNEXPECTED);
  EXPECT_EQ(n, 0);
  p->Release();

  IParamConfig* fixed = Param(m, kFixed);
  v = I4(1);
  EXPECT_EQ(fixed->SetValue(&v, TRUE), E_ACCESSDENIED);
  EXPECT_EQ(fixed->SetValue(&v, FALSE), E_ACCESSDENIED);
  BOOL ro = FALSE;
  EXPECT_EQ(fixed->GetReadOnly(&ro), S_OK);
  EXPECT_TRUE(ro);
  fixed->Release();
}

TEST(Params, ValueCheckRefuses) {
  struct Odd : KVValueCheck {
    // kCount holds VT_UI4, yet Accept insists on VT_I4, so 3 can pass only because the check sees
    // the caller's VARIANT before it is converted. For 4, 4 & 1 is 0 and the value is refused; for
    // 3 it is 1, and the S_FALSE comes from the conversion that follows.
    bool Accept(VARIANT* v) override { return v->vt == VT_I4 && (v->lVal & 1); }
  };
  Module m;
  auto* p = static_cast<KVBaseParam*>(m.FindParam(&kCount));
  p->SetValueCheck(new Odd);
  VARIANT v = I4(4);
  EXPECT_EQ(p->SetValue(&v, TRUE), E_INVALIDARG);
  v = I4(3);
  EXPECT_EQ(p->SetValue(&v, TRUE), S_FALSE);
  EXPECT_EQ(m.record.count, 3u);
}

TEST(Params, NamedValues) {
  Module m;
  IParamConfig* colour = Param(m, kColour);
  LONG n = 0;
  // With both arrays null the call is a query: it stores the number of named values and answers
  // S_FALSE.
  EXPECT_EQ(colour->ListValidValues(&n, nullptr, nullptr), S_FALSE);
  EXPECT_EQ(n, 4);
  VARIANT values[4]{};
  BSTR names[4]{};
  // On input the count is the room in the arrays. With 2 of 4 the call fills two entries, still
  // answers S_OK and leaves names[2] null; SysFreeString ignores null, so the loop below can run
  // over the whole array.
  n = 2;
  EXPECT_EQ(colour->ListValidValues(&n, values, names), S_OK);
  EXPECT_EQ(n, 2);
  // The named values are VT_UI4, although the parameter's own value is VT_I4, as GetAllInfo shows
  // in the next test. Code that compares the two has to convert first.
  EXPECT_EQ(values[1].vt, VT_UI4);
  EXPECT_EQ(values[1].ulVal, 1u);
  EXPECT_EQ(Text(names[0]), u"Red");
  EXPECT_EQ(names[2], nullptr);
  for (BSTR b : names) SysFreeString(b);
  // No room is not the same as no arrays: with arrays given, a count of 0 is a fill of nothing and
  // answers S_OK, not the query's S_FALSE.
  n = 0;
  EXPECT_EQ(colour->ListValidValues(&n, values, names), S_OK);
  EXPECT_EQ(colour->ListValidValues(nullptr, values, names), E_POINTER);

  // From the last item: 2 is "Azure"; text compares case-sensitively.
  struct Row {
    LONG value;
    const char16_t* name;
    HRESULT hr;
  };
  for (const Row& r : {Row{2, u"Azure", S_OK}, Row{0, u"Red", S_OK}, Row{7, nullptr, E_UNEXPECTED}}) {
    VARIANT v = I4(r.value);
    BSTR t = nullptr;
    EXPECT_EQ(colour->ValueToText(&v, &t), r.hr);
    // This holds for 7 as well: a value without a name is converted before the lookup fails, so
    // the caller's VARIANT changes even on E_UNEXPECTED.
    EXPECT_EQ(v.vt, VT_UI4);  // converted in place
    if (r.name) {
      EXPECT_EQ(Text(t), r.name);
    }
    SysFreeString(t);
  }
  struct TRow {
    const char16_t* name;
    HRESULT hr;
    ULONG value;
  };
  // Blue and Azure both give 2, but 2 gives back only Azure, so a name does not always survive the
  // way to a value and back.
  for (const TRow& r : {TRow{u"Blue", S_OK, 2}, TRow{u"Azure", S_OK, 2}, TRow{u"blue", E_UNEXPECTED, 0},
                        TRow{u"", E_UNEXPECTED, 0}}) {
    VARIANT v{};
    EXPECT_EQ(colour->TextToValue(r.name, &v), r.hr);
    if (r.hr == S_OK) {
      EXPECT_EQ(v.vt, VT_UI4);
      EXPECT_EQ(v.ulVal, r.value);
    }
  }
  colour->Release();

  IParamConfig* flag = Param(m, kFlag);
  VARIANT v{};
  EXPECT_EQ(flag->TextToValue(u"On", &v), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 1);
  v.vt = VT_BOOL;
  // VARIANT_TRUE is -1 while the value named On is 1. The lookup succeeds because a flag is
  // reduced to 0 or 1 first.
  v.boolVal = VARIANT_TRUE;
  BSTR t = nullptr;
  EXPECT_EQ(flag->ValueToText(&v, &t), S_OK);
  EXPECT_EQ(Text(t), u"On");
  SysFreeString(t);
  flag->Release();

  IParamConfig* count = Param(m, kCount);
  EXPECT_EQ(count->ValueToText(&v, &t), E_UNEXPECTED);
  EXPECT_EQ(count->TextToValue(u"On", &v), E_UNEXPECTED);
  count->Release();
}

TEST(Params, AllInfoAndIdentity) {
  Module m;
  IParamConfig* colour = Param(m, kColour);
  VARIANT v{};
  BSTR text = nullptr, name = nullptr;
  // Neither 0 nor 1, so that the checks below prove both were written.
  LONG ro = 5, shown = 5;
  EXPECT_EQ(colour->GetAllInfo(&v, &text, &name, &ro, &shown), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 1);
  EXPECT_EQ(Text(text), u"Green");
  EXPECT_EQ(Text(name), u"Colour");
  EXPECT_EQ(ro, 0);
  EXPECT_EQ(shown, 1);
  SysFreeString(text);
  SysFreeString(name);
  GUID id{};
  EXPECT_EQ(colour->GetId(&id), S_OK);
  EXPECT_EQ(id, kColour);
  EXPECT_EQ(colour->SetShown(FALSE), S_OK);
  BOOL s = TRUE;
  colour->GetShown(&s);
  EXPECT_FALSE(s);
  EXPECT_TRUE(static_cast<KVBaseParam*>(m.FindParam(&kColour))->IsChanged());
  colour->Release();

  // Without named values the text stays untouched.
  IParamConfig* count = Param(m, kCount);
  text = nullptr;
  EXPECT_EQ(count->GetAllInfo(&v, &text, &name, &ro, &shown), S_OK);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(v.vt, VT_UI4);
  SysFreeString(name);
  count->Release();

  // These two kinds refuse the call as a whole and leave the name null. Their lists answer
  // E_NOTIMPL, unlike kCount, which has the call but no named values and answers E_UNEXPECTED.
  for (const GUID* g : {&kText, &kObject}) {
    IParamConfig* p = Param(m, *g);
    name = nullptr;
    EXPECT_EQ(p->GetAllInfo(&v, &text, &name, &ro, &shown), E_NOTIMPL);
    EXPECT_EQ(name, nullptr);
    LONG n = 0;
    EXPECT_EQ(p->ListValidValues(&n, nullptr, nullptr), E_NOTIMPL);
    p->Release();
  }
  // Only IUnknown is answered.
  IParamConfig* p = Param(m, kFlag);
  void* q = nullptr;
  EXPECT_EQ(p->QueryInterface(IID_IModuleConfig, &q), E_NOINTERFACE);
  EXPECT_EQ(p->QueryInterface(IID_IUnknown, &q), S_OK);
  static_cast<IUnknown*>(q)->Release();
  p->Release();
}

TEST(Params, TextParameter) {
  Module m;
  IParamConfig* p = Param(m, kText);
  auto* base = static_cast<KVBaseParam*>(m.FindParam(&kText));
  EXPECT_EQ(base->GetPersistSize(), 40u);
  VARIANT v = Bstr(u"clip.inx");
  // The value is a VT_BSTR already, so S_FALSE does not mean a conversion here: it is the answer
  // to a text set without a commit, and the field stays empty.
  EXPECT_EQ(p->SetValue(&v, FALSE), S_FALSE);
  EXPECT_EQ(m.record.text[0], 0);
  VariantClear(&v);
  v = Bstr(u"clip.mpg");
  EXPECT_EQ(p->SetValue(&v, TRUE), S_OK);
  VariantClear(&v);
  EXPECT_EQ(std::u16string(m.record.text), u"clip.mpg");
  // The size grows by two bytes per character: the 8 characters of clip.mpg add 16 to the 40 of an
  // empty text.
  EXPECT_EQ(base->GetPersistSize(), 40u + 16u);
  // Empty and null texts change nothing; other types are refused.
  v = Bstr(u"");
  EXPECT_EQ(p->SetValue(&v, TRUE), S_OK);
  VariantClear(&v);
  v.vt = VT_BSTR;
  v.bstrVal = nullptr;
  EXPECT_EQ(p->SetValue(&v, TRUE), S_OK);
  v = I4(3);
  EXPECT_EQ(p->SetValue(&v, TRUE), E_FAIL);
  // 259 characters fit the 260-character field, 260 are refused whole.
  std::u16string fits(259, u'a'), too_long(260, u'b');
  v = Bstr(too_long.c_str());
  EXPECT_EQ(p->SetValue(&v, TRUE), E_INVALIDARG);
  EXPECT_EQ(p->SetValue(&v, FALSE), E_INVALIDARG);
  VariantClear(&v);
  // Covers the calls since the commit of clip.mpg: the empty, null, VT_I4 and overlong values all
  // left the text as it was.
  EXPECT_EQ(std::u16string(m.record.text), u"clip.mpg");
  v = Bstr(fits.c_str());
  EXPECT_EQ(p->SetValue(&v, TRUE), S_OK);
  VariantClear(&v);
  EXPECT_EQ(std::u16string(m.record.text), fits);
  VARIANT out{};
  EXPECT_EQ(p->GetValue(&out, TRUE), S_OK);
  EXPECT_EQ(Text(out.bstrVal), fits);
  VariantClear(&out);
  EXPECT_EQ(p->GetDefault(&out), S_OK);
  EXPECT_EQ(out.vt, VT_BSTR);
  EXPECT_EQ(Text(out.bstrVal), u"");
  VariantClear(&out);
  p->Release();
}

namespace {
// Lives on the stack, so Release only counts and deletes nothing. The count starts at 1 for the
// test itself; whatever is above that is held by others.
struct Counted : IUnknown {
  int refs = 1;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
};
}  // namespace

TEST(Params, InterfaceParameter) {
  // Declared outside the block so that they outlive the module, which still holds b when it is
  // destroyed.
  Counted a, b;
  {
    Module m;
    IParamConfig* p = Param(m, kObject);
    VARIANT v{};
    v.vt = VT_UNKNOWN;
    v.punkVal = &a;
    EXPECT_EQ(p->SetValue(&v, FALSE), S_OK);  // commit or not, the slot takes it
    EXPECT_EQ(m.record.object, &a);
    EXPECT_EQ(a.refs, 2);
    EXPECT_TRUE(m.calls.empty());
    v.punkVal = &b;
    // Taking b releases a: a goes from 2 back to 1 and b from 1 to 2. The slot holds one reference
    // at a time.
    EXPECT_EQ(p->SetValue(&v, TRUE), S_OK);
    EXPECT_EQ(a.refs, 1);
    EXPECT_EQ(b.refs, 2);
    VARIANT out{};
    EXPECT_EQ(p->GetValue(&out, FALSE), S_OK);
    EXPECT_EQ(out.vt, VT_UNKNOWN);
    EXPECT_EQ(out.punkVal, &b);
    // GetValue added a reference for the caller, and this gives it back. Without it b would not be
    // down to 1 at the end.
    VariantClear(&out);
    v = I4(1);
    EXPECT_EQ(p->SetValue(&v, TRUE), E_FAIL);
    EXPECT_TRUE(static_cast<KVBaseParam*>(m.FindParam(&kObject))->IsTransient());
    p->Release();
  }
  // The module's end released the slot's reference.
  EXPECT_EQ(b.refs, 1);
}

// Holds one parameter of each storage kind past the module's life. The references keep the objects
// alive, but every call that needs the module answers E_UNEXPECTED. The final Release returns 0,
// so the module has dropped its own reference by then.
TEST(Params, UsedAfterModuleIsGone) {
  IParamConfig* kept[3]{};
  {
    Module m;
    kept[0] = Param(m, kCount);
    kept[1] = Param(m, kText);
    kept[2] = Param(m, kObject);
  }
  for (IParamConfig* p : kept) {
    VARIANT v = I4(1);
    BSTR t = nullptr;
    LONG n = 0;
    BOOL b = FALSE;
    GUID g{};
    EXPECT_EQ(p->SetValue(&v, TRUE), E_UNEXPECTED);
    EXPECT_EQ(p->GetValue(&v, TRUE), E_UNEXPECTED);
    EXPECT_EQ(p->GetDefault(&v), E_UNEXPECTED);
    EXPECT_EQ(p->SetShown(TRUE), E_UNEXPECTED);
    EXPECT_EQ(p->GetShown(&b), E_UNEXPECTED);
    EXPECT_EQ(p->GetId(&g), E_UNEXPECTED);
    EXPECT_EQ(p->GetName(&t), E_UNEXPECTED);
    EXPECT_EQ(p->GetReadOnly(&b), E_UNEXPECTED);
    EXPECT_EQ(p->GetAllInfo(&v, &t, &t, &n, &n), E_UNEXPECTED);
    EXPECT_EQ(p->ListValidValues(&n, nullptr, nullptr), E_UNEXPECTED);
    EXPECT_EQ(p->ValueToText(&v, &t), E_UNEXPECTED);
    EXPECT_EQ(p->TextToValue(u"x", &v), E_UNEXPECTED);
    EXPECT_EQ(p->Release(), 0u);
  }
}

// ---- the module ----

TEST(ModuleConfig, LookupAndList) {
  Module m;
  LONG n = 0;
  EXPECT_EQ(m.ListParams(&n, nullptr), S_FALSE);
  EXPECT_EQ(n, 10);
  GUID ids[12]{};
  // One too few: the call answers S_FALSE and stores the 10 it needs. ListValidValues differs, as
  // it fills a short array and answers S_OK. With room for 12 the count comes back as the 10
  // written.
  n = 9;
  EXPECT_EQ(m.ListParams(&n, ids), S_FALSE);
  EXPECT_EQ(n, 10);
  n = 12;
  EXPECT_EQ(m.ListParams(&n, ids), S_OK);
  EXPECT_EQ(n, 10);
  EXPECT_EQ(ids[0], kFlag);
  EXPECT_EQ(ids[9], kGhost);
  EXPECT_EQ(m.ListParams(nullptr, ids), E_POINTER);

  const GUID unknown = {0x99, 0, 0, {}};
  VARIANT v = I4(1);
  // Not null and never dereferenced: it shows that a failed GetParam sets the pointer to null.
  IParamConfig* p = reinterpret_cast<IParamConfig*>(1);
  // An unknown id is answered differently by each call: E_UNEXPECTED from SetValue, E_INVALIDARG
  // from GetValue and GetParam, S_FALSE from HasParam.
  EXPECT_EQ(m.SetValue(&unknown, &v), E_UNEXPECTED);
  EXPECT_EQ(m.SetValue(nullptr, &v), E_POINTER);
  EXPECT_EQ(m.SetValue(&kCount, nullptr), E_POINTER);
  EXPECT_EQ(m.GetValue(&unknown, &v), E_INVALIDARG);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(m.GetParam(&unknown, &p), E_INVALIDARG);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(m.GetParam(&kCount, nullptr), E_POINTER);
  EXPECT_EQ(m.HasParam(&unknown), S_FALSE);
  EXPECT_EQ(m.HasParam(&kCount), S_OK);
  EXPECT_EQ(m.HasParam(nullptr), E_POINTER);
  CLSID c{};
  EXPECT_EQ(m.GetClassID(&c), S_OK);
  EXPECT_EQ(c, kClass);
  EXPECT_EQ(m.IsDirty(), S_FALSE);
  m.SetDirty(TRUE);
  EXPECT_EQ(m.IsDirty(), S_OK);

  // SetValue through the module is pending until ApplyPending.
  v = I4(30);
  EXPECT_EQ(m.SetValue(&kCount, &v), S_FALSE);
  // The module's GetValue reads the committed side, so it still gives 5 while 30 is pending.
  EXPECT_EQ(m.GetValue(&kCount, &v), S_OK);
  EXPECT_EQ(v.ulVal, 5u);
  EXPECT_EQ(m.ApplyPending(7), S_OK);
  EXPECT_EQ(m.GetValue(&kCount, &v), S_OK);
  EXPECT_EQ(v.ulVal, 30u);
  // The parameter's own commit, then the bulk call with the reason and the read-only one.
  ASSERT_EQ(m.calls.size(), 2u);
  EXPECT_EQ(m.calls[0].ids, std::vector<GUID>{kCount});
  // kCount is not named again, since its own commit has already reported it. The read-only kFixed
  // comes with the bulk report of an apply even though it did not change.
  EXPECT_EQ(m.calls[1].ids, std::vector<GUID>{kFixed});
  EXPECT_EQ(m.calls[1].reason, 7u);
}

TEST(ModuleConfig, BulkOperationsAndSinks) {
  Module m;
  Sink once, twice;
  m.AddNotifySink(&once);
  m.AddNotifySink(&twice);
  m.AddNotifySink(&twice);
  // A null sink must not disturb the notifications that follow.
  m.AddNotifySink(nullptr);

  // Nothing changed: the hook is still called once and the read-only one is reported.
  EXPECT_EQ(m.ApplyPending(0), S_OK);
  ASSERT_EQ(m.calls.size(), 1u);
  EXPECT_EQ(once.heard, (std::vector<std::vector<GUID>>{{kFixed}}));
  EXPECT_EQ(twice.heard.size(), 2u);

  // A failing hook returns its code, tells no sink, and the same parameters come again.
  VARIANT v = I4(8);
  m.SetValue(&kCount, &v);
  m.hook_result = E_ABORT;
  EXPECT_EQ(m.ApplyPending(0), E_ABORT);
  EXPECT_EQ(m.record.count, 8u);  // committed, its own report failed
  EXPECT_EQ(once.heard.size(), 1u);
  m.hook_result = S_OK;
  m.calls.clear();
  EXPECT_EQ(m.ApplyPending(0), S_OK);
  ASSERT_EQ(m.calls.size(), 2u);  // the re-commit's own report, then the bulk one
  EXPECT_EQ(m.calls[1].ids, (std::vector<GUID>{kFixed}));
  EXPECT_TRUE(m.calls[0].ids == std::vector<GUID>{kCount});

  // DiscardPending restores the pending value from the committed one and reports it.
  m.calls.clear();
  v = I4(99);
  m.SetValue(&kCount, &v);
  EXPECT_EQ(m.DiscardPending(), S_OK);
  ASSERT_EQ(m.calls.size(), 1u);
  // kFixed is missing: the read-only parameter joins the report of an apply, not that of a
  // discard.
  EXPECT_EQ(m.calls[0].ids, std::vector<GUID>{kCount});
  VARIANT out{};
  m.FindParam(&kCount)->GetValue(&out, FALSE);
  EXPECT_EQ(out.ulVal, 8u);
  EXPECT_FALSE(m.FindParam(&kCount)->IsChanged());

  // ResetToDefaults makes the defaults pending, commits nothing, and a later apply commits
  // nothing of them.
  m.calls.clear();
  EXPECT_EQ(m.ResetToDefaults(), S_OK);
  ASSERT_EQ(m.calls.size(), 1u);
  EXPECT_EQ(m.calls[0].ids.size(), 9u);  // every one but the read-only one
  EXPECT_EQ(m.record.count, 8u);
  m.FindParam(&kCount)->GetValue(&out, FALSE);
  EXPECT_EQ(out.ulVal, 5u);
  EXPECT_EQ(m.ApplyPending(0), S_OK);
  // Pending is 5 and committed 8, so a difference between the two is not enough for an apply to
  // commit.
  EXPECT_EQ(m.record.count, 8u);

  // One RemoveNotifySink removes both entries of the pointer.
  EXPECT_EQ(m.RemoveNotifySink(&twice), S_OK);
  // Removing a sink that is no longer there is not an error.
  EXPECT_EQ(m.RemoveNotifySink(&twice), S_OK);
  const size_t before = twice.heard.size(), before_once = once.heard.size();
  EXPECT_EQ(m.ApplyPending(0), S_OK);
  EXPECT_EQ(twice.heard.size(), before);
  EXPECT_EQ(once.heard.size(), before_once + 1);
}

TEST(ModuleConfig, EmptyModuleCallsHookWithNothing) {
  // Built without parameters, so there is not even a read-only one to report. The hook still runs
  // once per operation and gets the reason.
  Module m(false);
  EXPECT_EQ(m.ApplyPending(3), S_OK);
  EXPECT_EQ(m.DiscardPending(), S_OK);
  EXPECT_EQ(m.ResetToDefaults(), S_OK);
  ASSERT_EQ(m.calls.size(), 3u);
  for (auto& c : m.calls) EXPECT_TRUE(c.ids.empty());
  EXPECT_EQ(m.calls[0].reason, 3u);
}

// The KV classes with the file writer's face: a value none of the named values has is refused,
// an apply only reports (the hook puts values in force), a direct commit still writes the
// field, and the stream's shown flags are one byte.
TEST(ModuleConfig, ListOnlyFaceOverKvClasses) {
  KVFace face;
  face.values_from_list = true;
  face.apply_commits = false;
  face.shown_bytes = 1;
  Module m(true, face);
  struct Row {
    const GUID* id;
    VARIANT value;
    HRESULT hr;
  } rows[] = {
      {&kColour, I4(7), E_INVALIDARG}, {&kColour, I4(2), S_OK},  {&kColour, Bstr(u"1"), S_FALSE},
      {&kFlag, I4(5), S_OK},           {&kCount, I4(7), S_FALSE},  // no list: anything converts
      {&kSize, I4(-1), E_INVALIDARG},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.id->Data1);
    // Nothing is committed, so the rows add up in one module. The list is matched after
    // conversion: the text 1 passes as the number 1, with S_FALSE. A flag's 5 passes although the
    // value named On is 1.
    EXPECT_EQ(m.FindParam(r.id)->SetValue(&r.value, FALSE), r.hr);
    VariantClear(&r.value);
  }
  EXPECT_EQ(m.record.colour, kGreen);
  m.calls.clear();
  EXPECT_EQ(m.ApplyPending(0), S_OK);
  EXPECT_EQ(m.record.colour, kGreen);  // reported, not written
  // A single call, because with apply_commits off no parameter commits itself and so none sends a
  // report of its own.
  ASSERT_EQ(m.calls.size(), 1u);
  // The order is that of registration: kColour was set first but comes after kFlag and kCount.
  // kSize is absent because its only value was refused.
  EXPECT_EQ(m.calls[0].ids, (std::vector<GUID>{kFlag, kCount, kColour, kFixed}));
  VARIANT v = I4(0);
  EXPECT_EQ(m.FindParam(&kColour)->SetValue(&v, TRUE), S_OK);
  EXPECT_EQ(m.record.colour, kRed);
  Module plain;
  // A shown flag takes 4 bytes in the plain stream and 1 in this one; 3 bytes less in each of 9
  // records makes 27.
  EXPECT_EQ(Saved(plain).size(), Saved(m).size() + 3 * 9);
  Module back(true, face);
  EXPECT_EQ(LoadBytes(back, Saved(m)), S_OK);
  // The saved module has kRed in force by now, so kGreen here is still the default of the new
  // module.
  EXPECT_EQ(back.record.colour, kGreen);  // loaded values are pending until the hook commits them
  // Stands in for the hook, which would otherwise put the loaded values in force.
  for (KVBaseParam* p : back.Params()) p->CommitPending();
  EXPECT_EQ(Saved(back), Saved(m));
}
