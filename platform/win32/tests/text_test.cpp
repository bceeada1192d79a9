// UTF-8 and UTF-16 conversions, including malformed input.
#include <gtest/gtest.h>

#include "win32/text.h"

// Valid rows must convert both ways without loss, including an embedded zero and a character that
// needs a surrogate pair. Malformed bytes become U+FFFD, and decoding resumes at the next byte
// that can start a character.
TEST(Text, ConvertsBothWaysAndReplacesMalformedInput) {
  struct Row {
    std::string utf8;
    std::u16string utf16;
  } rows[] = {
      {"", u""},
      {"abc", u"abc"},
      {"caf\xc3\xa9", u"caf\u00e9"},
      {"\xe2\x82\xac", u"\u20ac"},
      {"\xf0\x9f\x8e\xac", u"\U0001F3AC"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(platform_utf8_to_utf16(r.utf8), r.utf16) << r.utf8;
    EXPECT_EQ(platform_utf16_to_utf8(r.utf16), r.utf8) << r.utf8;
  }
  struct Bad {
    std::string utf8;
    std::u16string utf16;
  } bad[] = {
      {"\x80", u"\uFFFD"},                    // stray continuation byte
      {"\xc3", u"\uFFFD"},                    // cut short at the end
      {"\xc3(", u"\uFFFD("},                  // cut short by another character
      {"\xc0\xaf", u"\uFFFD\uFFFD"},          // overlong
      {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const Bad& b : bad) EXPECT_EQ(platform_utf8_to_utf16(b.utf8), b.utf16);
  // The closing 0 is needed because the array converts to a string by scanning for a terminator.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
  // The literal is split because a hex escape would otherwise take the following b as another
  // digit.
  EXPECT_EQ(platform_utf16_to_utf8(lone), "a\xef\xbf\xbd" "b\xef\xbf\xbd");
  EXPECT_EQ(platform_wcslen(u"four"), 4u);
  EXPECT_EQ(platform_wcslen(nullptr), 0u);
}
