// Language libraries: the codes, the file names, loading by language and version, the strings
// that follow the library in use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "dialog_strings.h"
#include "language_library.h"

namespace {

const std::string kDoubles = MPGDLG_LANGUAGE_DOUBLES;

class MpgdlgLanguage : public testing::Test {
 protected:
  void TearDown() override { free_language_library(); }
  static int load(LANGID id) { return load_language_library_from(kDoubles, "mpgdlg", id); }
};

TEST_F(MpgdlgLanguage, CodesAndFileNames) {
  const struct { LANGID id; const char* code; } rows[] = {
      {0x0407, "de"}, {0x0804, "zh"}, {0x0404, "zt"}, {0x0C04, "zt"}, {0x1004, "zt"}, {0x040C, "fr"},
      {0x0401, "ar"}, {0x0461, "ne"}, {0x0436, "af"}, {0x0411, "ja"}, {0x0409, nullptr}, {0x0809, nullptr},
      {0x0423, nullptr}, {0x0000, nullptr}, {0x043E, "ms"},
  };
  for (const auto& r : rows) {
    const char* code = language_code(r.id);
    EXPECT_EQ(code ? std::string(code) : "", r.code ? std::string(r.code) : "") << std::hex << r.id;
  }
  EXPECT_EQ(language_file_name("mpgdlg", "de"), "mpgdlgde.so");
  EXPECT_EQ(language_file_name("mpgdl", "de"), "mpgdl_de.so");
}

TEST_F(MpgdlgLanguage, LoadsByLanguageAndVersion) {
  EXPECT_EQ(dialog_string(DLG_STR_INTERNAL), "Internal");
  ASSERT_EQ(load(0x0407), 0);
  ASSERT_NE(current_language_library(), nullptr);
  EXPECT_EQ(dialog_string(DLG_STR_INTERNAL), "Intern");
  // Strings the language library lacks come from the built-in table.
  EXPECT_EQ(dialog_string(DLG_STR_PAL), "PAL");
  ASSERT_EQ(load(0x0804), 0);
  EXPECT_EQ(dialog_string(DLG_STR_INTERNAL), "Internal (zh)");
  ASSERT_EQ(load(0x0404), 0);
  EXPECT_EQ(dialog_string(DLG_STR_INTERNAL), "Internal (zt)");
  // English: 2 and the own strings, also after another language.
  EXPECT_EQ(load(0x0409), 2);
  EXPECT_EQ(current_language_library(), nullptr);
  EXPECT_EQ(dialog_string(DLG_STR_INTERNAL), "Internal");
  // Another version: freed, 2; then a matching one loads.
  EXPECT_EQ(load(0x040C), 2);
  EXPECT_EQ(current_language_library(), nullptr);
  EXPECT_EQ(dialog_string(DLG_STR_INTERNAL), "Internal");
  EXPECT_EQ(load(0x0407), 0);
  EXPECT_EQ(dialog_string(DLG_STR_READ_FAILED), "[de] settings file unreadable:");
  // No library for the language: 2, the own resources.
  EXPECT_EQ(load(0x0410), 2);
  EXPECT_EQ(dialog_string(DLG_STR_INTERNAL), "Internal");
  // The library's own folder holds no language library.
  EXPECT_EQ(load_language_library("mpgdlg", 0x0407), 2);
  free_language_library();
  EXPECT_EQ(dialog_own_instance(), dialog_resource_instance());
}

TEST_F(MpgdlgLanguage, UserDefaultLanguage) {
  const char* old = std::getenv("ZANDU_UI_LANGUAGE");
  const std::string saved = old ? old : "";
  unsetenv("ZANDU_UI_LANGUAGE");
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0409);
  setenv("ZANDU_UI_LANGUAGE", "0407", 1);
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0407);
  setenv("ZANDU_UI_LANGUAGE", "0x0804", 1);
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0804);
  for (const char* bad : {"zz", "", "10000", "407x"}) {
    setenv("ZANDU_UI_LANGUAGE", bad, 1);
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x0409) << bad;
  }
  if (old) setenv("ZANDU_UI_LANGUAGE", saved.c_str(), 1);
  else unsetenv("ZANDU_UI_LANGUAGE");
}

}  // namespace
