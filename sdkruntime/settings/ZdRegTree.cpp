#include "ZdRegTree.h"

#include <cstdio>

#include "ui/resources.h"
#include "win32/text.h"

namespace {

std::vector<std::u16string> split_names(const std::u16string& path) {
  std::vector<std::u16string> names;
  std::u16string current;
  for (char16_t c : path) {
    if (c == u'\\' || c == u'/') {
      if (!current.empty()) names.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) names.push_back(current);
  return names;
}

char16_t lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool same_name(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Unsigned hexadecimal: leading blanks, an optional 0x, digits to the first non-digit (no
// digits give 0; values past 32 bits saturate).
DWORD parse_hex(const std::u16string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r')) ++i;
  if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) i += 2;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    char16_t c = text[i];
    int d = (c >= u'0' && c <= u'9') ? c - u'0' : (c >= u'a' && c <= u'f') ? c - u'a' + 10 : (c >= u'A' && c <= u'F') ? c - u'A' + 10 : -1;
    if (d < 0) break;
    value = value * 16 + static_cast<uint64_t>(d);
    if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull;
  }
  return static_cast<DWORD>(value);
}

std::u16string hex_text(DWORD value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%x", value);
  return platform_utf8_to_utf16(buffer);
}

// Element names for node names that are not valid ones: a leading digit gets an "a" before
// it; otherwise spaces, else dots, become "_".
std::u16string make_element_name(const std::u16string& name) {
  if (!name.empty() && name[0] >= u'0' && name[0] <= u'9') return u"a" + name;
  std::u16string out = name;
  if (out.find(u' ') != std::u16string::npos) {
    for (char16_t& c : out)
      if (c == u' ') c = u'_';
  } else if (out.find(u'.') != std::u16string::npos) {
    for (char16_t& c : out)
      if (c == u'.') c = u'_';
  }
  return out;
}

}  // namespace

RegTreeNode* RegTreeNode::Append(std::unique_ptr<RegTreeNode> child) {
  child->parent = this;
  children.push_back(std::move(child));
  return children.back().get();
}

std::u16string ZdRegTree::NormalizePath(const std::u16string& path) {
  std::u16string out;
  for (const std::u16string& name : split_names(path)) out += name + u"\\";
  return out;
}

bool ZdRegTree::NewTree() {
  root_ = std::make_unique<RegTreeNode>();
  root_->name = u"My_Computer";
  return true;
}

RegTreeNode* ZdRegTree::FindKey(const std::u16string& path) const {
  if (!root_) return nullptr;
  const std::vector<std::u16string> names = split_names(path);
  if (names.empty()) return nullptr;
  size_t matched = 0;
  // Pre-order walk with depths (children of the root have depth 1).
  std::vector<std::pair<RegTreeNode*, size_t>> pending;
  for (auto it = root_->children.rbegin(); it != root_->children.rend(); ++it) pending.emplace_back(it->get(), 1);
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (depth == matched + 1 && same_name(node->name, names[matched])) {
      if (++matched == names.size()) return node;
    } else if (depth < matched + 1) {
      return nullptr;  // left the subtree of the last match
    }
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) pending.emplace_back(it->get(), depth + 1);
  }
  return nullptr;
}

bool ZdRegTree::KeyExists(const std::u16string& path) const {
  const std::u16string normal = NormalizePath(path);
  return !normal.empty() && FindKey(normal) != nullptr;
}

bool ZdRegTree::CreateKey(const std::u16string& parentPath, const std::u16string& name) {
  const std::u16string parent = NormalizePath(parentPath);
  if (!root_) return false;
  auto key = std::make_unique<RegTreeNode>();
  key->name = name;
  key->isKey = true;
  if (parent.empty()) {
    if (FindKey(name)) return false;
    root_->Append(std::move(key));
    return true;
  }
  if (FindKey(parent + name)) return false;
  RegTreeNode* node = FindKey(parent);
  if (!node) {
    CreateKeyPath(parent);
    node = FindKey(parent);
    if (!node) return false;
  }
  node->Append(std::move(key));
  return true;
}

bool ZdRegTree::CreateKeyPath(const std::u16string& path) {
  const std::vector<std::u16string> names = split_names(path);
  if (names.empty()) return false;
  std::u16string prefix;
  for (const std::u16string& name : names) {
    std::u16string next = prefix + name + u"\\";
    if (!KeyExists(next) && !CreateKey(prefix, name)) return false;
    prefix = next;
  }
  return KeyExists(path);
}

bool ZdRegTree::GetValue(const std::u16string& keyPath, const std::u16string& valueName, DWORD valueType,
                         std::u16string& value) const {
  const std::u16string key = NormalizePath(keyPath);
  if (key.empty()) return false;
  const RegTreeNode* node = FindKey(key + valueName);
  if (!node || node->valueType != valueType) return false;
  value = node->value;
  return true;
}

bool ZdRegTree::SetValue(const std::u16string& keyPath, const std::u16string& valueName, DWORD valueType,
                         const std::u16string& value) {
  RegTreeNode* node = FindKey(NormalizePath(keyPath) + valueName);
  if (!node) return false;
  node->valueType = valueType;
  node->value = value;
  return true;
}

bool ZdRegTree::AddValue(const std::u16string& keyPath, const std::u16string& valueName, DWORD valueType,
                         const std::u16string& value) {
  const std::u16string key = NormalizePath(keyPath);
  if (key.empty() || FindKey(key + valueName)) return false;
  RegTreeNode* node = FindKey(key);
  if (!node) {
    CreateKeyPath(key);
    node = FindKey(key);
    if (!node) return false;
  }
  auto child = std::make_unique<RegTreeNode>();
  child->name = valueName;
  child->valueType = valueType;
  child->value = value;
  node->Append(std::move(child));
  return true;
}

bool ZdRegTree::GetDwordValue(const std::u16string& keyPath, const std::u16string& valueName, DWORD& value) const {
  std::u16string text;
  if (!GetValue(keyPath, valueName, REGTREE_DWORD, text)) return false;
  value = parse_hex(text);
  return true;
}
bool ZdRegTree::SetDwordValue(const std::u16string& keyPath, const std::u16string& valueName, DWORD value) {
  return SetValue(keyPath, valueName, REGTREE_DWORD, hex_text(value));
}
bool ZdRegTree::AddDwordValue(const std::u16string& keyPath, const std::u16string& valueName, DWORD value) {
  return AddValue(keyPath, valueName, REGTREE_DWORD, hex_text(value));
}
bool ZdRegTree::GetStringValue(const std::u16string& keyPath, const std::u16string& valueName,
                               std::u16string& value) const {
  return GetValue(keyPath, valueName, REGTREE_STRING, value);
}
bool ZdRegTree::SetStringValue(const std::u16string& keyPath, const std::u16string& valueName,
                               const std::u16string& value) {
  return SetValue(keyPath, valueName, REGTREE_STRING, value);
}
bool ZdRegTree::AddStringValue(const std::u16string& keyPath, const std::u16string& valueName,
                               const std::u16string& value) {
  return AddValue(keyPath, valueName, REGTREE_STRING, value);
}

bool ZdRegTree::BuildDocument(zxml::Document* doc) const {
  if (!doc || !root_) return false;
  auto fail = [] {
    MessageBoxA(nullptr, "Error in saving, Operation aborted", "Error", MB_OK);
    return false;
  };
  auto set_attribute = [doc](const zxml::Node& element, const char16_t* name, const std::u16string& text) {
    zxml::Node a = element.set_attribute_node(doc->create_attribute(name));
    return a && a.set_text(text);
  };
  std::vector<zxml::Node> parents{doc->node()};
  zxml::Node last;
  size_t previous = 1;
  std::vector<std::pair<const RegTreeNode*, size_t>> pending;
  for (auto it = root_->children.rbegin(); it != root_->children.rend(); ++it) pending.emplace_back(it->get(), 1);
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (depth > previous) {
      parents.push_back(last);
    } else {
      for (size_t k = depth; k < previous; ++k) {
        if (parents.empty()) return fail();
        parents.pop_back();
      }
      if (parents.empty()) return fail();
    }
    previous = depth;
    zxml::Node parent = parents.back();
    // The tree holds one top-level key; a further one goes inside the document element.
    if (parent == doc->node() && doc->document_element()) parent = doc->document_element();
    const std::u16string elementName = make_element_name(node->name);
    zxml::Node element = doc->create_element(elementName);
    if (!element || !parent.append_child(element)) return fail();
    if (elementName != node->name && !set_attribute(element, u"name", node->name)) return fail();
    if (node->valueType != REGTREE_NONE) {
      const char16_t* type = node->valueType <= REGTREE_OTHER ? (node->valueType == 1 ? u"1" : node->valueType == 2 ? u"2" : u"3") : u"0";
      if (!set_attribute(element, u"valuetype", type) || !set_attribute(element, u"value", node->value)) return fail();
      if (node->isKey && !set_attribute(element, u"keytype", u"1")) return fail();
    }
    last = element;
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) pending.emplace_back(it->get(), depth + 1);
  }
  return true;
}

bool ZdRegTree::ParseDocument(const zxml::Document* doc) {
  if (!doc) return false;
  NewTree();
  zxml::ChildList top = doc->node().children();
  zxml::Node element = top.item(top.length() - 1);
  if (!element || element.type() != zxml::NodeType::Element) element = doc->document_element();
  if (!element) return false;
  std::vector<std::pair<zxml::Node, RegTreeNode*>> pending{{element, root_.get()}};
  while (!pending.empty()) {
    auto [e, parent] = pending.back();
    pending.pop_back();
    auto node = std::make_unique<RegTreeNode>();
    node->name = e.name();
    const std::vector<zxml::Node> attributes = e.attributes();
    bool hasValueType = false;
    for (const zxml::Node& a : attributes) {
      const std::u16string n = a.name();
      if (n == u"name") {
        node->name = a.text();
      } else if (n == u"keytype") {
        node->isKey = parse_hex(a.text()) != 0;
      } else if (n == u"valuetype") {
        hasValueType = true;
        DWORD t = parse_hex(a.text());
        node->valueType = (t >= 1 && t <= 3) ? t : 0;
      } else if (n == u"value") {
        node->value = a.text();
      }
    }
    if (!hasValueType) node->isKey = true;
    RegTreeNode* added = parent->Append(std::move(node));
    zxml::ChildList children = e.children();
    for (long i = 0, n = children.length(); i < n; ++i) {
      zxml::Node c = children.item(i);
      if (c.type() == zxml::NodeType::Element) pending.emplace_back(c, added);
    }
  }
  return true;
}
