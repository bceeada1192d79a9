/*
 * Opens a user descriptor document for writing or reading and walks it down to one section under
 * the kind's first child. The writer adds whatever part of that path is absent; the reader adds
 * nothing and tells of absence through its result.
 */
#include "UserDescriptorFile.h"

#include "ZDDebugLog.h"

namespace userfile {

namespace {

bool HasUsrDscrp(const XMLProperty2& doc) {
  return doc.Document() && !doc.Document()->node().elements_by_tag_name(u"usrDscrp").empty();
}

}  // namespace

WriteDoc::WriteDoc(const std::u16string& file, const std::u16string& kind) : path(file), doc(file, u"") {
  if (!doc[u"usrDscrp"].HasNode()) doc.Add(u"usrDscrp/" + kind + u"/file");
  XMLProperty2 element = doc[u"usrDscrp/" + kind];
  if (!element.HasNode()) {
    doc[u"usrDscrp"].Add(kind + u"/file");
    element = doc[u"usrDscrp/" + kind];
  }
  ZDASSERT_AS(element.ElementCount() == 1, "1==kind.ElementCount()");
  // A kind element that was already in the document may have no child, and the next line needs one
  // to stand on.
  if (element.ElementCount() == 0) element.Add(u"file");
  parent = element[0];
}

XMLProperty2 WriteDoc::ReplaceSection(const std::u16string& section) {
  XMLProperty2 old = parent[section];
  if (old.HasNode()) old.Remove();
  return parent.Add(section);
}

HRESULT FindSection(const std::u16string& file, const std::u16string& kind, const std::u16string& name,
                    bool checkOneChild, XMLProperty2& section) {
  XMLProperty2 root(file, u"usrDscrp");
  if (!HasUsrDscrp(root)) return E_INVALIDARG;
  XMLProperty2 element = root[kind];
  if (checkOneChild) ZDASSERT_AS(element.ElementCount() == 1, "1==kind.ElementCount()");
  // A document without the kind is a normal case, so it gives S_FALSE and leaves `section` as it
  // was.
  if (!element.HasNode() || element.ElementCount() == 0) return S_FALSE;
  section = element[0][name];
  return section.HasNode() ? S_OK : S_FALSE;
}

}  // namespace userfile
