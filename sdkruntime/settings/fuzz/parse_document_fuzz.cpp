// XML to settings tree and back: any bytes as the document, read into a tree, written to a
// new document, read again.
#include <cstdint>

#include "ZdRegTree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::shared_ptr<zxml::Document> doc;
  if (FAILED(zxml::Document::Create(&doc))) return 0;
  doc->put_preserveWhiteSpace((size & 1) != 0);
  if (doc->load_bytes(data, size) != S_OK) return 0;
  ZdRegTree tree;
  if (!tree.ParseDocument(doc.get())) return 0;
  (void)tree.KeyExists(u"Root\\VideoFormat");
  std::shared_ptr<zxml::Document> out;
  if (FAILED(zxml::Document::Create(&out))) return 0;
  out->node().append_child(out->create_processing_instruction(u"xml", u"version=\"1.0\" encoding=\"utf-8\""));
  if (tree.BuildDocument(out.get())) {
    ZdRegTree again;
    (void)again.ParseDocument(out.get());
  }
  return 0;
}
