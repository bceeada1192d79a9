// The ini folder list, the three enumerators and the collection's enumeration on temporary
// folder trees and the registered stand-ins.
#include "RTIniCrawl.h"
#include "styles_fixture.h"

namespace {

using Enumeration = StylesTest;

// The ini folder list, one row per file shape.
TEST_F(Enumeration, IniFolderListRows) {
  struct Row {
    const char* what;
    const char* text;  // null: no file
    LONG count;
    std::vector<std::u16string> folders;
  };
  const Row rows[] = {
      {"no file", nullptr, -1, {}},
      {"no enumfolders", "<?xml version='1.0'?><zdrtini><other>x</other></zdrtini>", -1, {}},
      {"another root", "<?xml version='1.0'?><ini><enumfolders>/a</enumfolders></ini>", -1, {}},
      {"not XML", "this is no document", -1, {}},
      {"two folders in document order",
       "<?xml version='1.0'?><zdrtini><enumfolders>/b/styles</enumfolders><enumfolders>/a</enumfolders></zdrtini>", 2,
       {u"/b/styles", u"/a"}},
      {"an empty element counted", "<?xml version='1.0'?><zdrtini><enumfolders/><enumfolders>/c</enumfolders></zdrtini>",
       2, {u"", u"/c"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove(module_ + "/ZDRT.ini");
    if (row.text) WriteIni(row.text);
    std::vector<std::u16string> folders{u"stale"};
    EXPECT_EQ(RTIniCrawl().Crawl(platform_utf8_to_utf16(module_ + "/ZDRT.ini"), folders), row.count);
    EXPECT_EQ(folders, row.folders);
  }
}

// Without a usable ini file the module folder is the only engine folder.
TEST_F(Enumeration, ModuleFolderWhenTheIniNamesNone) {
  MakeModule(module_, "SAlpha");
  for (const char* ini : {"", "<?xml version='1.0'?><zdrtini/>"}) {
    SCOPED_TRACE(ini);
    std::filesystem::remove(module_ + "/ZDRT.ini");
    if (*ini) WriteIni(ini);
    IZDStyleCollection* fresh = Fresh();
    ULONG count = 0;
    EXPECT_EQ(fresh->EnumAllZDStyles(&count), S_OK);
    EXPECT_EQ(count, 1u);
    Bstr name;
    EXPECT_EQ(fresh->GetZDStyleInternalName(0, &name), S_OK);
    EXPECT_EQ(name.str(), u"SAlpha");
    fresh->Release();
  }
}

// The folder walk: "S…" folders holding "data.scm" are modules; other names and files are not.
TEST_F(Enumeration, FolderWalkTakesOnlySFoldersWithDataScm) {
  const std::string dir = root_.path() + "/styles";
  MakeModule(dir, "Sparkle", {"id=5"});
  MakeModule(dir, "Other");
  std::filesystem::create_directories(dir + "/SEmpty");  // no data.scm
  std::ofstream(dir + "/S1") << "a file";
  ORBStyEnumer walk;
  walk.AddFolder(platform_utf8_to_utf16(dir));
  _zdstydata style;
  _zdtxtdata text;
  ASSERT_EQ(walk.Next(1033, style, text), S_OK);
  EXPECT_EQ(style.name, u"Sparkle");
  EXPECT_EQ(style.id, 5u);
  EXPECT_EQ(style.m_ZDSTYTYPE, ZDSTY_TYPE_ORB);
  EXPECT_EQ(style.modulePath, platform_utf8_to_utf16(dir + "/Sparkle"));
  EXPECT_EQ(style.scmFile, u"data.scm");  // the stand-in's icon path has no folder
  EXPECT_EQ(text.kind, ZDTXT_TYPE_ORB);
  EXPECT_EQ(text.name, u"Sparkle title");
  EXPECT_EQ(style.defaultTitle, u"Sparkle title");
  EXPECT_EQ(style.defaultCredits, u"Sparkle title");
  EXPECT_NE(text.fxSupport, 0u);
  EXPECT_EQ(walk.Next(1033, style, text), E_FAIL);
  // The locale went to the style and its text object.
  bool styleLocale = false, textLocale = false;
  for (const OutsideCall& c : outside_take_calls()) {
    styleLocale |= c.object == "ZDStyle" && c.slot == 10 && c.args == "1033";
    textLocale |= c.object == "ZDTextModule" && c.slot == 21 && c.args == "1033";
  }
  EXPECT_TRUE(styleLocale);
  EXPECT_TRUE(textLocale);
}

// A folder with no "S…" entry (or one that cannot be listed) ends one request; the next
// request goes on with the following folder.
TEST_F(Enumeration, FailedSearchEndsOneRequestThenTheNextFolder) {
  const std::string empty = root_.path() + "/empty", missing = root_.path() + "/missing",
                    full = root_.path() + "/full";
  std::filesystem::create_directories(empty + "/Other");
  MakeModule(full, "SBravo");
  WriteIni("<?xml version='1.0'?><zdrtini><enumfolders>" + empty + "</enumfolders><enumfolders>" + missing +
           "</enumfolders><enumfolders>" + full + "</enumfolders></zdrtini>");
  Bstr name;
  EXPECT_EQ(coll_->EnumNextZDStyle(&name), S_FALSE);
  EXPECT_EQ(name.str(), u"");
  EXPECT_FALSE(name.null());
  EXPECT_EQ(coll_->EnumNextZDStyle(&name), S_FALSE);
  EXPECT_EQ(coll_->EnumNextZDStyle(&name), S_OK);
  EXPECT_EQ(name.str(), u"SBravo");
  EXPECT_EQ(coll_->EnumNextZDStyle(&name), S_FALSE);
  // The enumerator itself: E_FAIL per failed search, then the module of the last folder.
  ORBStyEnumer walk;
  for (const std::string& f : {empty, missing, full}) walk.AddFolder(platform_utf8_to_utf16(f));
  _zdstydata style;
  _zdtxtdata text;
  EXPECT_EQ(walk.Next(1033, style, text), E_FAIL);
  EXPECT_EQ(walk.Next(1033, style, text), E_FAIL);
  EXPECT_EQ(walk.Next(1033, style, text), S_OK);
  EXPECT_EQ(style.name, u"SBravo");
  EXPECT_EQ(walk.Next(1033, style, text), E_FAIL);
  // A restart walks the same folders again.
  walk.Restart();
  EXPECT_EQ(walk.Next(1033, style, text), E_FAIL);
  EXPECT_EQ(walk.Folders().size(), 3u);
}

// Engine styles come first, folder by folder; component styles only with the mode bit.
TEST_F(Enumeration, EngineStylesFirstComponentsOnlyWithModeBit) {
  const std::string a = root_.path() + "/a", b = root_.path() + "/b";
  MakeModule(a, "SZulu");
  MakeModule(b, "SAlpha");
  WriteIni("<?xml version='1.0'?><zdrtini><enumfolders>" + a + "</enumfolders><enumfolders>" + b +
           "</enumfolders></zdrtini>");
  RegisterInCategory(CLSID_StandinStylePlain, CATID_ZDComponentStyles);
  struct Row {
    DWORD mode;
    std::vector<std::u16string> order;
  };
  for (const Row& row : {Row{0, {u"SZulu", u"SAlpha"}}, Row{ZD_MODE_COMPONENTS, {u"SZulu", u"SAlpha", u"standin"}}}) {
    SCOPED_TRACE(row.mode);
    CZDStyleCollection* c = Fresh();
    c->GetEnv()->SetMode(row.mode);
    // Stepwise, the order of discovery; then the whole enumeration gives the same set.
    std::vector<std::u16string> order;
    for (;;) {
      Bstr name;
      if (c->EnumNextZDStyle(&name) != S_OK) break;
      order.push_back(name.str());
    }
    EXPECT_EQ(order, row.order);
    ULONG count = 0;
    EXPECT_EQ(c->EnumAllZDStyles(&count), S_OK);
    EXPECT_EQ(count, row.order.size());
    std::vector<std::u16string> indexed;
    for (ULONG i = 0; i < count; ++i) {
      Bstr name;
      EXPECT_EQ(c->GetZDStyleInternalName(i, &name), S_OK);
      indexed.push_back(name.str());
    }
    std::sort(order.begin(), order.end());
    EXPECT_EQ(indexed, order);  // index order is the map's order
    static_cast<IZDStyleCollection*>(c)->Release();
  }
  SetMode(ZD_MODE_COMPONENTS);
  ASSERT_EQ(coll_->EnumAllZDStyles(nullptr), S_OK);
  // A component style without IZDParameters: kind 1, no SCM files.
  const _zdstydata* plain = impl_->FindStyleData(u"standin");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->m_ZDSTYTYPE, ZDSTY_TYPE_DES);
  EXPECT_TRUE(plain->scmFile.empty() && plain->scmLocFile.empty());
  EXPECT_TRUE(plain->clsid == CLSID_StandinStylePlain);
  EXPECT_EQ(plain->defaultTitle, u"standin title");
}

// No engine style and no mode bit: 0 and S_FALSE; the step gives an empty name.
TEST_F(Enumeration, NothingFound) {
  ULONG count = 9;
  EXPECT_EQ(coll_->EnumAllZDStyles(&count), S_FALSE);
  EXPECT_EQ(count, 0u);
  Bstr name;
  EXPECT_EQ(coll_->EnumNextZDStyle(&name), S_FALSE);
  EXPECT_EQ(name.str(), u"");
}

// Two modules with one internal name: the first stays, 201 with its text, the walk goes on.
TEST_F(Enumeration, DuplicateGives201AndGoesOn) {
  const std::string a = root_.path() + "/a", b = root_.path() + "/b";
  MakeModule(a, "SSame", {"id=1"});
  MakeModule(b, "SSame", {"id=2"});
  MakeModule(b, "STail", {"id=3"});
  WriteIni("<?xml version='1.0'?><zdrtini><enumfolders>" + a + "</enumfolders><enumfolders>" + b +
           "</enumfolders></zdrtini>");
  ULONG count = 0;
  EXPECT_EQ(coll_->EnumAllZDStyles(&count), S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(impl_->FindStyleData(u"SSame")->id, 1u);
  EXPECT_EQ(impl_->LastErrorCode(), 201u);
  EXPECT_EQ(impl_->LastErrorText(), u"SSame already enumerated");
  EXPECT_EQ(ErrorText(), u"SSame already enumerated");
  const std::vector<std::string> reported = asserts_.Take();
  EXPECT_NE(std::find(reported.begin(), reported.end(), "n/a"), reported.end());
}

// The mended re-enumeration: the engine walk restarts (folders kept) and the engine texts the
// same modules gave before are taken again without 201.
TEST_F(Enumeration, SecondEnumAllYieldsTheSameSet) {
  MakeModule(module_, "SAlpha", {"text=TAlphaText"});
  MakeModule(module_, "SBeta", {"text=TBetaText"});
  ULONG first = 0, second = 0;
  EXPECT_EQ(coll_->EnumAllZDStyles(&first), S_OK);
  const std::vector<std::u16string> names = Names();
  EXPECT_EQ(impl_->SetParam(Bstr(u"SAlpha"), Bstr(u"speed"), 2.0f), S_OK);
  EXPECT_EQ(coll_->EnumAllZDStyles(&second), S_OK);
  EXPECT_EQ(first, 2u);
  EXPECT_EQ(second, first);
  EXPECT_EQ(Names(), names);
  EXPECT_NE(impl_->LastErrorCode(), 201u);
  EXPECT_EQ(asserts_.Take(), std::vector<std::string>{});
  // Parameters went with the old records.
  ULONG params = 9;
  EXPECT_EQ(impl_->GetParamCount(Bstr(u"SAlpha"), &params), S_OK);
  EXPECT_EQ(params, 0u);
  EXPECT_EQ(impl_->FindStyleData(u"SBeta")->defaultTitle, u"TBetaText");
  ASSERT_NE(impl_->FindTextData(u"TBetaText"), nullptr);
  // After the style map is emptied, the module read by path takes its text again as well.
  coll_->EnumAllZDStyles(nullptr);
  impl_->StyleMap()->clear();
  EXPECT_EQ(coll_->EnumZDStyleByMod(Bstr(module_ + "/SBeta"), nullptr), S_OK);
  EXPECT_EQ(asserts_.Take(), std::vector<std::string>{});
  EXPECT_NE(impl_->LastErrorCode(), 201u);
}

// By class id: a new style sets the mode bit; a known one gives E_FAIL, an empty name and
// leaves the mode as it was; an unknown class gives 102.
TEST_F(Enumeration, ByGuidRows) {
  Bstr name;
  EXPECT_EQ(coll_->EnumZDStyleByGUID(CLSID_StandinStyle, &name), S_OK);
  EXPECT_EQ(name.str(), u"standin");
  EXPECT_EQ(Mode() & ZD_MODE_COMPONENTS, ZD_MODE_COMPONENTS);
  const _zdstydata* lute = impl_->FindStyleData(u"standin");
  ASSERT_NE(lute, nullptr);
  EXPECT_EQ(lute->m_ZDSTYTYPE, ZDSTY_TYPE_DES_LUTE);
  EXPECT_EQ(lute->scmFile, u"data.scm");
  EXPECT_EQ(lute->scmLocFile, u"strings.txt");

  SetMode(0);
  EXPECT_EQ(coll_->EnumZDStyleByGUID(CLSID_StandinStyle, &name), E_FAIL);
  EXPECT_EQ(name.str(), u"");
  EXPECT_FALSE(name.null());
  EXPECT_EQ(Mode(), 0u);
  EXPECT_EQ(impl_->LastErrorCode(), 201u);

  const CLSID unknown = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_TRUE(FAILED(coll_->EnumZDStyleByGUID(unknown, &name)));
  EXPECT_EQ(name.str(), u"");
  EXPECT_EQ(impl_->LastErrorCode(), 102u);
  EXPECT_EQ(ErrorText(), u"Cannot enumerate ZDStyle");
  EXPECT_EQ(Mode(), 0u);
}

// By module: a module without IZDParameters gives E_NOINTERFACE and no text record; a module
// path that is no style gives the configuration object's failure with 102.
TEST_F(Enumeration, ByModuleRows) {
  const std::string good = MakeModule(root_.path(), "SGood", {"text=TGoodText"});
  const std::string bare = MakeModule(root_.path(), "SBare", {"text=TBareText", "parameters=0"});
  const std::string other = MakeModule(root_.path(), "Other");
  Bstr name;
  EXPECT_EQ(coll_->EnumZDStyleByMod(Bstr(good), &name), S_OK);
  EXPECT_EQ(name.str(), u"SGood");
  EXPECT_NE(impl_->FindTextData(u"TGoodText"), nullptr);
  EXPECT_EQ(Mode(), 0u);
  EXPECT_EQ(coll_->EnumZDStyleByMod(Bstr(good), &name), E_FAIL);
  EXPECT_EQ(name.str(), u"");

  EXPECT_EQ(coll_->EnumZDStyleByMod(Bstr(bare), &name), E_NOINTERFACE);
  EXPECT_EQ(name.str(), u"");
  EXPECT_EQ(impl_->LastErrorCode(), 102u);
  EXPECT_EQ(impl_->FindTextData(u"TBareText"), nullptr);
  EXPECT_EQ(impl_->FindStyleData(u"SBare"), nullptr);
  const std::vector<std::string> reported = asserts_.Take();
  EXPECT_NE(std::find(reported.begin(), reported.end(), "n/a"), reported.end());

  EXPECT_EQ(coll_->EnumZDStyleByMod(Bstr(other), &name), E_INVALIDARG);
  EXPECT_EQ(ErrorText(), u"Cannot enumerate ZDStyle");
}

// Live objects: module A's style object stays valid once module B's is made; title and
// credits objects of an engine style come from its style.
TEST_F(Enumeration, LiveObjectsAcrossModules) {
  MakeModule(module_, "SAlpha", {"text=TAlphaText"});
  MakeModule(module_, "SBeta", {"text=TBetaText"});
  ASSERT_EQ(coll_->EnumAllZDStyles(nullptr), S_OK);
  IZDStyle* a = nullptr;
  IZDStyle* b = nullptr;
  ASSERT_EQ(impl_->GetStyleByName(Bstr(u"SAlpha"), &a), S_OK);
  ASSERT_EQ(impl_->GetStyleByName(Bstr(u"SBeta"), &b), S_OK);
  ASSERT_TRUE(a && b);
  EXPECT_NE(static_cast<void*>(a), static_cast<void*>(b));
  for (auto [style, expected] : {std::pair{a, u"SAlpha"}, std::pair{b, u"SBeta"}}) {
    LONG id = 0;
    BSTR n = nullptr, d = nullptr, de = nullptr, i = nullptr, s = nullptr;
    ASSERT_EQ(style->GetStyleInfo(&id, &n, &d, &de, &i, &s), S_OK);
    EXPECT_EQ(ZDText(n), expected);
    for (BSTR x : {n, d, de, i, s}) SysFreeString(x);
  }
  // Reading another module afterwards leaves the handed-out style on its own module.
  const std::string gamma = MakeModule(root_.path(), "SGamma");
  EXPECT_EQ(coll_->EnumZDStyleByMod(Bstr(gamma), nullptr), S_OK);
  {
    LONG id = 0;
    BSTR n = nullptr, d = nullptr, de = nullptr, i = nullptr, s = nullptr;
    ASSERT_EQ(b->GetStyleInfo(&id, &n, &d, &de, &i, &s), S_OK);
    EXPECT_EQ(ZDText(n), u"SBeta");
    for (BSTR x : {n, d, de, i, s}) SysFreeString(x);
  }
  a->Release();
  b->Release();

  IZDTextModule* title = nullptr;
  ASSERT_EQ(impl_->GetTitleStyleObjects(Bstr(u"SAlpha"), &title), S_OK);
  ASSERT_NE(title, nullptr);
  BSTR n = nullptr, x = nullptr, y = nullptr;
  ASSERT_EQ(title->GetTextInfo(&n, &x, &y), S_OK);
  EXPECT_EQ(ZDText(n), u"TAlphaText");
  for (BSTR s : {n, x, y}) SysFreeString(s);
  title->Release();
  IZDTextModule* credits = nullptr;
  EXPECT_EQ(impl_->GetCreditsStyleObjects(Bstr(u"SBeta"), &credits), S_OK);
  ASSERT_NE(credits, nullptr);
  credits->Release();

  // Unknown names: 104 with the derived text name; a name without "S" is reported and derived
  // all the same.
  EXPECT_EQ(impl_->GetStyleByName(Bstr(u"SNone"), &a), E_INVALIDARG);
  EXPECT_EQ(impl_->LastErrorText(), u"SNone not enumerated");
  asserts_.Take();
  EXPECT_EQ(impl_->GetTitleStyleObjects(Bstr(u"Xyz"), &title), E_INVALIDARG);
  EXPECT_EQ(impl_->LastErrorText(), u"TyzText not enumerated");
  EXPECT_EQ(asserts_.Take().size(), 1u);
  EXPECT_EQ(impl_->GetStyleByName(Bstr(u"SAlpha"), nullptr), E_POINTER);
}

// Component text modules: enumeration by category and by class id.
TEST_F(Enumeration, ComponentTexts) {
  RegisterInCategory(CLSID_StandinTextModule, CATID_ZDComponentTexts);
  IZDTitleCredits* tc = nullptr;
  ASSERT_EQ(coll_->QueryInterface(IID_IZDTitleCredits, reinterpret_cast<void**>(&tc)), S_OK);
  ULONG count = 0;
  EXPECT_EQ(tc->EnumAllDESZDTexts(&count), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(Mode() & ZD_MODE_COMPONENTS, ZD_MODE_COMPONENTS);
  const _zdtxtdata* text = impl_->FindTextData(u"standin text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->kind, ZDTXT_TYPE_DES);
  EXPECT_NE(text->fxSupport, 0u);
  Bstr name;
  EXPECT_EQ(tc->EnumZDTextByGUID(CLSID_StandinTextModule, &name), E_FAIL);
  EXPECT_EQ(name.str(), u"");
  // The module without the newer interface: reported as old, taken all the same, no effects.
  EXPECT_EQ(tc->EnumAllDESZDTexts(nullptr), S_OK);
  asserts_.Take();
  CZDStyleCollection* f = Fresh();
  EXPECT_EQ(f->EnumZDTextByGUID(CLSID_StandinTextModulePlain, &name), S_OK);
  EXPECT_EQ(name.str(), u"standin text");
  EXPECT_EQ(f->FindTextData(u"standin text")->fxSupport, 0u);
  const std::vector<std::string> reported = asserts_.Take();
  EXPECT_NE(std::find(reported.begin(), reported.end(), "n/a"), reported.end());
  static_cast<IZDStyleCollection*>(f)->Release();
  tc->Release();
}

}  // namespace
