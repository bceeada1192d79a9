// XMLProperty2: a handle on one node of an XML document (the user descriptor files). Paths
// select ("usrDscrp/video", "@start") and add nodes; typed getters read a node's text with a
// default for a missing node; setters write it. Files load in plain or enciphered form and
// save as plain UTF-8 XML, replacing the old file only once the new one is whole.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "win32/types.h"
#include "xml/dom.h"

class XMLProperty2 {
 public:
  enum class FileFormat { Plain, Enciphered };

  XMLProperty2();
  explicit XMLProperty2(const std::u16string& rootName);
  XMLProperty2(const std::u16string& fileName, const std::u16string& rootName);
  XMLProperty2(const zxml::Node& node, const std::shared_ptr<zxml::Document>& doc);
  XMLProperty2(const XMLProperty2& other) = default;
  XMLProperty2& operator=(const XMLProperty2& other);
  virtual ~XMLProperty2();

  XMLProperty2 operator[](const std::u16string& path) const;
  XMLProperty2 operator[](int ref);
  long ElementCount();

  XMLProperty2 Add(const std::u16string& path);
  XMLProperty2 Remove();
  HRESULT Save(const std::u16string& fileName);

  std::u16string AsString(const std::u16string& def) const;
  double AsDouble(double def) const;
  float AsFloat(float def) const;
  LONG AsLong(LONG def) const;
  int AsInt(int def) const;

  XMLProperty2 SetString(const char16_t* value);
  XMLProperty2 SetDouble(double value);
  XMLProperty2 SetInt(int value);
  XMLProperty2 SetULong(ULONG value);
  XMLProperty2 SetFloat(float value);

  // Plain when the file starts with a UTF-16 mark and "<", "<?xm", or a UTF-8 mark and "<";
  // enciphered otherwise (also when it cannot be opened).
  static FileFormat DetectFormat(const std::u16string& fileName);

  bool HasNode() const { return !m_pNode.null(); }
  const std::shared_ptr<zxml::Document>& Document() const { return m_pDomDoc; }

 private:
  HRESULT NewDocument();
  HRESULT CreateDocument();
  HRESULT Load(const std::u16string& fileName, const std::u16string& rootName);
  void SelectRootAfterProlog();
  void BuildChildList();
  XMLProperty2 AddPath(const std::u16string& path);
  void MakeRoot(const std::u16string& rootName);
  XMLProperty2 SetText(const std::u16string& text);

  std::shared_ptr<zxml::Document> m_pDomDoc;
  zxml::Node m_pNode;
  std::optional<zxml::ChildList> m_pNodeList;
};
