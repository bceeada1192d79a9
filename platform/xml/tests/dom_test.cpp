/*
 * Exercises the XML document classes through their public interface: building and saving, white
 * space handling, handle lifetime, refusal of external content, streams and encodings, and failure
 * results. Most tests parse a short literal or build a small tree, then compare node text or the
 * exact serialized string. The tests that need files write them to a temporary directory, and one
 * passes a saved file to xmllint as an independent check.
 */
#include "xml/dom.h"

#include <gtest/gtest.h>

#include "zandu_test/peers.h"

using zxml::Document;
using zxml::Node;
using zxml::NodeType;

namespace {

// Uses EXPECT because a fatal ASSERT returns without a value and so cannot be used in a function
// that returns one.
std::shared_ptr<Document> NewDoc() {
  std::shared_ptr<Document> doc;
  EXPECT_EQ(Document::Create(&doc), S_OK);
  return doc;
}

HRESULT Load(Document& doc, const std::string& text) { return doc.load_bytes(text.data(), text.size()); }

}  // namespace

TEST(XmlDom, BuildsSavesAndReloadsWithTheDeclarationFirst) {
  auto doc = NewDoc();
  Node root = doc->node();
  ASSERT_TRUE(root.append_child(doc->create_processing_instruction(u"xml", u"version='1.0' encoding='UTF-8'")));
  Node top = root.append_child(doc->create_element(u"usrDscrp"));
  ASSERT_TRUE(top);
  Node video = top.append_child(doc->create_element(u"video"));
  Node start = video.set_attribute_node(doc->create_attribute(u"start"));
  ASSERT_TRUE(start.set_text(u"1.5 < 2 & \u00e9"));
  video.set_text(u"caption");
  // Names that start with a digit or are empty give an empty node, which converts to false.
  EXPECT_FALSE(doc->create_element(u"1bad"));
  EXPECT_FALSE(doc->create_element(u""));
  const std::string text = doc->xml();
  // The declaration's data comes out with its single quotes unchanged, "<" and "&" are escaped in
  // the attribute, and the accented letter is written as its two UTF-8 bytes, not as a character
  // reference.
  EXPECT_EQ(text, "<?xml version='1.0' encoding='UTF-8'?>\n<usrDscrp><video start=\"1.5 &lt; 2 &amp; \xc3\xa9\">caption</video></usrDscrp>");

  auto again = NewDoc();
  ASSERT_EQ(Load(*again, text), S_OK);
  zxml::ChildList kids = again->node().children();
  // The declaration counts as a child beside the root element.
  ASSERT_EQ(kids.length(), 2);
  EXPECT_EQ(kids.item(0).type(), NodeType::ProcessingInstruction);
  EXPECT_EQ(kids.item(0).name(), u"xml");
  EXPECT_EQ(kids.item(1).name(), u"usrDscrp");
  EXPECT_EQ(again->document_element().name(), u"usrDscrp");
  auto found = again->node().elements_by_tag_name(u"video");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text(), u"caption");
  auto attr = again->document_element().select_nodes(u"video/@start");
  ASSERT_EQ(attr.size(), 1u);
  EXPECT_EQ(attr[0].type(), NodeType::Attribute);
  EXPECT_EQ(attr[0].text(), u"1.5 < 2 & \u00e9");
  // A malformed path must give an empty list, not an error.
  EXPECT_TRUE(again->document_element().select_nodes(u"a//[").empty());
  // After a reload the declaration is rebuilt from the parsed values with double quotes;
  // everything after the first line break must match the first save.
  EXPECT_EQ(again->xml(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + text.substr(text.find('\n') + 1));
}

TEST(XmlDom, BlankTextIsDroppedUnlessPreservedAndChildListsAreLive) {
  // The root has five children here: three blank runs and two elements. The default load leaves
  // two, and " y " keeps its spaces because it is not blank.
  const std::string text = "<a>\n  <b>x</b>\n  <c> y </c>\n</a>";
  auto doc = NewDoc();
  ASSERT_EQ(Load(*doc, text), S_OK);
  Node a = doc->document_element();
  zxml::ChildList list = a.children();
  EXPECT_EQ(list.length(), 2);
  EXPECT_EQ(list.item(1).text(), u" y ");
  // `list` was taken before these edits and has to follow them without being fetched again.
  a.append_child(doc->create_element(u"d"));
  EXPECT_EQ(list.length(), 3);
  EXPECT_TRUE(a.remove_child(list.item(0)));
  EXPECT_EQ(list.length(), 2);
  EXPECT_EQ(list.item(0).name(), u"c");
  EXPECT_FALSE(list.item(5));
  EXPECT_EQ(doc->node().text(), u" y ");

  auto kept = NewDoc();
  // Must precede the load, since blank text is dropped while loading.
  kept->put_preserveWhiteSpace(true);
  ASSERT_EQ(Load(*kept, text), S_OK);
  EXPECT_EQ(kept->document_element().children().length(), 5);
}

TEST(XmlDom, HandlesOutliveRemovalAndTextReplacement) {
  auto doc = NewDoc();
  ASSERT_EQ(Load(*doc, "<a><b><c>t</c></b></a>"), S_OK);
  Node a = doc->document_element();
  Node b = a.children().item(0);
  Node c = b.children().item(0);
  // Only b is unlinked; c stays under it, which is why c can still report its text.
  a.set_text(u"new");  // b and c leave the tree but their handles stay usable
  EXPECT_EQ(c.text(), u"t");
  EXPECT_FALSE(b.parent());
  EXPECT_EQ(a.text(), u"new");
  EXPECT_TRUE(a.append_child(b));
  // The new text "new" is followed by b, which still holds "t" through c.
  EXPECT_EQ(a.text(), u"newt");
  EXPECT_FALSE(b.append_child(a)) << "an ancestor cannot become a child";
}

TEST(XmlDom, ExternalEntitiesAndDtdsAreNeverLoaded) {
  zandu_test::TempDir dir;
  std::string secret = dir.file("secret.txt");
  ASSERT_TRUE(zandu_test::write_file(secret, "TOPSECRET", 9));
  std::string dtd = dir.file("x.dtd");
  ASSERT_TRUE(zandu_test::write_file(dtd, "<!ENTITY e 'FROMDTD'>", 21));
  // Covers a general entity by file URL and by bare path, an external DTD subset, an external
  // parameter entity and a network URL.
  const std::string inputs[] = {
      "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY s SYSTEM \"file://" + secret + "\">]><a>&s;</a>",
      "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY s SYSTEM \"" + secret + "\">]><a>&s;</a>",
      "<?xml version=\"1.0\"?><!DOCTYPE a SYSTEM \"" + dtd + "\"><a>&e;</a>",
      "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY % p SYSTEM \"" + dtd + "\"> %p;]><a>&e;</a>",
      "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY s SYSTEM \"http://127.0.0.1:9/x\">]><a>&s;</a>",
  };
  for (const std::string& input : inputs) {
    auto doc = NewDoc();
    doc->put_resolveExternals(true);  // kept, but externals are still refused
    HRESULT hr = Load(*doc, input);
    std::string all = doc->xml();
    EXPECT_EQ(all.find("TOPSECRET"), std::string::npos) << input << " -> " << all;
    EXPECT_EQ(all.find("FROMDTD"), std::string::npos) << input << " -> " << all;
    // Either outcome of the load is accepted; what matters is that neither file's content shows
    // up.
    if (hr == S_OK) {
      EXPECT_EQ(doc->node().text().find(u"TOPSECRET"), std::u16string::npos);
      EXPECT_EQ(doc->node().text().find(u"FROMDTD"), std::u16string::npos);
    }
  }
  // Internal entities still expand.
  auto doc = NewDoc();
  ASSERT_EQ(Load(*doc, "<!DOCTYPE a [<!ENTITY i 'inner'>]><a>&i;</a>"), S_OK);
  EXPECT_EQ(doc->document_element().text(), u"inner");
}

TEST(XmlDom, StreamsUtf16InputAndFailures) {
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  auto doc = NewDoc();
  ASSERT_EQ(Load(*doc, "<?xml version=\"1.0\" encoding=\"utf-8\"?><r k=\"v\"/>"), S_OK);
  ASSERT_EQ(doc->save(stream), S_OK);
  // Saving leaves the stream position at the end, so it is rewound before it is read back.
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  auto back = NewDoc();
  ASSERT_EQ(back->load(stream), S_OK);
  EXPECT_EQ(back->xml(), doc->xml());
  stream->Release();

  const char16_t utf16[] = u"\xFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>\u00fc</r>";
  auto wide = NewDoc();
  // Subtracts the two bytes of the terminating null character, which is not part of the document.
  ASSERT_EQ(wide->load_bytes(utf16, sizeof utf16 - 2), S_OK);
  EXPECT_EQ(wide->document_element().text(), u"\u00fc");
  // The declaration named UTF-16 on input, but names UTF-8 here to match the bytes that are
  // written.
  EXPECT_EQ(wide->xml(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\xc3\xbc</r>");

  // `wide` held a good document until now; the failed load must replace it with an empty one.
  EXPECT_EQ(Load(*wide, "<r><unclosed></r>"), S_FALSE);
  EXPECT_FALSE(wide->document_element());
  EXPECT_EQ(wide->load("/nonexistent/file.xml"), S_FALSE);

  Document::SetCreationFailsForTest(true);
  std::shared_ptr<Document> none;
  EXPECT_EQ(Document::Create(&none), E_FAIL);
  EXPECT_FALSE(none);
  // The switch is process-wide, so leaving it on would make Create fail in later tests.
  Document::SetCreationFailsForTest(false);
}

TEST(XmlDom, SavedFilesPassXmllint) {
  ZANDU_REQUIRE_PEER("xmllint");
  zandu_test::TempDir dir;
  auto doc = NewDoc();
  doc->node().append_child(doc->create_processing_instruction(u"xml", u"version=\"1.0\" encoding=\"utf-8\""));
  Node r = doc->node().append_child(doc->create_element(u"Root"));
  Node k = r.append_child(doc->create_element(u"my_key"));
  // set_attribute_node returns the attribute, so the text goes to it and not to the element.
  // Quotes, "<" and "&" all have to be escaped for the file to be well formed.
  k.set_attribute_node(doc->create_attribute(u"name")).set_text(u"my \"key\" <&>");
  k.append_child(doc->create_element(u"empty"));
  std::string path = dir.file("out.xml");
  ASSERT_EQ(doc->save(path), S_OK);
  auto result = zandu_test::run({"xmllint", "--noout", "--nonet", path}, 30);
  EXPECT_TRUE(result.ok()) << result.err;
}
