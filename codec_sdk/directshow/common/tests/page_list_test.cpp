/*
 * Checks that FilterPageList fills a CAUUID with the given class ids in order, in an array the
 * caller frees with CoTaskMemFree before reusing the struct, and that a null destination gives
 * E_POINTER.
 */
#include <gtest/gtest.h>

#include "FilterPageList.h"

namespace {

constexpr CLSID kFirst = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr CLSID kSecond = {0x99999999, 0x8888, 0x7777, {8, 7, 6, 5, 4, 3, 2, 1}};

TEST(FilterPageList, PagesInOrderAndNullRefused) {
  CAUUID pages{};
  ASSERT_EQ(FilterPageList(&pages, {kFirst, kSecond}), S_OK);
  ASSERT_EQ(pages.cElems, 2u);
  EXPECT_EQ(pages.pElems[0], kFirst);
  EXPECT_EQ(pages.pElems[1], kSecond);
  CoTaskMemFree(pages.pElems);
  ASSERT_EQ(FilterPageList(&pages, {kSecond}), S_OK);
  ASSERT_EQ(pages.cElems, 1u);
  EXPECT_EQ(pages.pElems[0], kSecond);
  CoTaskMemFree(pages.pElems);
  EXPECT_EQ(FilterPageList(nullptr, {kFirst}), E_POINTER);
}

}  // namespace
