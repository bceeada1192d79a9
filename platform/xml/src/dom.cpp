/*
 * Wraps libxml2 trees in lightweight node handles and a document object that parses, edits,
 * queries and serializes XML. Text crosses the interface as UTF-16 and is held in the tree as
 * UTF-8. A document and its handles share one reference-counted state that owns the libxml2 tree,
 * so a handle stays usable after its node is unlinked or after the document loads something else.
 * Edits go through that state: nodes that are unlinked or newly created are recorded there instead
 * of being freed, and its destructor releases whatever has no parent by then. Loading builds a
 * fresh state and swaps it in, and both save calls write the string that serialization returns.
 */
#include "xml/dom.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "win32/files.h"
#include "win32/text.h"

namespace zxml {

namespace {

// Makes Create return E_FAIL while set, so callers can exercise their failure path. It affects the
// whole process until it is cleared.
std::atomic<bool> g_creation_fails{false};

void silent_generic(void*, const char*, ...) {}
void silent_structured(void*, xmlErrorPtr) {}

// Every external load (DTDs, external entities, XIncludes) is refused: documents are parsed
// from the bytes handed in and nothing else.
xmlParserInputPtr refuse_external(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

// Runs before libxml2 is used for creation, parsing, XPath and saving. The entity loader is a
// process-wide setting and is installed once, while the error hooks are set again on every call,
// because a thread that comes here later would otherwise still have the default hooks, which print
// to stderr.
void prepare_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(refuse_external);
  });
  // The error hooks are per thread in libxml2.
  xmlSetGenericErrorFunc(nullptr, silent_generic);
  xmlSetStructuredErrorFunc(nullptr, silent_structured);
}

std::string u8(const std::u16string& s) { return platform_utf16_to_utf8(s); }
std::u16string u16(const xmlChar* s) {
  return s ? platform_utf8_to_utf16(reinterpret_cast<const char*>(s)) : std::u16string();
}
// Borrows the string's buffer, so the result is valid only while `s` lives. A temporary, as in
// X("1.0"), lasts until the end of the full expression, which is enough for libxml2 calls that
// copy their argument.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// Attributes and the document pass through this cast as well as ordinary nodes. That works because
// libxml2 gives these structs the same leading fields (type, name, children, parent, siblings,
// doc). Check the type before touching fields beyond those, such as content or properties.
xmlNode* N(void* p) { return static_cast<xmlNode*>(p); }

// Null and empty strings count as blank. Only the four XML white space characters are skipped, so
// a no-break space makes the text non-blank.
bool is_blank(const xmlChar* s) {
  for (; s && *s; ++s)
    if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n') return false;
  return true;
}

// Appends text and CDATA in document order, descending into elements; comments and processing
// instructions add nothing. It also serves attributes, whose value libxml2 keeps as text children.
void collect_text(const xmlNode* node, std::string* out) {
  for (const xmlNode* c = node->children; c; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      if (c->content) *out += reinterpret_cast<const char*>(c->content);
    } else if (c->type == XML_ELEMENT_NODE) {
      collect_text(c, out);
    }
  }
}

// Whether the bytes begin with an XML declaration (after a byte-order mark).
bool starts_with_declaration(const unsigned char* p, size_t n) {
  // The length test comes first so that memcmp stays inside the buffer: at offset 3, after a UTF-8
  // mark, at least 8 bytes are needed.
  auto match8 = [&](size_t at) { return n >= at + 5 && std::memcmp(p + at, "<?xml", 5) == 0; };
  if (match8(0)) return true;
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return match8(3);
  static const unsigned char le[] = {0xFF, 0xFE, '<', 0, '?', 0, 'x', 0, 'm', 0, 'l', 0};
  static const unsigned char be[] = {0xFE, 0xFF, 0, '<', 0, '?', 0, 'x', 0, 'm', 0, 'l'};
  return (n >= sizeof le && std::memcmp(p, le, sizeof le) == 0) || (n >= sizeof be && std::memcmp(p, be, sizeof be) == 0);
}

}  // namespace

// One parsed (or built) document and the nodes taken out of it, which live on while handles
// may still name them and are freed with the document.
struct DocState {
  // Owned here. It is null when allocation failed, which Create checks before handing a document
  // out.
  xmlDocPtr doc = nullptr;
  // Every node that was created on its own or unlinked at some time. Entries stay when a node is
  // linked into a tree again, so membership does not mean a node is loose; a null parent does.
  std::set<xmlNode*> detached;
  bool preserve_white_space = false;
  bool resolve_externals = false;

  DocState() {
    doc = xmlNewDoc(X("1.0"));
    if (doc) mark_utf8(doc);
  }
  // Every save writes UTF-8; with the encoding named, text is written as UTF-8 rather than as
  // character references.
  static void mark_utf8(xmlDocPtr d) {
    if (d->encoding) xmlFree(const_cast<xmlChar*>(d->encoding));
    d->encoding = xmlStrdup(X("UTF-8"));
  }
  explicit DocState(xmlDocPtr parsed) : doc(parsed) {}
  // Roots are collected before the first one is freed. If c was created and put under a created b,
  // both are in the set; freeing b also frees c, and a single pass could then read c's parent from
  // released memory. Nodes that have a parent are left to the tree that holds them.
  ~DocState() {
    std::vector<xmlNode*> roots;
    for (xmlNode* n : detached)
      if (!n->parent) roots.push_back(n);
    for (xmlNode* n : roots) {
      // Attributes are a different struct and need their own free function.
      if (n->type == XML_ATTRIBUTE_NODE) xmlFreeProp(reinterpret_cast<xmlAttr*>(n));
      else xmlFreeNode(n);
    }
    // Comes last because freeing a node consults the document's string dictionary to tell shared
    // strings from owned ones.
    xmlFreeDoc(doc);
  }

  Node wrap(const std::shared_ptr<DocState>& self, xmlNode* n) const { return n ? Node(self, n) : Node(); }

  // Links `child` into `parent` before `before` (null: at the end), without the merging of
  // adjacent text nodes that libxml2's own calls do (that would free nodes handles name).
  static void link(xmlNode* parent, xmlNode* child, xmlNode* before) {
    child->parent = parent;
    child->doc = parent->doc;
    if (before) {
      child->next = before;
      child->prev = before->prev;
      if (before->prev) before->prev->next = child;
      else parent->children = child;
      before->prev = child;
    } else {
      child->next = nullptr;
      child->prev = parent->last;
      if (parent->last) parent->last->next = child;
      else parent->children = child;
      parent->last = child;
    }
  }
  // Works for attributes too, since xmlUnlinkNode also repairs the element's property list. The
  // subtree below the node stays attached to it.
  void detach(xmlNode* n) {
    xmlUnlinkNode(n);
    detached.insert(n);
  }
  // Frees nodes outright instead of recording them, so it may run only on a tree that no handle
  // refers to yet, as load_bytes does before it publishes the new state. Blank CDATA sections
  // stay, and text such as " y " keeps its spaces.
  void drop_blank_text(xmlNode* parent) {
    for (xmlNode* c = parent->children; c;) {
      // Taken first because the current node may be freed below.
      xmlNode* next = c->next;
      if (c->type == XML_TEXT_NODE && is_blank(c->content)) {
        xmlUnlinkNode(c);
        xmlFreeNode(c);
      } else if (c->type == XML_ELEMENT_NODE) {
        drop_blank_text(c);
      }
      c = next;
    }
  }
};

// ---- Node ------------------------------------------------------------------------------

NodeType Node::type() const {
  if (!node_) return NodeType::Other;
  switch (N(node_)->type) {
    case XML_ELEMENT_NODE: return NodeType::Element;
    case XML_ATTRIBUTE_NODE: return NodeType::Attribute;
    case XML_TEXT_NODE: return NodeType::Text;
    case XML_CDATA_SECTION_NODE: return NodeType::CData;
    case XML_PI_NODE: return NodeType::ProcessingInstruction;
    case XML_COMMENT_NODE: return NodeType::Comment;
    case XML_DOCUMENT_NODE: return NodeType::Document;
    // Covers, among others, the DTD node that a DOCTYPE leaves among the document's children. Such
    // nodes are still counted and returned by ChildList.
    default: return NodeType::Other;
  }
}

std::u16string Node::name() const {
  if (!node_) return {};
  xmlNode* n = N(node_);
  switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE: {
      std::u16string name = u16(n->name);
      // Gives the qualified name: local name "b" in a namespace bound to prefix "p" yields "p:b".
      // A node made by create_element("p:b") has no namespace but carries the colon in its name,
      // so it reads the same.
      if (n->ns && n->ns->prefix) return u16(n->ns->prefix) + u":" + name;
      return name;
    }
    case XML_PI_NODE: return u16(n->name);
    case XML_TEXT_NODE: return u"#text";
    case XML_CDATA_SECTION_NODE: return u"#cdata-section";
    case XML_COMMENT_NODE: return u"#comment";
    case XML_DOCUMENT_NODE: return u"#document";
    default: return u16(n->name);
  }
}

// For containers this is the joined text of all descendants: <a>x<b>y</b></a> gives "xy".
std::u16string Node::text() const {
  if (!node_) return {};
  xmlNode* n = N(node_);
  switch (n->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: return u16(n->content);
    case XML_ATTRIBUTE_NODE:
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_NODE: {
      std::string out;
      collect_text(n, &out);
      return platform_utf8_to_utf16(out);
    }
    default: return {};
  }
}

// Elements and attributes lose their present children to the detached set, so handles to those
// keep working, and then get one new text node. Text, CDATA and comment nodes are changed in
// place. Other types, processing instructions included, return false.
bool Node::set_text(const std::u16string& text) const {
  if (!node_) return false;
  xmlNode* n = N(node_);
  const std::string value = u8(text);
  if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE || n->type == XML_COMMENT_NODE) {
    // Empties the node, then appends the new value by length as literal characters.
    xmlNodeSetContent(n, nullptr);
    xmlNodeAddContentLen(n, X(value), static_cast<int>(value.size()));
    return true;
  }
  if (n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE) return false;
  while (n->children) doc_->detach(n->children);
  // An empty value leaves the node with no children. The text goes in unparsed, so "&" stays a
  // plain character here and is escaped on output.
  if (!value.empty()) {
    xmlNode* t = xmlNewDocTextLen(doc_->doc, X(value), static_cast<int>(value.size()));
    if (!t) return false;
    DocState::link(n, t, nullptr);
  }
  return true;
}

Node Node::parent() const {
  if (!node_) return {};
  xmlNode* n = N(node_);
  // An attribute is not a child of its element; its link upward is reported by owner_element
  // instead.
  if (n->type == XML_ATTRIBUTE_NODE || n->type == XML_DOCUMENT_NODE || !n->parent) return {};
  return Node(doc_, n->parent);
}

Node Node::owner_element() const {
  if (!node_ || N(node_)->type != XML_ATTRIBUTE_NODE || !N(node_)->parent) return {};
  return Node(doc_, N(node_)->parent);
}

ChildList Node::children() const { return ChildList(*this); }

// Moves `child` under this node, first unlinking it from wherever it is. An empty reference means
// append. Both nodes must share one document state, so a handle taken before a reload cannot be
// mixed with nodes of the new tree. An empty result means that nothing was changed.
Node Node::insert_before(const Node& child, const Node& reference) const {
  if (!node_ || !child.node_ || child.doc_ != doc_) return {};
  xmlNode* p = N(node_);
  xmlNode* c = N(child.node_);
  if (p->type != XML_ELEMENT_NODE && p->type != XML_DOCUMENT_NODE) return {};
  if (c->type == XML_ATTRIBUTE_NODE || c->type == XML_DOCUMENT_NODE) return {};
  // Character data is not allowed beside the root element.
  if (p->type == XML_DOCUMENT_NODE && (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)) return {};
  // The walk starts at the target itself, so inserting a node into itself is refused too.
  for (xmlNode* up = p; up; up = up->parent)
    if (up == c) return {};  // a node cannot hold its own ancestor
  xmlNode* before = reference.node_ ? N(reference.node_) : nullptr;
  if (before && before->parent != p) return {};
  // Must come before the detach: unlinking a node that is its own reference would leave `before`
  // outside the parent.
  if (before == c) return child;
  // A node without a parent is already in the detached set, from its creation or an earlier
  // removal.
  if (c->parent) doc_->detach(c);
  DocState::link(p, c, before);
  return child;
}

Node Node::append_child(const Node& child) const { return insert_before(child, Node()); }

bool Node::remove_child(const Node& child) const {
  if (!node_ || !child.node_ || child.doc_ != doc_ || N(child.node_)->parent != N(node_)) return false;
  // An attribute's parent is its element, so it gets through the parent test above and has to be
  // turned away here.
  if (N(child.node_)->type == XML_ATTRIBUTE_NODE) return false;
  doc_->detach(N(child.node_));
  return true;
}

// Adds an attribute at the end of the element's list, displacing one of the same name that has no
// namespace. It returns the attribute passed in, not the displaced one, so a call can be chained
// into set_text.
Node Node::set_attribute_node(const Node& attribute) const {
  if (!node_ || !attribute.node_ || attribute.doc_ != doc_) return {};
  xmlNode* e = N(node_);
  xmlAttr* a = reinterpret_cast<xmlAttr*>(attribute.node_);
  if (e->type != XML_ELEMENT_NODE || a->type != XML_ATTRIBUTE_NODE) return {};
  if (a->parent == e) return attribute;
  if (a->parent) return {};  // in use on another element
  // The displaced attribute is kept in the detached set for handles that still name it.
  if (xmlAttr* old = xmlHasNsProp(e, a->name, nullptr)) doc_->detach(reinterpret_cast<xmlNode*>(old));
  a->parent = e;
  a->doc = e->doc;
  a->next = nullptr;
  a->prev = nullptr;
  if (!e->properties) {
    e->properties = a;
  } else {
    xmlAttr* last = e->properties;
    while (last->next) last = last->next;
    last->next = a;
    a->prev = last;
  }
  return attribute;
}

std::vector<Node> Node::attributes() const {
  std::vector<Node> out;
  if (!node_ || N(node_)->type != XML_ELEMENT_NODE) return out;
  for (xmlAttr* a = N(node_)->properties; a; a = a->next) out.push_back(Node(doc_, a));
  return out;
}

// Evaluates `path` with this node as context, so "video/@start" is relative to it while a leading
// slash starts at the document. An invalid expression, or one that yields a number, string or
// boolean, gives an empty list.
std::vector<Node> Node::select_nodes(const std::u16string& path) const {
  std::vector<Node> out;
  if (!node_ || path.empty()) return out;
  prepare_library();
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc_->doc);
  if (!ctx) return out;
  // Sends this context's errors to the silent hook, so a malformed path is reported only through
  // the empty result.
  ctx->error = silent_structured;
  ctx->node = N(node_);
  const std::string expr = u8(path);
  if (xmlXPathObjectPtr result = xmlXPathEvalExpression(X(expr), ctx)) {
    if (result->type == XPATH_NODESET && result->nodesetval) {
      for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
        xmlNode* n = result->nodesetval->nodeTab[i];
        // Namespace entries are xmlNs structs behind an xmlNode pointer, and they go away with the
        // result object, so no handle may be made from them.
        if (n && n->type != XML_NAMESPACE_DECL) out.push_back(Node(doc_, n));
      }
    }
    xmlXPathFreeObject(result);
  }
  xmlXPathFreeContext(ctx);
  return out;
}

namespace {
// Depth-first with each match added before its descendants are searched, which gives document
// order. The starting node is not tested itself, and the comparison uses the qualified name.
void by_tag(const std::shared_ptr<DocState>& doc, xmlNode* parent, const std::u16string& name, std::vector<Node>* out,
            Node (*make)(const std::shared_ptr<DocState>&, xmlNode*)) {
  for (xmlNode* c = parent->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (name == u"*" || make(doc, c).name() == name) out->push_back(make(doc, c));
    by_tag(doc, c, name, out, make);
  }
}
}  // namespace

std::vector<Node> Node::elements_by_tag_name(const std::u16string& name) const {
  std::vector<Node> out;
  if (!node_) return out;
  xmlNode* n = N(node_);
  if (n->type != XML_ELEMENT_NODE && n->type != XML_DOCUMENT_NODE) return out;
  by_tag(doc_, n, name, &out, [](const std::shared_ptr<DocState>& d, xmlNode* x) { return Node(d, x); });
  return out;
}

// ---- ChildList ---------------------------------------------------------------------------

long ChildList::length() const {
  if (!parent_.node_) return 0;
  long count = 0;
  for (xmlNode* c = N(parent_.node_)->children; c; c = c->next) ++count;
  return count;
}

Node ChildList::item(long index) const {
  if (!parent_.node_ || index < 0) return {};
  xmlNode* c = N(parent_.node_)->children;
  // With index 1 the first step lowers it to 0 and moves to the second child, where the loop
  // stops. An index past the end runs out of siblings and gives an empty node.
  for (; c && index > 0; c = c->next) --index;
  return c ? Node(parent_.doc_, c) : Node();
}

// ---- Document ----------------------------------------------------------------------------

Document::Document() : state_(std::make_shared<DocState>()) {}
Document::~Document() = default;

// `out` is cleared first, so after a failure it holds null and not an earlier document.
HRESULT Document::Create(std::shared_ptr<Document>* out) {
  if (!out) return E_POINTER;
  out->reset();
  if (g_creation_fails.load()) return E_FAIL;
  prepare_library();
  std::shared_ptr<Document> doc(new Document());
  if (!doc->state_->doc) return E_OUTOFMEMORY;
  *out = std::move(doc);
  return S_OK;
}

void Document::SetCreationFailsForTest(bool fails) { g_creation_fails.store(fails); }

// Accepted without effect, as is put_validateOnParse: loading is synchronous and the parse options
// request no validation.
HRESULT Document::put_async(bool) { return S_OK; }
HRESULT Document::put_validateOnParse(bool) { return S_OK; }
// Kept and carried over to the state of the next load, but the parse options do not depend on it.
HRESULT Document::put_resolveExternals(bool value) {
  state_->resolve_externals = value;
  return S_OK;
}
// Takes effect at the next load; a tree that is already loaded is not changed.
HRESULT Document::put_preserveWhiteSpace(bool value) {
  state_->preserve_white_space = value;
  return S_OK;
}
bool Document::preserveWhiteSpace() const { return state_->preserve_white_space; }

// Builds the new tree in its own state and assigns it at the end. Handles into the previous tree
// share the old state and keep it alive. The two settings are copied so that they survive the
// swap, even when parsing fails.
HRESULT Document::load_bytes(const void* data, size_t size) {
  prepare_library();
  auto fresh = std::make_shared<DocState>();
  fresh->preserve_white_space = state_->preserve_white_space;
  fresh->resolve_externals = state_->resolve_externals;
  // NOENT replaces entity references with their text, so internal entities end up as ordinary
  // text; external ones still have to go through the loader that refuses them.
  const int options = XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  xmlDocPtr parsed = nullptr;
  // xmlReadMemory takes the length as an int, so larger inputs are treated as failed loads.
  if (data && size > 0 && size < 0x7FFFFFFF)
    parsed = xmlReadMemory(static_cast<const char*>(data), static_cast<int>(size), nullptr, nullptr, options);
  if (!parsed) {
    state_ = fresh;  // a failed load leaves an empty document
    return S_FALSE;
  }
  // Releases the empty document that the constructor made before its pointer is overwritten.
  xmlFreeDoc(fresh->doc);
  fresh->doc = parsed;
  // Has to be read before mark_utf8 fills the field in.
  const bool named_encoding = parsed->encoding != nullptr;
  DocState::mark_utf8(parsed);
  if (!fresh->preserve_white_space) fresh->drop_blank_text(reinterpret_cast<xmlNode*>(parsed));
  if (starts_with_declaration(static_cast<const unsigned char*>(data), size)) {
    // The declaration is the document's first child, as the callers see it; it names UTF-8,
    // the encoding every save writes.
    std::string decl = "version=\"" + std::string(parsed->version ? reinterpret_cast<const char*>(parsed->version) : "1.0") + "\"";
    if (named_encoding) decl += " encoding=\"UTF-8\"";
    // Other values mean that the declaration did not mention standalone, and nothing is added.
    if (parsed->standalone == 1) decl += " standalone=\"yes\"";
    if (parsed->standalone == 0) decl += " standalone=\"no\"";
    // The parser keeps the declaration as document fields, not as a node, so one is built and
    // linked in front of the first child.
    xmlNode* pi = xmlNewDocPI(parsed, X("xml"), X(decl));
    if (pi) DocState::link(reinterpret_cast<xmlNode*>(parsed), pi, parsed->children);
  }
  state_ = fresh;
  return S_OK;
}

HRESULT Document::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Goes through the failed-load path, so an unreadable file also leaves an empty document.
    load_bytes(nullptr, 0);
    return S_FALSE;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string bytes = buffer.str();
  return load_bytes(bytes.data(), bytes.size());
}

HRESULT Document::load(IStream* stream) {
  if (!stream) return E_POINTER;
  std::string bytes;
  char chunk[4096];
  for (;;) {
    ULONG got = 0;
    HRESULT hr = stream->Read(chunk, sizeof chunk, &got);
    // A failed read returns before load_bytes, so the present document stays as it was.
    if (FAILED(hr)) return hr;
    bytes.append(chunk, got);
    // The chunk is appended before this test because S_FALSE may come with a last, shorter block.
    if (got == 0 || hr == S_FALSE) break;
  }
  return load_bytes(bytes.data(), bytes.size());
}

// Writes the document's children one by one. The declaration is suppressed in the saver because it
// exists as a child node; a document without that node is written without one.
std::string Document::xml() const {
  prepare_library();
  std::string out;
  xmlBufferPtr buffer = xmlBufferCreate();
  if (!buffer) return out;
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
  if (save) {
    for (xmlNode* c = state_->doc->children; c; c = c->next) {
      xmlSaveTree(save, c);
      // Pushes the saver's pending output into the buffer, so that the line break appended
      // directly to the buffer lands after the declaration.
      xmlSaveFlush(save);
      if (c->type == XML_PI_NODE && xmlStrEqual(c->name, X("xml"))) xmlBufferCat(buffer, X("\n"));
    }
    xmlSaveClose(save);
  }
  out.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)), static_cast<size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return out;
}

HRESULT Document::save(const std::string& path) const {
  const std::string text = xml();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return E_ACCESSDENIED;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The call stands before `&& ok` here and below, so the file is flushed and closed even after a
  // short write.
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  return ok ? S_OK : E_FAIL;
}

HRESULT Document::save(IStream* stream) const {
  if (!stream) return E_POINTER;
  const std::string text = xml();
  ULONG written = 0;
  HRESULT hr = stream->Write(text.data(), static_cast<ULONG>(text.size()), &written);
  if (FAILED(hr)) return hr;
  // A write that succeeds but takes fewer bytes counts as a failure.
  return written == text.size() ? S_OK : E_FAIL;
}

Node Document::node() const { return Node(state_, state_->doc); }

Node Document::document_element() const { return state_->wrap(state_, xmlDocGetRootElement(state_->doc)); }

// The name is checked against the XML Name rule, which forbids a leading digit but allows a colon.
// The new node goes into the detached set at once, so it is released with the document even if it
// is never inserted.
Node Document::create_element(const std::u16string& name) const {
  const std::string n = u8(name);
  if (n.empty() || xmlValidateName(X(n), 0) != 0) return {};
  xmlNode* e = xmlNewDocNode(state_->doc, nullptr, X(n), nullptr);
  if (!e) return {};
  state_->detached.insert(e);
  return Node(state_, e);
}

Node Document::create_attribute(const std::u16string& name) const {
  const std::string n = u8(name);
  if (n.empty() || xmlValidateName(X(n), 0) != 0) return {};
  xmlAttr* a = xmlNewDocProp(state_->doc, X(n), nullptr);
  if (!a) return {};
  state_->detached.insert(reinterpret_cast<xmlNode*>(a));
  return Node(state_, a);
}

// The target "xml" is accepted, which is how callers add a declaration to a document they build.
// The data is stored as given.
Node Document::create_processing_instruction(const std::u16string& target, const std::u16string& data) const {
  const std::string t = u8(target), d = u8(data);
  if (t.empty() || xmlValidateName(X(t), 0) != 0) return {};
  xmlNode* pi = xmlNewDocPI(state_->doc, X(t), X(d));
  if (!pi) return {};
  state_->detached.insert(pi);
  return Node(state_, pi);
}

Node Document::create_text(const std::u16string& text) const {
  const std::string t = u8(text);
  xmlNode* n = xmlNewDocTextLen(state_->doc, X(t), static_cast<int>(t.size()));
  if (!n) return {};
  state_->detached.insert(n);
  return Node(state_, n);
}

}  // namespace zxml
