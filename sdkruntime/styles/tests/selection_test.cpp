// Selection, details, kinds and parameters, and the title and credits settings, over records
// as the enumerators fill them.
#include "ZDTextFormat.h"
#include "styles_fixture.h"

namespace {

// Adds one record of each of three kinds to the collection. Record derives the strings from the
// name, so SDes yields "SDes display", "/icons/SDes/icon.png" and the text name TDesText; the
// expected values in the tests depend on that scheme.
class Selection : public StylesTest {
 protected:
  void SetUp() override {
    StylesTest::SetUp();
    for (const _zdstydata& r : {Record(u"SDes", 3, ZDSTY_TYPE_DES), Record(u"SLute", 4, ZDSTY_TYPE_DES_LUTE),
                                Record(u"SOrb", 5, ZDSTY_TYPE_ORB)})
      ASSERT_TRUE(impl_->AddStyleData(r));
    // Each QueryInterface adds a reference to the collection. TearDown drops both before the base
    // class releases coll_.
    ASSERT_EQ(coll_->QueryInterface(IID_IZDStyleEx, reinterpret_cast<void**>(&ex_)), S_OK);
    ASSERT_EQ(coll_->QueryInterface(IID_IZDTitleCredits, reinterpret_cast<void**>(&tc_)), S_OK);
  }
  void TearDown() override {
    // TearDown runs even when an assertion ended SetUp early, so either pointer may still be null
    // here.
    if (ex_) ex_->Release();
    if (tc_) tc_->Release();
    StylesTest::TearDown();
  }
  IZDStyleEx* ex_ = nullptr;
  IZDTitleCredits* tc_ = nullptr;
};

TEST_F(Selection, ActiveStyle) {
  Bstr active;
  EXPECT_EQ(coll_->GetActiveZDStyle(&active), S_OK);
  EXPECT_EQ(active.str(), u"");
  // A known name is accepted and an unknown one refused with code 104. The refusal must leave the
  // earlier choice in place, which is why the next read still expects SLute.
  EXPECT_EQ(coll_->SetActiveZDStyle(Bstr(u"SLute")), S_OK);
  EXPECT_EQ(coll_->SetActiveZDStyle(Bstr(u"SNone")), E_INVALIDARG);
  EXPECT_EQ(impl_->LastErrorCode(), 104u);
  EXPECT_EQ(ErrorText(), u"SNone not enumerated");
  EXPECT_EQ(coll_->GetActiveZDStyle(&active), S_OK);
  EXPECT_EQ(active.str(), u"SLute");
  // An empty name and a null one both clear the selection. The answer is S_FALSE, which is still a
  // success code, so a caller testing only with FAILED sees no error.
  EXPECT_EQ(coll_->SetActiveZDStyle(Bstr(u"")), S_FALSE);
  EXPECT_EQ(coll_->GetActiveZDStyle(&active), S_OK);
  EXPECT_EQ(active.str(), u"");
  EXPECT_EQ(coll_->SetActiveZDStyle(nullptr), S_FALSE);
  EXPECT_EQ(coll_->GetActiveZDStyle(nullptr), E_POINTER);
}

TEST_F(Selection, Details) {
  ULONG id = 0;
  Bstr disp, desc, icon, sample;
  EXPECT_EQ(coll_->GetStyleDetails(Bstr(u"SOrb"), &id, &disp, &desc, &icon, &sample), S_OK);
  EXPECT_EQ(id, 5u);
  EXPECT_EQ(disp.str(), u"SOrb display");
  EXPECT_EQ(desc.str(), u"SOrb description");
  EXPECT_EQ(icon.str(), u"/icons/SOrb/icon.png");
  EXPECT_EQ(sample.str(), u"/samples/SOrb.mp4");
  // Every out pointer of GetStyleDetails is optional, the ID included, so a call with none of them
  // only tests whether the name is known. The single getters below do require theirs.
  EXPECT_EQ(coll_->GetStyleDetails(Bstr(u"SOrb"), nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(coll_->GetStyleDetails(Bstr(u"SNone"), &id, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);

  // The single getters: each field; a null out pointer is E_POINTER for a known name and
  // E_INVALIDARG for an unknown one (the lookup comes first).
  using Getter = HRESULT (IZDStyleCollection::*)(BSTR, BSTR*);
  // Member pointers put each getter through the same four calls. The last two rows expect the same
  // text because Record sets the title and credits defaults together: SDes loses its first letter
  // and becomes TDesText.
  const std::pair<Getter, const char16_t*> getters[] = {
      {&IZDStyleCollection::GetStyleDisplayName, u"SDes display"},
      {&IZDStyleCollection::GetStyleDescription, u"SDes description"},
      {&IZDStyleCollection::GetStyleIconLocation, u"/icons/SDes/icon.png"},
      {&IZDStyleCollection::GetStyleSamplePath, u"/samples/SDes.mp4"},
      {&IZDStyleCollection::GetDefaultTitleName, u"TDesText"},
      {&IZDStyleCollection::GetDefaultCreditsName, u"TDesText"},
  };
  for (const auto& [getter, expected] : getters) {
    SCOPED_TRACE(platform_utf16_to_utf8(expected));
    Bstr out;
    EXPECT_EQ((coll_->*getter)(Bstr(u"SDes"), &out), S_OK);
    EXPECT_EQ(out.str(), expected);
    EXPECT_EQ((coll_->*getter)(Bstr(u"SDes"), nullptr), E_POINTER);
    EXPECT_EQ((coll_->*getter)(Bstr(u"SNone"), nullptr), E_INVALIDARG);
    EXPECT_EQ(impl_->LastErrorText(), u"SNone not enumerated");
  }
  // Mandatory out pointers are checked before the lookup.
  EXPECT_EQ(coll_->GetStyleID(Bstr(u"SNone"), nullptr), E_POINTER);
  EXPECT_EQ(ex_->GetParam(Bstr(u"SNone"), Bstr(u"x"), nullptr), E_POINTER);
  EXPECT_EQ(ex_->GetParamCount(Bstr(u"SNone"), nullptr), E_POINTER);
  EXPECT_EQ(ex_->IsLUTE(Bstr(u"SNone"), nullptr), E_POINTER);
  EXPECT_EQ(ex_->IsORB(Bstr(u"SNone"), nullptr), E_POINTER);
  GUID clsid{};
  EXPECT_EQ(impl_->GetStyleCLSID(Bstr(u"SNone"), nullptr), E_POINTER);
  EXPECT_EQ(impl_->GetStyleCLSID(Bstr(u"SNone"), &clsid), E_INVALIDARG);
  // Record sets no class id, so only the result is checked here, not the value written to clsid.
  EXPECT_EQ(impl_->GetStyleCLSID(Bstr(u"SDes"), &clsid), S_OK);
}

// IsLUTE and IsORB per kind, and the SCM files.
TEST_F(Selection, KindsAndScmFiles) {
  struct Row {
    const char16_t* name;
    VARIANT_BOOL lute, orb;
    const char16_t* scm;
  };
  // The kinds are not exclusive: an ORB style answers true to IsLUTE as well as to IsORB. A plain
  // DES style has no SCM file, yet GetSCMFile still succeeds for it and returns an empty string.
  const Row rows[] = {{u"SDes", VARIANT_FALSE, VARIANT_FALSE, u""},
                      {u"SLute", VARIANT_TRUE, VARIANT_FALSE, u"/icons/SLute/data.scm"},
                      {u"SOrb", VARIANT_TRUE, VARIANT_TRUE, u"/icons/SOrb/data.scm"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(platform_utf16_to_utf8(row.name));
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a call that returned S_OK without
    // writing its result would fail the comparison.
    VARIANT_BOOL lute = 7, orb = 7;
    EXPECT_EQ(ex_->IsLUTE(Bstr(row.name), &lute), S_OK);
    EXPECT_EQ(ex_->IsORB(Bstr(row.name), &orb), S_OK);
    EXPECT_EQ(lute, row.lute);
    EXPECT_EQ(orb, row.orb);
    Bstr scm, loc;
    EXPECT_EQ(ex_->GetSCMFile(Bstr(row.name), &scm, &loc), S_OK);
    EXPECT_EQ(scm.str(), row.scm);
    EXPECT_EQ(ex_->GetSCMFile(Bstr(row.name), nullptr, nullptr), S_OK);
  }
}

TEST_F(Selection, Parameters) {
  const Bstr style(u"SLute");
  ULONG count = 9;
  Bstr id;
  float value = 0;
  // With no parameters set, even index 0 gives E_FAIL and code 103. The out-of-range answer,
  // E_INVALIDARG, appears further down once the style has entries.
  EXPECT_EQ(ex_->GetParamByIndex(style, 0, &id, &value), E_FAIL);
  EXPECT_EQ(impl_->LastErrorCode(), 103u);
  EXPECT_EQ(ErrorText(), u"No parameters");
  // Set out of order, one twice: one entry per ID with the last value, in ID order.
  EXPECT_EQ(ex_->SetParam(style, Bstr(u"speed"), 1.0f), S_OK);
  EXPECT_EQ(ex_->SetParam(style, Bstr(u"Zoom"), 3.0f), S_OK);
  EXPECT_EQ(ex_->SetParam(style, Bstr(u"angle"), 2.0f), S_OK);
  EXPECT_EQ(ex_->SetParam(style, Bstr(u"speed"), 4.5f), S_OK);
  EXPECT_EQ(ex_->GetParamCount(style, &count), S_OK);
  EXPECT_EQ(count, 3u);
  // The order is by character code, not alphabetical without case: "Zoom" comes first because Z
  // (0x5A) is below a (0x61). The second SetParam for "speed" replaced 1.0 with 4.5 and added no
  // entry, hence three entries from four calls.
  const std::pair<const char16_t*, float> order[] = {{u"Zoom", 3.0f}, {u"angle", 2.0f}, {u"speed", 4.5f}};
  for (ULONG i = 0; i < 3; ++i) {
    EXPECT_EQ(ex_->GetParamByIndex(style, i, &id, &value), S_OK);
    EXPECT_EQ(id.str(), order[i].first);
    EXPECT_EQ(value, order[i].second);
  }
  EXPECT_EQ(ex_->GetParamByIndex(style, 0, nullptr, nullptr), S_OK);
  // Three entries make 0 to 2 the valid indexes, so 3 is the first one past the end.
  EXPECT_EQ(ex_->GetParamByIndex(style, 3, &id, &value), E_INVALIDARG);
  EXPECT_EQ(ErrorText(), u"ulIdx out-of-range");
  EXPECT_EQ(ex_->GetParam(style, Bstr(u"angle"), &value), S_OK);
  EXPECT_EQ(value, 2.0f);
  // Other styles keep their own (empty) maps.
  EXPECT_EQ(ex_->GetParamCount(Bstr(u"SOrb"), &count), S_OK);
  EXPECT_EQ(count, 0u);
  // Reset2Default empties the style's parameters but keeps its record: "angle" can no longer be
  // read, while the display name checked below is unchanged.
  EXPECT_EQ(ex_->Reset2Default(style), S_OK);
  EXPECT_EQ(ex_->GetParam(style, Bstr(u"angle"), &value), E_INVALIDARG);
  EXPECT_EQ(impl_->LastErrorCode(), 103u);
  EXPECT_EQ(impl_->LastErrorText(), u"angle not available");
  EXPECT_EQ(impl_->FindStyleData(u"SLute")->displayName, u"SLute display");
  EXPECT_EQ(ex_->SetParam(Bstr(u"SNone"), Bstr(u"x"), 1.0f), E_INVALIDARG);
  EXPECT_EQ(ex_->Reset2Default(Bstr(u"SNone")), E_INVALIDARG);
}

TEST_F(Selection, Locale) {
  IDualZDStyleCollection* dual = nullptr;
  ASSERT_EQ(coll_->QueryInterface(IID_IDualZDStyleCollection, reinterpret_cast<void**>(&dual)), S_OK);
  ULONG lcid = 0;
  EXPECT_EQ(dual->get_Locale(&lcid), S_OK);
  EXPECT_EQ(lcid, 1033u);
  // The locale set through the dual interface must arrive in the collection's environment, so it
  // is read back from there and not through get_Locale.
  EXPECT_EQ(dual->put_Locale(1031), S_OK);
  EXPECT_EQ(impl_->GetEnv()->Locale(), 1031u);
  EXPECT_EQ(dual->get_Locale(nullptr), E_POINTER);
  dual->Release();
}

TEST_F(Selection, TitleAndCreditsDefaultsAndValues) {
  ULONG word = 0;
  Bstr text;
  using WordGet = HRESULT (IZDTitleCredits::*)(ULONG*);
  using WordPut = HRESULT (IZDTitleCredits::*)(ULONG);
  struct WordRow {
    WordGet get;
    WordPut put;
    ULONG initial;
  };
  // Member pointers again run one sequence per property. The two FX words start with all bits set
  // and the two colours at 0.
  const WordRow words[] = {
      {&IZDTitleCredits::get_TitleFX, &IZDTitleCredits::put_TitleFX, 0xFFFFFFFF},
      {&IZDTitleCredits::get_CreditsFX, &IZDTitleCredits::put_CreditsFX, 0xFFFFFFFF},
      {&IZDTitleCredits::get_TitleBackgroundColor, &IZDTitleCredits::put_TitleBackgroundColor, 0},
      {&IZDTitleCredits::get_CreditsBackgroundColor, &IZDTitleCredits::put_CreditsBackgroundColor, 0},
  };
  // Incremented before each put, so the rows store 0x11, 0x12, 0x13 and 0x14. Since each row first
  // checks its initial value, a setter that wrote into a later row's property would be noticed
  // there.
  ULONG v = 0x10;
  for (const WordRow& row : words) {
    EXPECT_EQ((tc_->*row.get)(&word), S_OK);
    EXPECT_EQ(word, row.initial);
    EXPECT_EQ((tc_->*row.put)(++v), S_OK);
    EXPECT_EQ((tc_->*row.get)(&word), S_OK);
    EXPECT_EQ(word, v);
    EXPECT_EQ((tc_->*row.get)(nullptr), E_POINTER);
  }
  using TextGet = HRESULT (IZDTitleCredits::*)(BSTR*);
  using TextPut = HRESULT (IZDTitleCredits::*)(BSTR);
  const std::pair<TextGet, TextPut> texts[] = {
      {&IZDTitleCredits::get_TitleString, &IZDTitleCredits::put_TitleString},
      {&IZDTitleCredits::get_CreditsString, &IZDTitleCredits::put_CreditsString},
      {&IZDTitleCredits::get_TitleBackgroundImage, &IZDTitleCredits::put_TitleBackgroundImage},
      {&IZDTitleCredits::get_CreditsBackgroundImage, &IZDTitleCredits::put_CreditsBackgroundImage},
  };
  int n = 0;
  for (const auto& [get, put] : texts) {
    EXPECT_EQ((tc_->*get)(&text), S_OK);
    EXPECT_EQ(text.str(), u"");
    // Builds "value 1" to "value 4", a different text per property. The digit is a single
    // character, so this works for at most nine rows.
    const std::u16string value = u"value " + std::u16string(1, static_cast<char16_t>(u'0' + ++n));
    EXPECT_EQ((tc_->*put)(Bstr(value.c_str())), S_OK);
    EXPECT_EQ((tc_->*get)(&text), S_OK);
    EXPECT_EQ(text.str(), value);
    // A null string is accepted and read back as empty, which makes it the way to clear a text.
    EXPECT_EQ((tc_->*put)(nullptr), S_OK);
    EXPECT_EQ((tc_->*get)(&text), S_OK);
    EXPECT_EQ(text.str(), u"");
    EXPECT_EQ((tc_->*get)(nullptr), E_POINTER);
  }
  // The title and the credits keep apart.
  EXPECT_EQ(tc_->put_TitleString(Bstr(u"The title")), S_OK);
  EXPECT_EQ(tc_->get_CreditsString(&text), S_OK);
  EXPECT_EQ(text.str(), u"");
}

TEST_F(Selection, TextFormats) {
  using Get = HRESULT (IZDTitleCredits::*)(IZDTextFormat**);
  using Put = HRESULT (IZDTitleCredits::*)(IZDTextFormat*);
  for (auto [get, put] : {std::pair<Get, Put>{&IZDTitleCredits::get_TitleTextFormat, &IZDTitleCredits::put_TitleTextFormat},
                          std::pair<Get, Put>{&IZDTitleCredits::get_CreditsTextFormat,
                                              &IZDTitleCredits::put_CreditsTextFormat}}) {
    IZDTextFormat* a = nullptr;
    IZDTextFormat* b = nullptr;
    // Both reads return the same object, each with a reference of its own that the caller must
    // release. That is why b is released before it is used again.
    ASSERT_EQ((tc_->*get)(&a), S_OK);
    ASSERT_EQ((tc_->*get)(&b), S_OK);
    EXPECT_EQ(a, b);  // created once
    b->Release();
    IZDTextFormat* mine = nullptr;
    ASSERT_EQ(ZDCreateTextFormat(nullptr, IID_IZDTextFormat, reinterpret_cast<void**>(&mine)), S_OK);
    EXPECT_EQ((tc_->*put)(mine), S_OK);
    ASSERT_EQ((tc_->*get)(&b), S_OK);
    EXPECT_EQ(b, mine);  // that very object
    b->Release();
    // A null one is reported and leaves none: the next read makes a fresh one.
    EXPECT_EQ((tc_->*put)(nullptr), S_OK);
    // Take also empties the capture, so each pass of the loop counts only the one assertion raised
    // by its own null put.
    EXPECT_EQ(asserts_.Take().size(), 1u);
    ASSERT_EQ((tc_->*get)(&b), S_OK);
    // The pointers a and mine are still held at this point and released only afterwards. Were they
    // released earlier, a new object could be given the same address and the comparisons would
    // prove nothing.
    EXPECT_NE(b, mine);
    EXPECT_NE(b, a);
    b->Release();
    mine->Release();
    a->Release();
    EXPECT_EQ((tc_->*get)(nullptr), E_POINTER);
  }
  // The class's own accessor also returns a counted reference, so it is released like those from
  // the interface.
  IZDTextFormat* held = impl_->GetTitleTxtFmt();
  ASSERT_NE(held, nullptr);
  held->Release();
}

// FX support follows the active style's text record; once the text map is emptied it is 104.
TEST_F(Selection, FxSupport) {
  _zdtxtdata text;
  // The name must equal the default text name that Record derives from the style, SOrb to TOrbText
  // and SLute to TLuteText, or the lookup would not find the record.
  text.name = u"TOrbText";
  text.kind = ZDTXT_TYPE_ORB;
  text.fxSupport = 1;
  ASSERT_TRUE(impl_->AddTextData(text));
  text.name = u"TLuteText";
  text.kind = ZDTXT_TYPE_DES;
  text.fxSupport = 0;
  ASSERT_TRUE(impl_->AddTextData(text));
  struct Row {
    const char16_t* style;
    VARIANT_BOOL fx;
  };
  for (const Row& row : {Row{u"SOrb", VARIANT_TRUE}, Row{u"SLute", VARIANT_FALSE}}) {
    // The queries take no style name: they start from the active style and go through its default
    // title or credits text to the fxSupport value, 1 giving VARIANT_TRUE and 0 VARIANT_FALSE.
    ASSERT_EQ(coll_->SetActiveZDStyle(Bstr(row.style)), S_OK);
    VARIANT_BOOL title = 7, credits = 7;
    EXPECT_EQ(tc_->get_TitleHasFXSupport(&title), S_OK);
    EXPECT_EQ(tc_->get_CreditsHasFXSupport(&credits), S_OK);
    EXPECT_EQ(title, row.fx);
    EXPECT_EQ(credits, row.fx);
  }
  EXPECT_EQ(tc_->get_TitleHasFXSupport(nullptr), E_POINTER);
  // No component text module registered: the map is emptied.
  EXPECT_EQ(tc_->EnumAllDESZDTexts(nullptr), S_FALSE);
  // Selected again because the loop above ended on SLute, and the error text below has to name the
  // text of SOrb.
  ASSERT_EQ(coll_->SetActiveZDStyle(Bstr(u"SOrb")), S_OK);
  VARIANT_BOOL fx = 7;
  EXPECT_EQ(tc_->get_TitleHasFXSupport(&fx), E_ACCESSDENIED);
  EXPECT_EQ(impl_->LastErrorCode(), 104u);
  EXPECT_EQ(ErrorText(), u"TOrbText not enumerated");
  // No active style: the derivation is reported, the lookup fails alike.
  asserts_.Take();
  // With no style to derive from, the text name comes out as plain "Text", which is what the
  // message then reports. The capture was emptied just before, so the single assertion counted at
  // the end belongs to this query.
  coll_->SetActiveZDStyle(nullptr);
  EXPECT_EQ(tc_->get_CreditsHasFXSupport(&fx), E_ACCESSDENIED);
  EXPECT_EQ(impl_->LastErrorText(), u"Text not enumerated");
  EXPECT_EQ(asserts_.Take().size(), 1u);
}

// Error information for the five interfaces; no IObjectSafety option can be enabled.
TEST_F(Selection, ErrorInfoAndObjectSafety) {
  ISupportErrorInfo* sei = nullptr;
  ASSERT_EQ(coll_->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&sei)), S_OK);
  for (const IID* iid : {&IID_IDualZDStyleCollection, &IID_IZDStyleCollection, &IID_IZDStyleEx, &IID_IZDTitleCredits,
                         &IID_IZDGlobalEnvironment})
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(*iid), S_OK);
  // S_FALSE means that no error information is promised for the interface, not that the object
  // lacks it: IObjectSafety is refused here and obtained successfully below.
  for (const IID* iid : {&IID_IZDStyleGroup, &IID_IDispatch, &IID_IObjectSafety})
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(*iid), S_FALSE);
  sei->Release();

  IObjectSafety* safety = nullptr;
  ASSERT_EQ(coll_->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety)), S_OK);
  DWORD supported = 9, enabled = 9;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 0u);
  EXPECT_EQ(enabled, 0u);
  // The second argument is the mask of options to change and the third their new values, so each
  // pass asks to switch one option on and must be refused.
  for (DWORD option : {INTERFACESAFE_FOR_UNTRUSTED_CALLER, INTERFACESAFE_FOR_UNTRUSTED_DATA})
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IZDStyleCollection, option, option), E_FAIL);
  // Mask 3 covers both options, and the value 0 asks for them to be off. They are off already, so
  // this request succeeds.
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IZDStyleCollection, 3, 0), S_OK);
  safety->Release();
}

// Aggregated creation answers the outer object's IUnknown.
TEST_F(Selection, CreatableAggregated) {
  // A minimal outer object on the stack. Its reference counts are constants, so nothing the inner
  // object does can destroy it, and it refuses every interface.
  struct Outer : IUnknown {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
  } outer;
  IUnknown* inner = nullptr;
  // COM aggregation requires IID_IUnknown to be requested when an outer object is passed; the
  // creator then owns the inner object through that pointer.
  ASSERT_EQ(ZDCreateStyleCollection(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  IZDStyleEx* ex = nullptr;
  // Success shows that the call reached the inner object's own IUnknown, since the outer would
  // answer E_NOINTERFACE. By the aggregation rules the reference in ex is counted on the outer,
  // whose Release does nothing, so only inner is released.
  EXPECT_EQ(inner->QueryInterface(IID_IZDStyleEx, reinterpret_cast<void**>(&ex)), S_OK);
  inner->Release();
}

}  // namespace

namespace {

// Live objects by kind: components made from their class ids, kinds the collection does not
// know give E_UNEXPECTED, a module object that cannot be made E_FAIL with a null pointer.
TEST_F(Selection, LiveObjectRowsByKind) {
  const CLSID unregistered = {0x7, 0x7, 0x7, {7, 7, 7, 7, 7, 7, 7, 7}};
  _zdstydata lute = Record(u"SComp", 6, ZDSTY_TYPE_DES_LUTE);
  lute.clsid = CLSID_StandinStyle;
  _zdstydata broken = Record(u"SBroken", 7, ZDSTY_TYPE_DES);
  broken.clsid = unregistered;
  _zdstydata unknown = Record(u"SUnknownKind", 8, ZDSTY_TYPE_UNKNOWN);
  for (const _zdstydata& r : {lute, broken, unknown}) ASSERT_TRUE(impl_->AddStyleData(r));
  struct Row {
    const char16_t* name;
    HRESULT hr;
  };
  for (const Row& row : {Row{u"SComp", S_OK}, Row{u"SBroken", E_FAIL}, Row{u"SUnknownKind", E_UNEXPECTED}}) {
    SCOPED_TRACE(platform_utf16_to_utf8(row.name));
    // A non-null marker again: both failing rows must overwrite it with null, and the successful
    // row with a real object that is then released.
    IZDStyle* style = reinterpret_cast<IZDStyle*>(1);
    EXPECT_EQ(impl_->GetStyleByName(Bstr(row.name), &style), row.hr);
    EXPECT_EQ(style != nullptr, row.hr == S_OK);
    if (style) style->Release();
  }
  // Text records: a component text module is made from its class id (title and credits alike);
  // an unknown kind gives E_UNEXPECTED.
  _zdtxtdata text;
  text.name = u"TCompText";
  text.kind = ZDTXT_TYPE_DES;
  text.clsid = CLSID_StandinTextModule;
  ASSERT_TRUE(impl_->AddTextData(text));
  text.name = u"TUnknownKindText";
  text.kind = 3;
  ASSERT_TRUE(impl_->AddTextData(text));
  IZDTextModule* module = nullptr;
  // The argument is a style name, not a text name: SComp leads to the record TCompText added
  // above. Title and credits reach the same record because Record gives them the same default.
  EXPECT_EQ(impl_->GetTitleStyleObjects(Bstr(u"SComp"), &module), S_OK);
  ASSERT_NE(module, nullptr);
  module->Release();
  EXPECT_EQ(impl_->GetCreditsStyleObjects(Bstr(u"SComp"), &module), S_OK);
  ASSERT_NE(module, nullptr);
  module->Release();
  // The variable still holds the pointer released above, so the null check that follows proves
  // that the failing call cleared it.
  EXPECT_EQ(impl_->GetTitleStyleObjects(Bstr(u"SUnknownKind"), &module), E_UNEXPECTED);
  EXPECT_EQ(module, nullptr);
  EXPECT_EQ(impl_->GetCreditsStyleObjects(Bstr(u"SComp"), nullptr), E_POINTER);
  // An engine text whose style record is gone: 104 with the style name.
  text.name = u"TGoneText";
  text.kind = ZDTXT_TYPE_ORB;
  ASSERT_TRUE(impl_->AddTextData(text));
  // No style called SGone was ever added, yet its text TGoneText is found, so the text name can be
  // derived from the style name alone. The failure comes afterwards, when the ORB kind needs the
  // style record.
  EXPECT_EQ(impl_->GetTitleStyleObjects(Bstr(u"SGone"), &module), E_INVALIDARG);
  EXPECT_EQ(impl_->LastErrorText(), u"SGone not enumerated");
}

}  // namespace
