// Style groups, bit fields, and every member of the dual interfaces through IDispatch.
#include "ZDRuntimeModule.h"
#include "ZDStyleGroup.h"
#include "styles_fixture.h"

namespace {

// Exercises style groups through three routes: the custom interfaces, the dual forms and IDispatch
// by name. The fixture puts four records with chosen IDs into the collection's map, and groups
// refer to those records by name, so a group's bit field depends on both its members and the map.
// The tests also pin down reference ownership, the result codes of the custom and dual forms, and
// the agreement between the dispatch tables and the type library.
class Groups : public StylesTest {
 protected:
  void SetUp() override {
    StylesTest::SetUp();
    // The IDs are spread so that the bit fields cover neighbouring bits (1 and 2), the last bit of
    // a digit (32 and 40) and long runs of zeros.
    for (const _zdstydata& r : {Record(u"SOne", 1, ZDSTY_TYPE_ORB), Record(u"SForty", 40, ZDSTY_TYPE_ORB),
                                Record(u"SThirtyTwo", 32, ZDSTY_TYPE_DES), Record(u"STwo", 2, ZDSTY_TYPE_DES_LUTE)})
      ASSERT_TRUE(impl_->AddStyleData(r));
  }
  // The caller owns the returned reference and must release it, even though the collection holds
  // the group too.
  IZDStyleGroup* Make(const char16_t* name) {
    IZDStyleGroup* g = nullptr;
    EXPECT_EQ(coll_->MakeStyleGroup(Bstr(name), &g), S_OK);
    return g;
  }
  static std::u16string Bits(IZDStyleGroup* g) {
    Bstr bits;
    EXPECT_EQ(g->get_Bitfield(&bits), S_OK);
    return bits.str();
  }
};

TEST_F(Groups, BitFields) {
  struct Row {
    std::vector<const char16_t*> members;
    const char16_t* bits;
  };
  // ID n sets bit n-1, with four bits to a hex digit and the highest bit first, so ID 1 gives 8
  // and ID 2 gives 4. ID 40 is bit 39, the lowest bit of digit 9, hence 1. The eight zero digits
  // between are written as z8z, which makes 8z8z1. A repeated member sets the same bit again.
  const Row rows[] = {{{u"SOne", u"SForty"}, u"8z8z1"},
                      {{u"SThirtyTwo"}, u"z7z1"},
                      {{u"STwo"}, u"4"},
                      {{u"STwo", u"STwo"}, u"4"},
                      {{u"STwo", u"SUnknown"}, u"4"}};
  int n = 0;
  for (const Row& row : rows) {
    // Each row gets its own group, g0 to g4, so members don't carry over. One character is
    // appended, which is enough for ten rows.
    const std::u16string name = u"g" + std::u16string(1, static_cast<char16_t>(u'0' + n++));
    IZDStyleGroup* g = Make(name.c_str());
    // Members are added through the collection by group name and read back through g, so both must
    // reach the same object. Unknown style names are accepted here too.
    for (const char16_t* m : row.members) EXPECT_EQ(coll_->AddStyleToGroup(Bstr(m), Bstr(name.c_str())), S_OK);
    EXPECT_EQ(Bits(g), row.bits);
    g->Release();
  }
  // Unknown members are skipped and never added to the shared map.
  EXPECT_EQ(impl_->FindStyleData(u"SUnknown"), nullptr);
  EXPECT_EQ(impl_->StyleMap()->size(), 4u);
  // The collection's own bit field: IDs 1, 2, 32 and 40.
  Bstr all;
  EXPECT_EQ(coll_->get_Bitfield(&all), S_OK);
  // IDs 1 and 2 share the first digit, 8 + 4 = c. Six zero digits follow as z6z, then 1 for ID 32,
  // a single zero written plainly as 0, and 1 for ID 40.
  EXPECT_EQ(all.str(), u"cz6z101");
  EXPECT_EQ(coll_->get_Bitfield(nullptr), E_POINTER);
  // An empty group gives an empty text after a report; a group made on its own has no map.
  IZDStyleGroup* empty = Make(u"empty");
  // Discards earlier reports, so the check below sees only what reading the empty group reports.
  asserts_.Take();
  EXPECT_EQ(Bits(empty), u"");
  EXPECT_FALSE(asserts_.Take().empty());
  empty->Release();
  IZDStyleGroup* alone = nullptr;
  ASSERT_EQ(ZDCreateStyleGroup(nullptr, IID_IZDStyleGroup, reinterpret_cast<void**>(&alone)), S_OK);
  // Adding stores just the name and succeeds without a map; the name is resolved when the bit
  // field is read, which here yields nothing.
  EXPECT_EQ(alone->AddStyleToGroup(Bstr(u"SOne")), S_OK);
  EXPECT_EQ(Bits(alone), u"");
  alone->Release();
}

TEST_F(Groups, MakeFindRemove) {
  IZDStyleGroup* a = Make(u"beta");
  IZDStyleGroup* again = nullptr;
  // Making an existing name is not an error: S_FALSE comes with a new reference to the same group,
  // which has to be released.
  EXPECT_EQ(coll_->MakeStyleGroup(Bstr(u"beta"), &again), S_FALSE);
  EXPECT_EQ(again, a);
  again->Release();
  EXPECT_EQ(coll_->MakeStyleGroup(Bstr(u"alpha"), nullptr), S_OK);
  ULONG count = 0;
  EXPECT_EQ(coll_->get_GroupCount(&count), S_OK);
  EXPECT_EQ(count, 2u);
  // Name order by index; the index equal to the count is out of range.
  IZDStyleGroup* at = nullptr;
  // Although beta was made first, alpha sorts before it, so beta has index 1.
  ASSERT_EQ(coll_->get_StyleGroup(1, &at), S_OK);
  EXPECT_EQ(at, a);
  at->Release();
  // A non-null start value shows that the failing call itself sets the output to null.
  at = a;
  EXPECT_EQ(coll_->get_StyleGroup(2, &at), E_INVALIDARG);
  EXPECT_EQ(at, nullptr);
  EXPECT_EQ(ErrorText(), u"ulIdx out-of-range");
  EXPECT_EQ(impl_->LastErrorCode(), 103u);
  EXPECT_EQ(coll_->get_StyleGroup(0, nullptr), E_POINTER);

  IZDStyleGroup* found = nullptr;
  EXPECT_EQ(coll_->GetStyleGroupByName(Bstr(u"beta"), &found), S_OK);
  EXPECT_EQ(found, a);
  found->Release();
  // Group names are compared with case, so Beta does not find beta.
  EXPECT_EQ(coll_->GetStyleGroupByName(Bstr(u"Beta"), &found), E_INVALIDARG);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(ErrorText(), u"Cannot find style group");
  EXPECT_EQ(coll_->GetStyleGroupByName(Bstr(u"beta"), nullptr), E_POINTER);
  EXPECT_EQ(coll_->AddStyleToGroup(Bstr(u"SOne"), Bstr(u"gamma")), E_INVALIDARG);

  // Removing with a null out pointer; the group lives on while referenced.
  EXPECT_EQ(coll_->RemoveStyleGroupByName(Bstr(u"beta"), nullptr), S_OK);
  EXPECT_EQ(coll_->get_GroupCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  // The group has left the collection but still resolves SOne through the shared map, since the
  // test holds a reference.
  EXPECT_EQ(a->AddStyleToGroup(Bstr(u"SOne")), S_OK);
  EXPECT_EQ(Bits(a), u"8");
  EXPECT_EQ(coll_->RemoveStyleGroupByName(Bstr(u"beta"), &found), E_INVALIDARG);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(coll_->RemoveStyleGroupByName(Bstr(u"alpha"), &found), S_OK);
  ASSERT_NE(found, nullptr);
  found->Release();
  EXPECT_EQ(coll_->MakeStyleGroup(Bstr(u"x"), nullptr), S_OK);
  EXPECT_EQ(coll_->ClearAllStyleGroups(), S_OK);
  EXPECT_EQ(coll_->get_GroupCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  // The shared map outlives the collection's re-enumeration and the collection itself.
  coll_->Release();
  coll_ = nullptr;
  EXPECT_EQ(Bits(a), u"8");
  a->Release();
}

TEST_F(Groups, Members) {
  IZDStyleGroup* g = Make(u"g");
  // Duplicates are kept as separate members, so the size is 3, although a repeated style adds no
  // further bit.
  for (const char16_t* m : {u"STwo", u"SOne", u"STwo"}) EXPECT_EQ(g->AddStyleToGroup(Bstr(m)), S_OK);
  ULONG size = 0;
  EXPECT_EQ(g->get_Size(&size), S_OK);
  EXPECT_EQ(size, 3u);
  VARIANT_BOOL ok = 0;
  // Removal takes out one occurrence, the first: STwo, SOne, STwo becomes SOne, STwo.
  EXPECT_EQ(g->RemoveStyleFromGroup(Bstr(u"STwo"), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  std::vector<std::u16string> members;
  for (ULONG i = 0; i < 2; ++i) {
    Bstr m;
    EXPECT_EQ(g->get_Style(i, &m), S_OK);
    members.push_back(m.str());
  }
  EXPECT_EQ(members, (std::vector<std::u16string>{u"SOne", u"STwo"}));
  // Nothing matches the lower-case name, which gives S_FALSE and not a failure code; the output
  // flag is optional, as the next call shows.
  EXPECT_EQ(g->RemoveStyleFromGroup(Bstr(u"stwo"), &ok), S_FALSE);
  EXPECT_EQ(ok, VARIANT_FALSE);
  EXPECT_EQ(g->RemoveStyleFromGroup(Bstr(u"SNone"), nullptr), S_FALSE);
  Bstr m;
  EXPECT_EQ(g->get_Style(2, &m), E_INVALIDARG);
  // The group records its own last error code, so it is read from the group and not from the
  // collection.
  EXPECT_EQ(static_cast<CZDStyleGroup*>(g)->LastErrorCode(), 103u);
  EXPECT_EQ(ErrorText(), u"ulIdx out-of-range");
  EXPECT_EQ(g->get_Style(0, nullptr), E_POINTER);
  EXPECT_EQ(g->get_Size(nullptr), E_POINTER);
  EXPECT_EQ(g->Clear(), S_OK);
  EXPECT_EQ(g->get_Size(&size), S_OK);
  EXPECT_EQ(size, 0u);
  ISupportErrorInfo* sei = nullptr;
  ASSERT_EQ(g->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&sei)), S_OK);
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IZDStyleGroup), S_OK);
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IZDStyleCollection), S_FALSE);
  sei->Release();
  g->Release();
}

// The dual forms: S_OK for a new and for an existing group; a failure gives S_FALSE and null
// with the custom call's error information.
TEST_F(Groups, DualForms) {
  IDualZDStyleCollection* dual = nullptr;
  ASSERT_EQ(coll_->QueryInterface(IID_IDualZDStyleCollection, reinterpret_cast<void**>(&dual)), S_OK);
  IDispatch* first = nullptr;
  IDispatch* second = nullptr;
  // Unlike the custom MakeStyleGroup, which answers S_FALSE for an existing name, the dual form
  // gives S_OK both times.
  EXPECT_EQ(dual->MakeStyleGroup(Bstr(u"g"), &first), S_OK);
  EXPECT_EQ(dual->MakeStyleGroup(Bstr(u"g"), &second), S_OK);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  second->Release();
  IZDStyleGroup* custom = nullptr;
  ASSERT_EQ(first->QueryInterface(IID_IZDStyleGroup, reinterpret_cast<void**>(&custom)), S_OK);
  // The group's custom interface and its IDispatch are one pointer, so a group can be handed out
  // as either without another query.
  EXPECT_EQ(static_cast<IDispatch*>(custom), first);
  custom->Release();
  first->Release();
  // The value 1 is only a non-null marker and is never dereferenced; the failing call must
  // overwrite it with null.
  IDispatch* none = reinterpret_cast<IDispatch*>(1);
  EXPECT_EQ(dual->GetStyleGroupByName(Bstr(u"h"), &none), S_FALSE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(ErrorText(), u"Cannot find style group");
  none = reinterpret_cast<IDispatch*>(1);
  EXPECT_EQ(dual->get_StyleGroup(5, &none), S_FALSE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(impl_->GetStyleGroupDispatch(5, &none), S_FALSE);
  EXPECT_EQ(impl_->GetStyleGroupDispatch(0, &none), S_OK);
  ASSERT_NE(none, nullptr);
  none->Release();
  EXPECT_EQ(impl_->GetStyleGroupDispatch(0, nullptr), E_POINTER);
  // A null output is still E_POINTER in the dual forms that return a group; only removal accepts
  // it.
  EXPECT_EQ(dual->MakeStyleGroup(Bstr(u"g"), nullptr), E_POINTER);
  EXPECT_EQ(dual->GetStyleGroupByName(Bstr(u"g"), nullptr), E_POINTER);
  EXPECT_EQ(dual->RemoveStyleGroupByName(Bstr(u"g"), nullptr), S_OK);
  // The group is already gone, and the dual form turns that failure into S_FALSE.
  EXPECT_EQ(dual->RemoveStyleGroupByName(Bstr(u"g"), nullptr), S_FALSE);
  dual->Release();
}

// Invokes `name` on `disp` with arguments of the member's types (last-first) and a put's value
// as the named DISPID_PROPERTYPUT argument.
HRESULT InvokeByName(IDispatch* disp, const std::u16string& name, WORD kind, std::vector<VARIANT> args,
                     VARIANT* result) {
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name.c_str())};
  HRESULT hr = disp->GetIDsOfNames(IID_NULL, names, 1, 0x400, &id);
  if (FAILED(hr)) return hr;
  // Callers list arguments in declaration order, but IDispatch expects the last one first: SOne,
  // grp is passed as grp, SOne.
  std::reverse(args.begin(), args.end());
  DISPID put = DISPID_PROPERTYPUT;
  // A property put must name its value with DISPID_PROPERTYPUT. Named arguments come first in the
  // array, and after the reversal the value, listed last by the caller, is there. Other kinds pass
  // no named arguments.
  DISPPARAMS params{args.data(), kind == DISPATCH_PROPERTYPUT ? &put : nullptr, static_cast<UINT>(args.size()),
                    kind == DISPATCH_PROPERTYPUT ? 1u : 0u};
  return disp->Invoke(id, IID_NULL, 0x400, kind, &params, result, nullptr, nullptr);
}

// Every member of both duals reached by name; a few results checked.
TEST_F(Groups, EveryMemberThroughIDispatch) {
  IDispatch* disp = nullptr;
  ASSERT_EQ(coll_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)), S_OK);
  IDispatch* group = nullptr;
  {
    // The cast holds because the collection's IDispatch is that of its dual interface, which
    // derives from IDispatch.
    IDualZDStyleCollection* dual = static_cast<IDualZDStyleCollection*>(disp);
    ASSERT_EQ(dual->MakeStyleGroup(Bstr(u"grp"), &group), S_OK);
  }
  // Values through names.
  VARIANT v{};
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"Hello");
  EXPECT_EQ(InvokeByName(disp, u"TitleString", DISPATCH_PROPERTYPUT, {v}, nullptr), S_OK);
  // The input is freed before the property is read, so the getter has to return the collection's
  // own copy.
  SysFreeString(v.bstrVal);
  VARIANT r{};
  EXPECT_EQ(InvokeByName(disp, u"TitleString", DISPATCH_PROPERTYGET, {}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_BSTR);
  EXPECT_EQ(ZDText(r.bstrVal), u"Hello");
  VariantClear(&r);
  EXPECT_EQ(InvokeByName(disp, u"Size", DISPATCH_PROPERTYGET, {}, &r), S_OK);
  // The four records added by the fixture.
  EXPECT_EQ(r.ulVal, 4u);
  VariantClear(&r);
  EXPECT_EQ(InvokeByName(group, u"Size", DISPATCH_PROPERTYGET, {}, &r), S_OK);
  EXPECT_EQ(r.ulVal, 0u);
  VariantClear(&r);
  const std::pair<IDispatch*, const IID*> targets[] = {{disp, &IID_IDualZDStyleCollection}, {group, &IID_IZDStyleGroup}};
  for (const auto& [target, iid] : targets) {
    const ComDispatchTable& table =
        *iid == IID_IZDStyleGroup ? ZDStyleGroupDispatchTable() : ZDStyleCollectionDispatchTable();
    const std::vector<ZDTypeLibMember>* members = ZDTypeLibMembers(*iid);
    ASSERT_NE(members, nullptr);
    // Equal counts are required before the loop, which uses one index for both lists; names must
    // therefore also be in the same order.
    ASSERT_EQ(members->size(), table.count);
    for (UINT i = 0; i < table.count; ++i) {
      const ComDispatchMember& m = table.members[i];
      SCOPED_TRACE(platform_utf16_to_utf8(m.name));
      EXPECT_EQ(std::u16string(m.name), (*members)[i].name);
      std::vector<VARIANT> args;
      std::vector<BSTR> owned;
      for (UINT p = 0; p < m.param_count; ++p) {
        VARIANT v{};
        v.vt = m.params[p];
        // The first argument is a known style and later ones the existing group, which suits calls
        // that take a style and then a group. The strings are remembered because the caller of
        // Invoke keeps ownership of its arguments.
        if (v.vt == VT_BSTR) owned.push_back(v.bstrVal = SysAllocString(p == 0 ? u"SOne" : u"grp"));
        if (v.vt == VT_UI4) v.ulVal = 0;
        args.push_back(v);
      }
      VARIANT result{};
      const HRESULT hr = InvokeByName(target, m.name, m.kind, args, &result);
      // Only dispatch errors are ruled out. A member may still fail by itself, for example on a
      // name that doesn't exist, because the arguments are generic and earlier calls in the loop
      // can change the objects.
      EXPECT_NE(hr, DISP_E_MEMBERNOTFOUND);
      EXPECT_NE(hr, DISP_E_UNKNOWNNAME);
      EXPECT_NE(hr, DISP_E_BADPARAMCOUNT);
      EXPECT_NE(hr, DISP_E_TYPEMISMATCH);
      // Frees a returned string or releases a returned object before the next member is called.
      VariantClear(&result);
      for (BSTR b : owned) SysFreeString(b);
    }
  }
  group->Release();
  disp->Release();
}

}  // namespace
