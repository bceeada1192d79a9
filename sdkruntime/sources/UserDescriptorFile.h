// The user descriptor files of the sources: XML documents whose element usrDscrp holds one
// element per kind of source ("video", "image"), whose first child (in files written here
// "file") holds the sections. Each save reads the whole document, replaces its own section and
// writes the document back whole.
#pragma once

#include <string>

#include "XMLUtils2.h"
#include "com/bstr.h"
#include "win32/types.h"

namespace userfile {

// The file a load or save names: `name` when it is neither null nor empty, else the source's
// user file.
inline std::u16string FileOr(BSTR name, const std::u16string& userFile) {
  if (name && SysStringLen(name) > 0) return std::u16string(name, SysStringLen(name));
  return userFile;
}

// The writer's view of the file: the document and the section parent W (the first child of
// the first `kind` element ("video", "image") under "usrDscrp"), the usrDscrp/kind/file
// skeleton added to a document without it. A kind element without exactly one child is
// reported.
struct WriteDoc {
  WriteDoc(const std::u16string& file, const std::u16string& kind);
  // The fresh section element S under W, after the first old one was removed.
  XMLProperty2 ReplaceSection(const std::u16string& section);
  HRESULT Save() { return doc.Save(path); }

  std::u16string path;
  XMLProperty2 doc;
  XMLProperty2 parent;
};

// The reader's view: "Invalid file" (E_INVALIDARG) for a loaded document without usrDscrp,
// S_FALSE without the section (under the first child of the first `kind`), else S_OK with
// `section` set. A missing file reads as one without sections. `checkOneChild` reports a kind
// element without exactly one child.
HRESULT FindSection(const std::u16string& file, const std::u16string& kind, const std::u16string& name,
                    bool checkOneChild, XMLProperty2& section);

}  // namespace userfile
