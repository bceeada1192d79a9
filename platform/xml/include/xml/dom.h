// A small XML DOM over libxml2, shaped as the runtime's callers use a DOM document: the load
// switches, loading and saving by path or through an IStream, the declaration seen as the
// document's first child, elements, attributes, live child lists, tag-name and relative-path
// selection, and node text.
//
// Input never loads an external entity or DTD and never reaches the network: the parser reads
// only the bytes it is given, entity declarations of the document's own subset are expanded
// under libxml2's amplification limits, and every external load is refused.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "com/stream.h"
#include "win32/types.h"

namespace zxml {

enum class NodeType { Element = 1, Attribute = 2, Text = 3, CData = 4, ProcessingInstruction = 7, Comment = 8,
                      Document = 9, Other = 0 };

struct DocState;
class ChildList;

// A handle on one node of a document; copies share the node. The document lives while any
// handle on it does. A default-made handle is null.
class Node {
 public:
  Node() = default;
  bool null() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }
  bool operator==(const Node& other) const { return node_ == other.node_; }

  NodeType type() const;
  std::u16string name() const;  // element or attribute name, PI target, "#text", "#document"
  // Attribute: its value; element: all text below it, in document order; document: all text
  // of the document; text, CDATA, comment, PI: their content.
  std::u16string text() const;
  // Attribute: its value; element: all children replaced by one text node; text nodes: their
  // content. False for other kinds.
  bool set_text(const std::u16string& text) const;

  Node parent() const;      // null for the document, an attribute and unattached nodes
  Node owner_element() const;  // an attribute's element
  ChildList children() const;  // live: follows later changes
  Node append_child(const Node& child) const;                       // null on failure
  Node insert_before(const Node& child, const Node& reference) const;  // null reference appends
  bool remove_child(const Node& child) const;
  // Sets an attribute node on this element, replacing one of the same name; null on failure.
  Node set_attribute_node(const Node& attribute) const;
  std::vector<Node> attributes() const;
  // The nodes a relative XPath selects from this node, in document order (empty when the
  // expression is not valid).
  std::vector<Node> select_nodes(const std::u16string& path) const;
  // Descendant elements named `name` ("*": all), in document order.
  std::vector<Node> elements_by_tag_name(const std::u16string& name) const;

 private:
  friend class Document;
  friend class ChildList;
  friend struct DocState;
  Node(std::shared_ptr<DocState> doc, void* node) : doc_(std::move(doc)), node_(node) {}
  std::shared_ptr<DocState> doc_;
  void* node_ = nullptr;  // xmlNode or xmlAttr
};

class ChildList {
 public:
  long length() const;
  Node item(long index) const;  // null outside 0 .. length - 1

 private:
  friend class Node;
  explicit ChildList(Node parent) : parent_(std::move(parent)) {}
  Node parent_;
};

class Document {
 public:
  // E_FAIL when creation is switched off for a test.
  static HRESULT Create(std::shared_ptr<Document>* out);
  // Tests make every later Create fail until switched back.
  static void SetCreationFailsForTest(bool fails);

  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // The four load switches. `async` and `validateOnParse` change nothing here (loads are
  // synchronous and never validate); `resolveExternals` is kept but externals are never
  // loaded; `preserveWhiteSpace` keeps text nodes of whitespace only (dropped by default).
  HRESULT put_async(bool value);
  HRESULT put_validateOnParse(bool value);
  HRESULT put_resolveExternals(bool value);
  HRESULT put_preserveWhiteSpace(bool value);
  bool preserveWhiteSpace() const;

  // Replace the content by the parsed input: S_OK on success, S_FALSE when the input is
  // missing or not well-formed (the document is then empty).
  HRESULT load(const std::string& path);
  HRESULT load(IStream* stream);  // from the stream's position to its end
  HRESULT load_bytes(const void* data, size_t size);
  // UTF-8, the declaration first when the document has one, no indentation added.
  HRESULT save(const std::string& path) const;  // writes the file in place
  HRESULT save(IStream* stream) const;
  std::string xml() const;

  Node node() const;  // the document node
  Node document_element() const;
  Node create_element(const std::u16string& name) const;    // null for an invalid name
  Node create_attribute(const std::u16string& name) const;  // null for an invalid name
  Node create_processing_instruction(const std::u16string& target, const std::u16string& data) const;
  Node create_text(const std::u16string& text) const;

 private:
  Document();
  std::shared_ptr<DocState> state_;
};

}  // namespace zxml
