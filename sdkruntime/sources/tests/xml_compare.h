// Element-for-element comparison of two XML documents: names, attributes (name, value and
// order) and text of every element; the differences as readable lines.
#pragma once

#include <string>
#include <vector>

#include "win32/text.h"
#include "xml/dom.h"

namespace xmlcmp {

inline std::string N(const std::u16string& s) { return platform_utf16_to_utf8(s); }

inline void CompareNodes(const zxml::Node& a, const zxml::Node& b, const std::string& where,
                         std::vector<std::string>& diffs) {
  // Elements with different names are not compared any deeper, so one renamed element gives one
  // line rather than a line for everything below it.
  if (a.name() != b.name()) {
    diffs.push_back(where + ": element " + N(a.name()) + " vs " + N(b.name()));
    return;
  }
  // The path grows by one name per level: the root "a" is reported as "/a" and its child "b" as
  // "/a/b".
  const std::string here = where + "/" + N(a.name());
  auto aa = a.attributes(), ba = b.attributes();
  if (aa.size() != ba.size()) diffs.push_back(here + ": " + std::to_string(aa.size()) + " vs " +
                                              std::to_string(ba.size()) + " attributes");
  // Attributes are paired by position up to the shorter list, so x,y against y,x gives two
  // differences although the sets agree.
  for (size_t i = 0; i < aa.size() && i < ba.size(); ++i)
    if (aa[i].name() != ba[i].name() || aa[i].text() != ba[i].text())
      diffs.push_back(here + ": @" + N(aa[i].name()) + "=\"" + N(aa[i].text()) + "\" vs @" + N(ba[i].name()) +
                      "=\"" + N(ba[i].text()) + "\"");
  std::vector<zxml::Node> ae, be;
  std::u16string at, bt;
  // Text and CDATA runs are joined across child elements, so "p<b/>q" yields "pq": where the text
  // stands between the elements is not compared. Comments and other node types are ignored.
  auto split = [](const zxml::Node& n, std::vector<zxml::Node>& elements, std::u16string& text) {
    zxml::ChildList c = n.children();
    for (long i = 0; i < c.length(); ++i) {
      zxml::Node k = c.item(i);
      if (k.type() == zxml::NodeType::Element) elements.push_back(k);
      else if (k.type() == zxml::NodeType::Text || k.type() == zxml::NodeType::CData) text += k.text();
    }
  };
  split(a, ae, at);
  split(b, be, bt);
  if (at != bt) diffs.push_back(here + ": text \"" + N(at) + "\" vs \"" + N(bt) + "\"");
  if (ae.size() != be.size())
    diffs.push_back(here + ": " + std::to_string(ae.size()) + " vs " + std::to_string(be.size()) + " children");
  // Children also pair by position, so one element missing at the front shifts the later pairs.
  for (size_t i = 0; i < ae.size() && i < be.size(); ++i) CompareNodes(ae[i], be[i], here, diffs);
}

// Differences between the file and the expected text (empty when they agree).
inline std::vector<std::string> CompareFile(const std::string& path, const std::string& expected) {
  std::vector<std::string> diffs;
  std::shared_ptr<zxml::Document> got, want;
  zxml::Document::Create(&got);
  zxml::Document::Create(&want);
  // A failed load comes back as a difference line, so an empty result also means that both
  // documents were parsed.
  if (got->load(path) != S_OK) return {"cannot load " + path};
  if (want->load_bytes(expected.data(), expected.size()) != S_OK) return {"expected text is not XML"};
  CompareNodes(got->document_element(), want->document_element(), "", diffs);
  return diffs;
}

}  // namespace xmlcmp
