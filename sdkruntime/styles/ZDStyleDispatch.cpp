// The dispatch tables of the collection's dual interface and of the group, bound to the calls.
#include "ZDStyleCollection.h"
#include "ZDStyleGroup.h"

namespace {

// The argument is dropped in the expansion: ZD_DUAL is given the interface name alone.
#define ZD_C(o) ZD_DUAL(IDualZDStyleCollection)
// One table entry: the call kind, the result type, the argument types and a captureless lambda
// that makes the call. The body must write the member of `r` that matches `result`, such as ulVal
// for VT_UI4 or bstrVal for VT_BSTR.
#define ZD_M(result, params, body) \
  ZDDualBinding { DISPATCH_METHOD, result, params, [](IUnknown* o, VARIANT* a, VARIANT* r) -> HRESULT { (void)a; (void)r; body } }
// A property get may still take arguments, as StyleGroup does with its index.
#define ZD_G(result, params, body) \
  ZDDualBinding { DISPATCH_PROPERTYGET, result, params, [](IUnknown* o, VARIANT* a, VARIANT* r) -> HRESULT { (void)a; (void)r; body } }
#define ZD_P(type, body) \
  ZDDualBinding { DISPATCH_PROPERTYPUT, VT_EMPTY, {type}, [](IUnknown* o, VARIANT* a, VARIANT*) -> HRESULT { body } }
// Braces do not shield commas from the preprocessor, so writing this list directly inside ZD_M
// would split it into two macro arguments. Passed by name, it counts as one and is expanded
// afterwards.
#define ZD_TWO_BSTR {VT_BSTR, VT_BSTR}
#define ZD_STR_GETTER(Name) ZD_M(VT_BSTR, {VT_BSTR}, return ZD_C(o)->Name(a[0].bstrVal, &r->bstrVal);)
// Expands to two table entries, the get and then the put. For TitleString these call
// get_TitleString and put_TitleString.
#define ZD_STR_PROP(Prop)                                                   \
  ZD_G(VT_BSTR, {}, return ZD_C(o)->get_##Prop(&r->bstrVal);),              \
      ZD_P(VT_BSTR, return ZD_C(o)->put_##Prop(a[0].bstrVal);)
#define ZD_WORD_PROP(Prop)                                                  \
  ZD_G(VT_UI4, {}, return ZD_C(o)->get_##Prop(&r->ulVal);),                 \
      ZD_P(VT_UI4, return ZD_C(o)->put_##Prop(a[0].ulVal);)

// The entries carry no name or ID, just their place in the list, so keep the order when editing.
// The paired macros take two places: Locale fills the 18th and 19th entries, which makes get_Size
// the 20th. In the group calls, &r->pdispVal is an IDispatch**, which selects the dual overloads.
const ZDBoundDualTable& CollectionTable() {
  static const ZDBoundDualTable table(
      IID_IDualZDStyleCollection,
      {
          ZD_M(VT_UI4, {}, return ZD_C(o)->EnumAllZDStyles(&r->ulVal);),
          ZD_M(VT_BSTR, {}, return ZD_C(o)->EnumNextZDStyle(&r->bstrVal);),
          ZD_M(VT_BSTR, {VT_UI4}, return ZD_C(o)->GetZDStyleInternalName(a[0].ulVal, &r->bstrVal);),
          ZD_M(VT_EMPTY, {VT_BSTR}, return ZD_C(o)->SetActiveZDStyle(a[0].bstrVal);),
          ZD_M(VT_BSTR, {}, return ZD_C(o)->GetActiveZDStyle(&r->bstrVal);),
          ZD_M(VT_UI4, {VT_BSTR}, return ZD_C(o)->GetStyleID(a[0].bstrVal, &r->ulVal);),
          ZD_STR_GETTER(GetStyleDisplayName),
          ZD_STR_GETTER(GetStyleDescription),
          ZD_STR_GETTER(GetStyleIconLocation),
          ZD_STR_GETTER(GetStyleSamplePath),
          ZD_STR_GETTER(GetDefaultTitleName),
          ZD_STR_GETTER(GetDefaultCreditsName),
          ZD_M(VT_DISPATCH, {VT_BSTR}, return ZD_C(o)->MakeStyleGroup(a[0].bstrVal, &r->pdispVal);),
          ZD_M(VT_EMPTY, ZD_TWO_BSTR, return ZD_C(o)->AddStyleToGroup(a[0].bstrVal, a[1].bstrVal);),
          ZD_M(VT_DISPATCH, {VT_BSTR}, return ZD_C(o)->GetStyleGroupByName(a[0].bstrVal, &r->pdispVal);),
          ZD_M(VT_DISPATCH, {VT_BSTR}, return ZD_C(o)->RemoveStyleGroupByName(a[0].bstrVal, &r->pdispVal);),
          ZD_M(VT_EMPTY, {}, return ZD_C(o)->ClearAllStyleGroups();),
          ZD_WORD_PROP(Locale),
          ZD_G(VT_UI4, {}, return ZD_C(o)->get_Size(&r->ulVal);),
          ZD_G(VT_BSTR, {}, return ZD_C(o)->get_Bitfield(&r->bstrVal);),
          ZD_G(VT_UI4, {}, return ZD_C(o)->get_GroupCount(&r->ulVal);),
          ZD_G(VT_DISPATCH, {VT_UI4}, return ZD_C(o)->get_StyleGroup(a[0].ulVal, &r->pdispVal);),
          ZD_STR_PROP(TitleString),
          ZD_WORD_PROP(TitleBackgroundColor),
          ZD_STR_PROP(TitleBackgroundImage),
          ZD_G(VT_BOOL, {}, return ZD_C(o)->get_TitleHasFXSupport(&r->boolVal);),
          ZD_WORD_PROP(TitleFX),
          ZD_STR_PROP(CreditsString),
          ZD_WORD_PROP(CreditsBackgroundColor),
          ZD_STR_PROP(CreditsBackgroundImage),
          ZD_G(VT_BOOL, {}, return ZD_C(o)->get_CreditsHasFXSupport(&r->boolVal);),
          ZD_WORD_PROP(CreditsFX),
      });
  return table;
}

#define ZD_GR(o) ZD_DUAL(IZDStyleGroup)
// RemoveStyleFromGroup reports twice when the name is absent: the result is VARIANT_FALSE and the
// status is S_FALSE.
const ZDBoundDualTable& GroupTable() {
  static const ZDBoundDualTable table(
      IID_IZDStyleGroup,
      {
          ZD_M(VT_EMPTY, {VT_BSTR}, return ZD_GR(o)->AddStyleToGroup(a[0].bstrVal);),
          ZD_M(VT_BOOL, {VT_BSTR}, return ZD_GR(o)->RemoveStyleFromGroup(a[0].bstrVal, &r->boolVal);),
          ZD_M(VT_EMPTY, {}, return ZD_GR(o)->Clear();),
          ZD_G(VT_BSTR, {VT_UI4}, return ZD_GR(o)->get_Style(a[0].ulVal, &r->bstrVal);),
          ZD_G(VT_UI4, {}, return ZD_GR(o)->get_Size(&r->ulVal);),
          ZD_G(VT_BSTR, {}, return ZD_GR(o)->get_Bitfield(&r->bstrVal);),
      });
  return table;
}

}  // namespace

// These two stay outside the unnamed namespace because the class headers declare them and use
// their addresses as template arguments. The static tables behind them last until the program
// ends, so the references stay valid.
const ComDispatchTable& ZDStyleCollectionDispatchTable() { return CollectionTable().Table(); }
const ComDispatchTable& ZDStyleGroupDispatchTable() { return GroupTable().Table(); }
