/*
 * Checks the path, parses the document and copies the text of the matching elements, so a result
 * above zero equals the list's size and zero is never returned.
 */
#include "RTIniCrawl.h"

#include <climits>
#include <filesystem>

#include "XMLUtils2.h"
#include "ZDDebugLog.h"
#include "win32/text.h"

LONG RTIniCrawl::Crawl(std::u16string iniPath, std::vector<std::u16string>& folders) {
  folders.clear();
  std::error_code ec;
  // With the error_code overload a failing query counts as no file instead of throwing.
  if (iniPath.empty() || !std::filesystem::is_regular_file(platform_utf16_to_utf8(iniPath), ec)) return -1;
  XMLProperty2 ini(iniPath, u"zdrtini");
  if (!ini.Document()) return -1;
  // Selected from the document node, so another root element gives no match.
  const std::vector<zxml::Node> nodes = ini.Document()->node().select_nodes(u"zdrtini/enumfolders");
  if (nodes.empty()) return -1;
  for (const zxml::Node& node : nodes) folders.push_back(node.text());
  ZDASSERT(folders.size() <= static_cast<size_t>(INT_MAX));
  return static_cast<LONG>(folders.size());
}
