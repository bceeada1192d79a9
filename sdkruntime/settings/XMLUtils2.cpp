#include "XMLUtils2.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FileUtils2.h"
#include "FileUtilsEx.h"
#include "PathUtil.h"
#include "TempFile.h"
#include "ZDDebugLog.h"
#include "win32/files.h"

namespace {

std::string narrow(const std::u16string& s) { return zdpath::Narrow(s); }

// Text written as a wide output stream writes a double with default settings.
std::u16string stream_form(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return zdpath::Wide(buffer);
}

}  // namespace

XMLProperty2::XMLProperty2() { NewDocument(); }

XMLProperty2::XMLProperty2(const std::u16string& rootName) { MakeRoot(rootName); }

XMLProperty2::XMLProperty2(const std::u16string& fileName, const std::u16string& rootName) {
  if (FAILED(Load(fileName, rootName))) {
    m_pNode = zxml::Node();
    m_pNodeList.reset();
    MakeRoot(rootName);
  }
}

XMLProperty2::XMLProperty2(const zxml::Node& node, const std::shared_ptr<zxml::Document>& doc)
    : m_pDomDoc(doc), m_pNode(node) {}

XMLProperty2& XMLProperty2::operator=(const XMLProperty2& other) {
  if (m_pDomDoc != other.m_pDomDoc) m_pDomDoc = other.m_pDomDoc;
  if (!(m_pNode == other.m_pNode)) m_pNode = other.m_pNode;
  m_pNodeList = other.m_pNodeList;
  return *this;
}

XMLProperty2::~XMLProperty2() {
  m_pNode = zxml::Node();
  m_pDomDoc.reset();
  m_pNodeList.reset();
}

void XMLProperty2::MakeRoot(const std::u16string& rootName) {
  NewDocument();
  if (!m_pDomDoc) return;
  zxml::Node root = m_pDomDoc->create_element(rootName);
  if (root && m_pDomDoc->node().append_child(root)) m_pNode = root;
}

HRESULT XMLProperty2::NewDocument() {
  m_pDomDoc.reset();
  m_pNode = zxml::Node();
  m_pNodeList.reset();
  HRESULT hr = zxml::Document::Create(&m_pDomDoc);
  ZDASSERT(SUCCEEDED(hr));
  if (FAILED(hr)) return hr;
  zxml::Node pi = m_pDomDoc->create_processing_instruction(u"xml", u"version='1.0' encoding='UTF-8'");
  m_pDomDoc->node().insert_before(pi, zxml::Node());
  m_pNode = m_pDomDoc->node();
  return hr;
}

HRESULT XMLProperty2::CreateDocument() {
  m_pDomDoc.reset();
  m_pNode = zxml::Node();
  m_pNodeList.reset();
  if (FAILED(zxml::Document::Create(&m_pDomDoc))) {
    ZDASSERT_MSG("n/a", "Failed to CoCreate an instance of an XML DOM");
    return E_FAIL;
  }
  if (FAILED(m_pDomDoc->put_async(false))) {
    ZDASSERT_MSG("n/a", "Failed to set async property for TextBase XML");
    return E_FAIL;
  }
  if (FAILED(m_pDomDoc->put_validateOnParse(false))) {
    ZDASSERT_MSG("n/a", "Failed to set validateOnParse for TextBase XML");
    return E_FAIL;
  }
  if (FAILED(m_pDomDoc->put_resolveExternals(false))) {
    ZDASSERT_MSG("n/a", "Failed to disable resolving externals for TextBase XML");
    return E_FAIL;
  }
  return S_OK;
}

XMLProperty2::FileFormat XMLProperty2::DetectFormat(const std::u16string& fileName) {
  unsigned char head[8] = {0};
  FILE* f = std::fopen(narrow(fileName).c_str(), "rb");
  if (!f) return FileFormat::Enciphered;
  size_t got = std::fread(head, 1, sizeof head, f);
  (void)got;  // missing bytes count as 0
  std::fclose(f);
  static const unsigned char plain[4][4] = {
      {0xFF, 0xFE, 0x3C, 0x00}, {0xFE, 0xFF, 0x00, 0x3C}, {0x3C, 0x3F, 0x78, 0x6D}, {0xEF, 0xBB, 0xBF, 0x3C}};
  for (const auto& mark : plain)
    if (std::memcmp(head, mark, 4) == 0) return FileFormat::Plain;
  return FileFormat::Enciphered;
}

HRESULT XMLProperty2::Load(const std::u16string& fileName, const std::u16string& rootName) {
  if (FAILED(CreateDocument())) return E_FAIL;
  if (!FileExists(fileName.c_str())) return E_FAIL;
  const std::string path = narrow(fileName);
  FILE* test = std::fopen(path.c_str(), "rb");
  if (!test) return E_FAIL;
  std::fclose(test);

  HRESULT hr = E_FAIL;
  if (DetectFormat(fileName) == FileFormat::Plain) {
    hr = m_pDomDoc->load(path);
  } else {
    DWORD keySize = 0;
    const BYTE* key = GetScrambleKey(keySize);
    ZDASSERT(keySize == 1024);
    DWORD size = 0;
    BYTE* plain = ReadScrambledFile(fileName, size, key, keySize);
    if (!plain) return E_FAIL;
    utils::TempFile temp;
    LONG count = static_cast<LONG>(size);
    bool ok = temp.Create(0) && size > 0 && size < 0x7FFFFFFF && temp.Write(plain, count);
    FreeFileBuffer(plain);
    temp.Flush();
    temp.Close();
    if (!ok) return E_FAIL;
    hr = m_pDomDoc->load(narrow(temp.GetPath()));
  }
  if (hr != S_OK) return E_FAIL;

  if (rootName.empty()) {
    m_pNode = m_pDomDoc->node();
    return S_OK;
  }
  std::vector<zxml::Node> roots = m_pDomDoc->node().elements_by_tag_name(rootName);
  if (!roots.empty()) m_pNode = roots.front();
  else SelectRootAfterProlog();
  return S_OK;
}

void XMLProperty2::SelectRootAfterProlog() {
  zxml::ChildList top = m_pDomDoc->node().children();
  if (top.length() >= 2) m_pNode = top.item(1);
}

void XMLProperty2::BuildChildList() {
  if (!m_pNode.null()) m_pNodeList = m_pNode.children();
}

XMLProperty2 XMLProperty2::operator[](const std::u16string& path) const {
  ZDASSERT_AS(!m_pNode.null(), "m_pNode!=NULL");
  if (m_pNode.null()) return XMLProperty2(zxml::Node(), m_pDomDoc);
  std::vector<zxml::Node> selected = m_pNode.select_nodes(path);
  return XMLProperty2(selected.empty() ? zxml::Node() : selected.front(), m_pDomDoc);
}

XMLProperty2 XMLProperty2::operator[](int ref) {
  if (m_pNode.null()) return XMLProperty2();
  if (!m_pNodeList) BuildChildList();
  const bool inRange = ref >= 0 && ref < ElementCount();
  ZDASSERT_AS(inRange, "ref >= 0 && ref < ElementCount()");
  if (!inRange) return XMLProperty2(zxml::Node(), m_pDomDoc);
  return XMLProperty2(m_pNodeList->item(ref), m_pDomDoc);
}

long XMLProperty2::ElementCount() {
  if (m_pNode.null()) return 0;
  if (!m_pNodeList) BuildChildList();
  return m_pNodeList ? m_pNodeList->length() : 0;
}

XMLProperty2 XMLProperty2::Add(const std::u16string& path) {
  ZDASSERT_AS(!m_pNode.null(), "m_pNode!=NULL");
  if (m_pNode.null() || !m_pDomDoc) return XMLProperty2(zxml::Node(), m_pDomDoc);
  return AddPath(path);
}

XMLProperty2 XMLProperty2::AddPath(const std::u16string& path) {
  zxml::Node element = m_pNode;
  zxml::Node attribute;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find(u'/', i);
    if (j == std::u16string::npos) j = path.size();
    std::u16string step = path.substr(i, j - i);
    i = j + 1;
    if (step.empty()) continue;
    if (step[0] == u'@') {
      zxml::Node a = m_pDomDoc->create_attribute(step.substr(1));
      if (!a || !element.set_attribute_node(a)) return XMLProperty2(zxml::Node(), m_pDomDoc);
      attribute = a;
    } else {
      zxml::Node e = m_pDomDoc->create_element(step);
      if (!e || !element.append_child(e)) return XMLProperty2(zxml::Node(), m_pDomDoc);
      element = e;
      attribute = zxml::Node();
    }
  }
  return XMLProperty2(attribute ? attribute : element, m_pDomDoc);
}

XMLProperty2 XMLProperty2::Remove() {
  if (m_pNode.null()) return XMLProperty2(zxml::Node(), m_pDomDoc);
  zxml::Node parent = m_pNode.parent();
  if (parent.null()) return XMLProperty2(zxml::Node(), m_pDomDoc);  // the document or an attribute
  parent.remove_child(m_pNode);
  m_pNode = parent;
  m_pNodeList.reset();
  return XMLProperty2(parent, m_pDomDoc);
}

HRESULT XMLProperty2::Save(const std::u16string& fileName) {
  std::u16string folder = fileName.substr(0, std::min<size_t>(fileName.size(), zdpath::kMaxPathChars));
  zdpath::RemoveLastElement(folder);
  if (!folder.empty() && !FileExists(folder.c_str())) {
    if (!CreateFileFolder(fileName)) {
      ZDASSERT_MSG("n/a", "Specified file location is not accessible");
      return E_FAIL;
    }
  }
  if (!m_pDomDoc) {
    ZDASSERT_MSG("SUCCEEDED(hr)", "Could not save XML");
    return E_FAIL;
  }
  // The document goes to a temporary sibling that is flushed and renamed over the file, so
  // a failed or interrupted save leaves the old file whole.
  const std::string text = m_pDomDoc->xml();
  const std::string path = narrow(fileName);
  if (!platform_replace_file(path, text.data(), text.size())) {
    ZDASSERT_MSG("eret==0", "Can't open %s", path.c_str());
    return E_FAIL;
  }
  return S_OK;
}

std::u16string XMLProperty2::AsString(const std::u16string& def) const {
  if (m_pNode.null()) return def;
  return m_pNode.text();
}

double XMLProperty2::AsDouble(double def) const {
  if (m_pNode.null()) return def;
  const std::string text = narrow(m_pNode.text());
  return std::strtod(text.c_str(), nullptr);
}

float XMLProperty2::AsFloat(float def) const { return static_cast<float>(AsDouble(static_cast<double>(def))); }

LONG XMLProperty2::AsLong(LONG def) const {
  if (m_pNode.null()) return def;
  const std::string text = narrow(m_pNode.text());
  if (!text.empty() && text[0] == '#') {
    // Hexadecimal: eight digits map onto the signed range by their bits; more saturate.
    uint64_t value = 0;
    for (size_t i = 1; i < text.size(); ++i) {
      char c = text[i];
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) break;
      value = value * 16 + static_cast<uint64_t>(d);
      if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull;
    }
    return static_cast<LONG>(static_cast<uint32_t>(value));
  }
  errno = 0;
  long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return static_cast<LONG>(value);
}

int XMLProperty2::AsInt(int def) const { return static_cast<int>(AsLong(def)); }

XMLProperty2 XMLProperty2::SetText(const std::u16string& text) {
  ZDASSERT_AS(!m_pNode.null(), "m_pNode!=NULL");
  if (!m_pNode.null()) {
    m_pNode.set_text(text);
  }
  return XMLProperty2(m_pNode, m_pDomDoc);
}

XMLProperty2 XMLProperty2::SetString(const char16_t* value) { return SetText(value ? std::u16string(value) : std::u16string()); }

XMLProperty2 XMLProperty2::SetDouble(double value) { return SetText(stream_form(value)); }

XMLProperty2 XMLProperty2::SetInt(int value) { return SetText(zdpath::Wide(std::to_string(value))); }

XMLProperty2 XMLProperty2::SetULong(ULONG value) { return SetText(zdpath::Wide(std::to_string(value))); }

XMLProperty2 XMLProperty2::SetFloat(float value) {
  if (value >= 0 && value < 2147483648.0f) {
    const int64_t t = static_cast<int64_t>(static_cast<double>(value) * 10000000.0);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%lld.%07lld", static_cast<long long>(t / 10000000),
                  static_cast<long long>(t % 10000000));
    return SetText(zdpath::Wide(buffer));
  }
  return SetText(stream_form(value));
}
