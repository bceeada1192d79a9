// The namespaced face over a module with every parameter kind: values and ranges, the hook
// that puts values in force, the bulk operations and sinks, the stream with one- and
// four-byte shown flags, the readable registry form and parameters outliving their module.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KVPersist.h"
#include "namespaced_module.h"
#include "registry_fixture.h"
#include "stream_bytes.h"

using namespace dsparams_ns_test;
using dsparams_test::LoadBytes;
using dsparams_test::Saved;
using dsparams_test::Text;

namespace {

using Sink = dsparams_test::Sink;  // an IModuleCallback

VARIANT Var(VARTYPE vt, LONGLONG v) {
  VARIANT r{};
  r.vt = vt;
  r.llVal = 0;
  switch (vt) {
    case VT_I8: case VT_UI8: r.llVal = v; break;
    case VT_I2: case VT_UI2: case VT_BOOL: r.iVal = static_cast<SHORT>(v); break;
    default: r.lVal = static_cast<LONG>(v);
  }
  return r;
}

VARIANT Str(const char16_t* t) {
  VARIANT v{};
  v.vt = VT_BSTR;
  v.bstrVal = t ? SysAllocString(t) : nullptr;
  return v;
}

LONGLONG Pending(NsModule& m, const GUID& id) {
  VARIANT v{};
  EXPECT_EQ(m.FindParam(&id)->GetValue(&v, FALSE), S_OK);
  return v.vt == VT_I8 || v.vt == VT_UI8 ? v.llVal : v.vt == VT_UI1 ? v.bVal : v.vt == VT_UI2 ? v.uiVal : v.lVal;
}

std::vector<GUID> Ids(std::initializer_list<GUID> l) { return std::vector<GUID>(l); }

}  // namespace

TEST(Namespaced, ConstructionAndTypes) {
  NsModule m;
  EXPECT_EQ(m.block.id, 0);
  EXPECT_EQ(m.block.packets, 5);
  EXPECT_EQ(m.block.size, 4096u);
  EXPECT_EQ(m.block.level, 255);
  EXPECT_EQ(m.block.mode, kModeB);
  EXPECT_EQ(Text(m.block.title), u"Free Pin");
  EXPECT_EQ(m.block.note, nullptr);
  // Every kind's VARIANT type, committed and default alike.
  const struct {
    const GUID* id;
    VARTYPE vt;
  } rows[] = {{&kId, VT_I4},        {&kPackets, VT_INT},  {&kSize, VT_UI4},    {&kFlags, VT_UINT},
              {&kTime, VT_I8},      {&kLevel, VT_UI1},    {&kVersion, VT_UI2}, {&kMode, VT_I4},
              {&kPadding, VT_I4},   {&kTitle, VT_BSTR},   {&kNote, VT_BSTR},   {&kInfo, VT_BYREF | VT_UI1}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id->Data1);
    VARIANT v{}, d{};
    EXPECT_EQ(m.GetValue(r.id, &v), S_OK);
    EXPECT_EQ(v.vt, r.vt);
    EXPECT_EQ(m.FindParam(r.id)->GetDefault(&d), S_OK);
    EXPECT_EQ(d.vt, r.vt);
    VariantClear(&v);
    VariantClear(&d);
  }
  CLSID c{};
  EXPECT_EQ(m.GetClassID(&c), S_OK);
  EXPECT_EQ(c, kNsClass);
  EXPECT_EQ(m.StoredVersion(), 5u);
}

// SetValue refuses only by range; a value list only names values. Each row: the parameter,
// the value, commit, the result, the pending value afterwards and whether the hook ran.
TEST(Namespaced, SetValueRows) {
  struct Row {
    const GUID* id;
    VARIANT value;
    BOOL commit;
    HRESULT hr;
    LONGLONG pending;
    bool hook;
  };
  const Row rows[] = {
      {&kId, Var(VT_I4, -1), FALSE, S_OK, -1, false},
      {&kId, Var(VT_I4, 65535), FALSE, S_OK, 65535, false},
      {&kId, Var(VT_I4, 65536), FALSE, E_INVALIDARG, 0, false},
      {&kId, Var(VT_I4, -2), TRUE, E_INVALIDARG, 0, false},
      {&kPackets, Var(VT_I4, 100), FALSE, S_FALSE, 100, false},  // converted to VT_INT
      {&kPackets, Var(VT_INT, 0), FALSE, E_INVALIDARG, 5, false},
      {&kMode, Var(VT_I4, 7), FALSE, S_OK, 7, false},            // not in the list: accepted
      {&kPadding, Var(VT_BOOL, -1), FALSE, S_FALSE, -1, false},  // VT_BOOL true as a long
      {&kSize, Var(VT_I4, 12), TRUE, S_FALSE, 12, true},
      {&kVersion, Var(VT_I4, 70000), FALSE, DISP_E_OVERFLOW, 3, false},
      {&kTime, Var(VT_I8, 5), TRUE, E_ACCESSDENIED, 0, false},
      {&kLevel, Var(VT_I4, 1), FALSE, E_ACCESSDENIED, 255, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.id->Data1 << " " << r.value.llVal);
    NsModule m;
    VARIANT v = r.value;
    EXPECT_EQ(m.FindParam(r.id)->SetValue(&v, r.commit), r.hr);
    EXPECT_EQ(Pending(m, *r.id), r.pending);
    EXPECT_EQ(m.calls.size(), r.hook ? 1u : 0u);
    if (r.hook) {
      EXPECT_EQ(m.calls[0].ids, Ids({*r.id}));
      EXPECT_EQ(m.calls[0].reason, 0u);
      EXPECT_FALSE(m.FindParam(r.id)->IsChanged());
    }
  }

  // A text that is not a number fails with the conversion's code.
  NsModule m;
  VARIANT t = Str(u"many");
  EXPECT_EQ(m.FindParam(&kSize)->SetValue(&t, FALSE), DISP_E_TYPEMISMATCH);
  VariantClear(&t);
  EXPECT_EQ(m.FindParam(&kSize)->SetValue(nullptr, FALSE), E_POINTER);
}

// A commit writes no field itself: the hook puts the value in force, and a failing hook's code
// is the answer and the parameter stays marked.
TEST(Namespaced, CommitGoesThroughTheHook) {
  NsModule m;
  m.commit_in_hook = false;
  VARIANT v = Var(VT_UI4, 9);
  EXPECT_EQ(m.FindParam(&kSize)->SetValue(&v, TRUE), S_OK);
  EXPECT_EQ(m.block.size, 4096u);
  EXPECT_EQ(Pending(m, kSize), 9);
  m.commit_in_hook = true;
  m.hook_result = E_ABORT;
  EXPECT_EQ(m.FindParam(&kSize)->SetValue(&v, TRUE), E_ABORT);
  EXPECT_TRUE(m.FindParam(&kSize)->IsChanged());
  EXPECT_EQ(m.block.size, 4096u);
  m.hook_result = S_OK;
  EXPECT_EQ(m.FindParam(&kSize)->SetValue(&v, TRUE), S_OK);
  EXPECT_EQ(m.block.size, 9u);
  EXPECT_FALSE(m.FindParam(&kSize)->IsChanged());

  // Texts: set, cleared and committed through the hook; the field holds its own copy.
  VARIANT t = Str(u"clip one");
  EXPECT_EQ(m.FindParam(&kTitle)->SetValue(&t, TRUE), S_OK);
  VariantClear(&t);
  EXPECT_EQ(Text(m.block.title), u"clip one");
  t = Str(u"");
  EXPECT_EQ(m.FindParam(&kTitle)->SetValue(&t, FALSE), S_OK);
  VariantClear(&t);
  EXPECT_EQ(Text(m.block.title), u"clip one");
  EXPECT_EQ(m.ApplyPending(0), S_OK);
  EXPECT_EQ(Text(m.block.title), u"");
  VARIANT n = Var(VT_I4, 42);  // converted to text
  EXPECT_EQ(m.FindParam(&kNote)->SetValue(&n, TRUE), S_FALSE);
  VariantClear(&n);
  EXPECT_EQ(Text(m.block.note), u"42");

  // A byte pointer travels as VT_BYREF | VT_UI1.
  unsigned char bytes[4] = {};
  VARIANT p{};
  p.vt = VT_BYREF | VT_UI1;
  p.byref = bytes;
  EXPECT_EQ(m.FindParam(&kInfo)->SetValue(&p, TRUE), S_OK);
  EXPECT_EQ(m.block.info, bytes);
}

TEST(Namespaced, AllInfoNamesAndLists) {
  NsModule m;
  IParamConfig* p = nullptr;
  ASSERT_EQ(m.GetParam(&kPadding, &p), S_OK);
  VARIANT v{};
  BSTR text = nullptr, name = nullptr;
  LONG ro = -1, shown = -1;
  EXPECT_EQ(p->GetAllInfo(&v, &text, &name, &ro, &shown), S_OK);
  EXPECT_EQ(Text(text), u"No");
  EXPECT_EQ(Text(name), u"Use Padding");
  EXPECT_EQ(ro, 0);
  EXPECT_EQ(shown, 1);
  SysFreeString(text);
  SysFreeString(name);
  LONG count = 0;
  EXPECT_EQ(p->ListValidValues(&count, nullptr, nullptr), S_FALSE);
  EXPECT_EQ(count, 2);
  VARIANT values[2]{};
  BSTR names[2]{};
  EXPECT_EQ(p->ListValidValues(&count, values, names), S_OK);
  EXPECT_EQ(values[0].vt, VT_I4);
  EXPECT_EQ(values[0].lVal, 1);
  EXPECT_EQ(Text(names[0]), u"Yes");
  EXPECT_EQ(values[1].lVal, 0);
  EXPECT_EQ(Text(names[1]), u"No");
  for (BSTR b : names) SysFreeString(b);
  VARIANT r = Str(u"Yes"), lo{}, hi{}, step{};
  VariantClear(&r);
  EXPECT_EQ(p->TextToValue(u"Yes", &r), S_OK);
  EXPECT_EQ(r.lVal, 1);
  EXPECT_EQ(p->TextToValue(u"yes", &r), E_UNEXPECTED);
  EXPECT_EQ(p->GetRange(&lo, &hi, &step), E_NOTIMPL);
  p->Release();

  // A text parameter answers its facts too; it has no value list.
  ASSERT_EQ(m.GetParam(&kTitle, &p), S_OK);
  text = nullptr;
  EXPECT_EQ(p->GetAllInfo(&v, &text, &name, &ro, &shown), S_OK);
  EXPECT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(Text(v.bstrVal), u"Free Pin");
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(Text(name), u"Title");
  VariantClear(&v);
  SysFreeString(name);
  EXPECT_EQ(p->ListValidValues(&count, nullptr, nullptr), E_UNEXPECTED);
  EXPECT_EQ(count, 0);
  p->Release();
  // An enumeration's named values are VT_I4 and translate both ways.
  ASSERT_EQ(m.GetParam(&kMode, &p), S_OK);
  VARIANT two = Var(VT_UI4, 2);
  EXPECT_EQ(p->ValueToText(&two, &text), S_OK);
  EXPECT_EQ(Text(text), u"Third");
  SysFreeString(text);
  p->Release();
}

// The bulk operations: one hook call with the changed and the read-only parameters in
// registration order; the framework writes no field; sinks hear successful reports naming a
// parameter, a sink added twice twice, and one removal removes both entries.
TEST(Namespaced, BulkOperationsAndSinks) {
  NsModule m;
  Sink once, twice;
  m.AddNotifySink(&once);
  m.AddNotifySink(&twice);
  m.AddNotifySink(&twice);

  EXPECT_EQ(m.ApplyPending(4), S_OK);
  ASSERT_EQ(m.calls.size(), 1u);
  EXPECT_EQ(m.calls[0].ids, Ids({kTime, kLevel}));
  EXPECT_EQ(m.calls[0].reason, 4u);
  EXPECT_EQ(once.heard, (std::vector<std::vector<GUID>>{Ids({kTime, kLevel})}));
  EXPECT_EQ(twice.heard.size(), 2u);

  VARIANT v = Var(VT_I4, 77);
  EXPECT_EQ(m.SetValue(&kId, &v), S_OK);
  v = Var(VT_I4, 2);
  EXPECT_EQ(m.SetValue(&kMode, &v), S_OK);
  m.FindParam(&kSize)->SetShown(TRUE);  // a shown change is a change too
  EXPECT_EQ(m.block.id, 0);             // pending until applied
  m.calls.clear();
  m.hook_result = E_ABORT;
  EXPECT_EQ(m.ApplyPending(0), E_ABORT);
  EXPECT_EQ(m.block.id, 0);
  EXPECT_EQ(once.heard.size(), 1u);
  m.hook_result = S_OK;
  m.commit_in_hook = false;
  EXPECT_EQ(m.ApplyPending(0), S_OK);
  EXPECT_EQ(m.block.id, 0);  // the framework itself writes no field
  m.commit_in_hook = true;
  ASSERT_EQ(m.calls.size(), 2u);
  EXPECT_EQ(m.calls[0].ids, m.calls[1].ids);
  EXPECT_EQ(m.calls[1].ids, Ids({kId, kSize, kTime, kLevel, kMode}));
  EXPECT_EQ(once.heard.back(), m.calls[1].ids);
  EXPECT_FALSE(m.FindParam(&kId)->IsChanged());

  // Apply with the hook putting values in force.
  v = Var(VT_I4, 78);
  m.SetValue(&kId, &v);
  EXPECT_EQ(m.ApplyPending(0), S_OK);
  EXPECT_EQ(m.block.id, 78);

  // DiscardPending puts the pending value back to the committed one.
  v = Var(VT_I4, 99);
  m.SetValue(&kId, &v);
  m.calls.clear();
  EXPECT_EQ(m.DiscardPending(), S_OK);
  EXPECT_EQ(Pending(m, kId), 78);
  EXPECT_EQ(m.calls[0].ids, Ids({kId}));

  // ResetToDefaults: every writable parameter's default goes to the hook, which puts them in
  // force; nothing stays marked.
  m.calls.clear();
  EXPECT_EQ(m.ResetToDefaults(), S_OK);
  ASSERT_EQ(m.calls.size(), 1u);
  EXPECT_EQ(m.calls[0].ids.size(), 10u);
  EXPECT_EQ(m.block.id, 0);
  EXPECT_EQ(m.block.mode, kModeB);
  EXPECT_EQ(Text(m.block.title), u"Free Pin");
  for (CBaseParam* p : m.Params()) EXPECT_FALSE(p->IsChanged());

  EXPECT_EQ(m.RemoveNotifySink(&twice), S_OK);
  const size_t before = twice.heard.size();
  m.ApplyPending(0);
  EXPECT_EQ(twice.heard.size(), before);

  // A report that names no parameter still calls the hook once, but tells no sink.
  NsModule empty(false);
  Sink s;
  empty.AddNotifySink(&s);
  EXPECT_EQ(empty.ApplyPending(2), S_OK);
  EXPECT_EQ(empty.ResetToDefaults(), S_OK);
  EXPECT_EQ(empty.calls.size(), 2u);
  EXPECT_TRUE(s.heard.empty());
}

namespace {

// The persisted stream as the test module writes it, assembled from the layout.
std::vector<uint8_t> Golden(NsModule& m, size_t shown_bytes) {
  std::vector<uint8_t> b;
  auto put = [&](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto guid = [&](const GUID& g) {
    put(g.Data1, 4);
    put(g.Data2, 2);
    put(g.Data3, 2);
    b.insert(b.end(), g.Data4, g.Data4 + 8);
  };
  guid(KV_STREAM_SIGNATURE);
  put(5, 4);
  put(9, 4);  // neither the read-only two nor the title
  auto rec = [&](const GUID& id, VARTYPE vt, uint64_t v, int n) {
    guid(id);
    put(vt, 2);
    put(v, n);
    put(m.FindParam(&id)->IsShown() ? 1 : 0, static_cast<int>(shown_bytes));
  };
  rec(kId, VT_I4, static_cast<uint32_t>(m.block.id), 4);
  rec(kPackets, VT_INT, static_cast<uint32_t>(m.block.packets), 4);
  rec(kSize, VT_UI4, m.block.size, 4);
  rec(kFlags, VT_UINT, m.block.flags, 4);
  rec(kVersion, VT_UI2, m.block.version, 2);
  rec(kMode, VT_I4, static_cast<uint32_t>(m.block.mode), 4);
  rec(kPadding, VT_I4, static_cast<uint32_t>(m.block.padding), 4);
  // The note: a text record (L, then UTF-16 with its terminator), or L = 0 for a null text.
  guid(kNote);
  put(VT_BSTR, 2);
  const std::u16string note = Text(m.block.note);
  put(m.block.note ? 2 * (note.size() + 1) : 0, 4);
  if (m.block.note)
    for (size_t i = 0; i <= note.size(); ++i) put(i < note.size() ? note[i] : 0, 2);
  put(0, static_cast<int>(shown_bytes));
  // The byte pointer cannot be written as text: L = 0.
  guid(kInfo);
  put(VT_BYREF | VT_UI1, 2);
  put(0, 4);
  put(0, static_cast<int>(shown_bytes));
  return b;
}

void Change(NsModule& m) {
  VARIANT v = Var(VT_I4, 4000);
  m.SetValue(&kId, &v);
  v = Var(VT_INT, 64);
  m.SetValue(&kPackets, &v);
  v = Var(VT_UI4, 0x80000001u);
  m.SetValue(&kSize, &v);
  v = Var(VT_UINT, 6);
  m.SetValue(&kFlags, &v);
  v = Var(VT_UI2, 65535);
  m.SetValue(&kVersion, &v);
  v = Var(VT_I4, 2);
  m.SetValue(&kMode, &v);
  v = Var(VT_I4, 1);
  m.SetValue(&kPadding, &v);
  v = Str(u"caf\u00e9 notes");
  m.SetValue(&kNote, &v);
  VariantClear(&v);
  v = Str(u"A title");
  m.SetValue(&kTitle, &v);
  VariantClear(&v);
  m.FindParam(&kMode)->SetShown(FALSE);
  m.ApplyPending(0);
}

}  // namespace

TEST(NamespacedStream, GoldenLayoutAndRoundTrip) {
  for (ShownFlag shown : {ShownFlag::Byte, ShownFlag::Dword}) {
    SCOPED_TRACE(static_cast<int>(shown));
    NsModule a(true, shown);
    EXPECT_EQ(Saved(a), Golden(a, static_cast<size_t>(shown)));
    Change(a);
    const std::vector<uint8_t> bytes = Saved(a);
    EXPECT_EQ(bytes, Golden(a, static_cast<size_t>(shown)));
    ULARGE_INTEGER max{};
    EXPECT_EQ(a.GetSizeMax(&max), S_OK);
    EXPECT_GE(max.QuadPart, bytes.size());

    NsModule b(true, shown);
    EXPECT_EQ(LoadBytes(b, bytes), S_OK);
    EXPECT_EQ(b.block.id, 4000);
    EXPECT_EQ(b.block.packets, 64);
    EXPECT_EQ(b.block.size, 0x80000001u);
    EXPECT_EQ(b.block.flags, 6u);
    EXPECT_EQ(b.block.version, 65535);
    EXPECT_EQ(b.block.mode, kModeC);
    EXPECT_EQ(b.block.padding, 1);
    EXPECT_EQ(Text(b.block.note), u"caf\u00e9 notes");
    EXPECT_EQ(Text(b.block.title), u"Free Pin");  // not in the stream
    BOOL s = TRUE;
    b.FindParam(&kMode)->GetShown(&s);
    EXPECT_FALSE(s);
    EXPECT_EQ(Saved(b), Golden(a, static_cast<size_t>(shown)));
    // The load ends with one apply that names every loaded parameter and the read-only ones.
    EXPECT_EQ(b.calls.back().ids, Ids({kId, kPackets, kSize, kFlags, kTime, kLevel, kVersion, kMode, kPadding,
                                       kNote, kInfo}));

    // A fresh module's null note (L = 0) loads back as a null text.
    NsModule c(true, shown), d(true, shown);
    EXPECT_EQ(LoadBytes(d, Saved(c)), S_OK);
    EXPECT_EQ(d.block.note, nullptr);
  }
  NsModule empty(false);
  ULARGE_INTEGER max{};
  EXPECT_EQ(empty.GetSizeMax(&max), S_OK);
  EXPECT_EQ(max.QuadPart, 24u);
}

// Refusals give E_FAIL and change nothing: another signature, another version, a text length
// that is odd or beyond the end, and a cut at every byte.
TEST(NamespacedStream, LoadRefusals) {
  NsModule a;
  Change(a);
  const std::vector<uint8_t> good = Saved(a);
  const size_t note_len_at = good.size() - (16 + 2 + 4 + 1) - (1 + 2 * 11 + 4);  // L of the note
  std::vector<std::vector<uint8_t>> bad;
  bad.push_back(good);
  bad.back()[3] ^= 1;
  bad.push_back(good);
  bad.back()[16] = 6;
  bad.push_back(good);
  bad.back()[note_len_at] = 23;  // odd
  bad.push_back(good);
  bad.back()[note_len_at + 2] = 1;  // beyond the end
  for (size_t cut = 0; cut < good.size(); ++cut) bad.emplace_back(good.begin(), good.begin() + cut);
  for (const auto& bytes : bad) {
    SCOPED_TRACE(bytes.size());
    NsModule b;
    const Block before = b.block;
    EXPECT_EQ(LoadBytes(b, bytes), E_FAIL);
    EXPECT_EQ(b.block.id, before.id);
    EXPECT_EQ(b.block.size, before.size);
    EXPECT_EQ(b.block.note, nullptr);
    EXPECT_EQ(b.StoredVersion(), 5u);
    EXPECT_TRUE(b.calls.empty());
  }
}

class NamespacedRegistry : public RegistryTest {};

// The readable form: every writable named parameter (the title too), loaded as pending values
// and then applied once.
TEST_F(NamespacedRegistry, ReadableFormLoadsPendingThenApplies) {
  NsModule a;
  Change(a);
  EXPECT_EQ(a.SaveToRegistry(HKEY_CURRENT_USER, u"Software\\Test\\Ns", TRUE), S_OK);
  NsModule b;
  b.commit_in_hook = false;
  EXPECT_EQ(b.LoadFromRegistry(HKEY_CURRENT_USER, u"Software\\Test\\Ns", TRUE), S_OK);
  ASSERT_EQ(b.calls.size(), 1u);  // one apply, no commit per value
  EXPECT_EQ(b.block.id, 0);
  EXPECT_EQ(Pending(b, kId), 4000);
  NsModule c;
  EXPECT_EQ(c.LoadFromRegistry(HKEY_CURRENT_USER, u"Software\\Test\\Ns", TRUE), S_OK);
  EXPECT_EQ(c.block.id, 4000);
  EXPECT_EQ(c.block.packets, 64);
  EXPECT_EQ(c.block.version, 65535);
  EXPECT_EQ(c.block.mode, kModeC);
  EXPECT_EQ(Text(c.block.title), u"A title");
  EXPECT_EQ(Text(c.block.note), u"caf\u00e9 notes");
  EXPECT_EQ(c.block.level, 255);  // read-only, never stored

  // A stored value outside its range is refused by the parameter and leaves it alone.
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Test\\Ns", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr), 0);
  const uint8_t big[4] = {0, 0, 1, 0};
  RegSetValueExA(k, "Stream ID", 0, REG_DWORD, big, 4);
  RegCloseKey(k);
  NsModule d;
  EXPECT_EQ(d.LoadFromRegistry(HKEY_CURRENT_USER, u"Software\\Test\\Ns", TRUE), S_OK);
  EXPECT_EQ(d.block.id, 0);
  EXPECT_EQ(d.block.packets, 64);

  // The compact form carries the same stream.
  EXPECT_EQ(a.SaveToRegistry(HKEY_CURRENT_USER, u"Software\\Test\\NsC", FALSE), S_OK);
  NsModule e;
  EXPECT_EQ(e.LoadFromRegistry(HKEY_CURRENT_USER, u"Software\\Test\\NsC", FALSE), S_OK);
  EXPECT_EQ(Saved(e), Saved(a));
}

// A parameter a client holds outlives its module; the module frees its texts.
TEST(Namespaced, ParamsOutliveTheModule) {
  IParamConfig* held[2] = {};
  {
    NsModule m;
    ASSERT_EQ(m.GetParam(&kTitle, &held[0]), S_OK);
    ASSERT_EQ(m.GetParam(&kId, &held[1]), S_OK);
  }
  for (IParamConfig* p : held) {
    VARIANT v = Var(VT_I4, 1);
    BSTR t = nullptr;
    LONG n = 0;
    EXPECT_EQ(p->SetValue(&v, TRUE), E_UNEXPECTED);
    EXPECT_EQ(p->GetValue(&v, TRUE), E_UNEXPECTED);
    EXPECT_EQ(p->GetDefault(&v), E_UNEXPECTED);
    EXPECT_EQ(p->GetAllInfo(&v, &t, &t, &n, &n), E_UNEXPECTED);
    EXPECT_EQ(p->ListValidValues(&n, nullptr, nullptr), E_UNEXPECTED);
    EXPECT_EQ(static_cast<CBaseParam*>(p)->CommitPending(), E_UNEXPECTED);
    EXPECT_EQ(p->Release(), 0u);
  }
}

// IUnknown goes to the owner; without one the module answers its own interfaces.
TEST(Namespaced, Identity) {
  struct Owner : IUnknown {
    int refs = 0;
    HRESULT QueryInterface(REFIID, void** out) override {
      *out = this;
      ++refs;
      return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
  } owner;
  NsModule owned(false, ShownFlag::Byte, &owner);
  void* out = nullptr;
  EXPECT_EQ(owned.QueryInterface(IID_IModuleConfig, &out), S_OK);
  EXPECT_EQ(out, &owner);
  EXPECT_EQ(owned.AddRef(), 2u);
  EXPECT_EQ(owned.Release(), 1u);

  NsModule alone(false);
  EXPECT_EQ(alone.QueryInterface(IID_IPersistStream, &out), S_OK);
  EXPECT_EQ(out, static_cast<IModuleConfig*>(&alone));
  EXPECT_EQ(alone.QueryInterface(IID_IModuleCallback, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}
