// The stand-in XML converter: writes a stand-in timeline's model as an XML timeline file and
// reads such a file back into a stand-in timeline, through platform/xml.
#include "timeline_standin/xml2dex.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "com/object.h"
#include "outside/recording.h"
#include "xml/dom.h"
#include "win32/text.h"

namespace {

constexpr const char* kName = "ZDXml2Dex";
// What a file that is missing, not well-formed or not a stand-in timeline answers.
constexpr HRESULT kUnreadable = static_cast<HRESULT>(0x80040400u);

std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }
std::u16string U(const std::string& s) { return platform_utf8_to_utf16(s); }
std::string N(const std::u16string& s) { return platform_utf16_to_utf8(s); }
// Numbers as text that reads back to the same value.
std::u16string Num(double v) {
  char buf[40];
  // Seventeen significant digits are enough to tell any two doubles apart: 0.1 is written as
  // 0.10000000000000001. The longest such text has 24 characters, well within the buffer.
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return U(buf);
}
std::u16string Int(long long v) { return U(std::to_string(v)); }

// Makes the attribute from the same document as the element and gives it its text before attaching
// it.
void Set(const zxml::Node& element, const zxml::Document& doc, const char16_t* name, const std::u16string& value) {
  zxml::Node a = doc.create_attribute(name);
  a.set_text(value);
  element.set_attribute_node(a);
}

// An attribute's text; `found` is cleared when it is missing.
std::u16string Get(const zxml::Node& element, const char* name, bool& found) {
  for (const zxml::Node& a : element.attributes())
    if (N(a.name()) == name) return a.text();
  // The flag is only cleared, not set to true, so a caller can start it at true, pass it through
  // many reads and test it once at the end.
  found = false;
  return {};
}
double GetNum(const zxml::Node& element, const char* name, bool& found) {
  const std::string t = N(Get(element, name, found));
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // The whole text must be a number: "12" passes, while "12x" stops at the x and clears the flag.
  // The check for empty text is needed because strtod then stops at the terminator, as it does
  // after a full number.
  if (t.empty() || *end) found = false;
  return v;
}

// Writes one group element per track, even for an empty track, with the clips in track order.
// ReadSegment requires each of these attributes, so a name changed or dropped here must change
// there too.
void WriteSegments(const zxml::Document& doc, const zxml::Node& root, const char16_t* track,
                   const std::vector<StandinSegment>& segments) {
  zxml::Node group = root.append_child(doc.create_element(u"group"));
  Set(group, doc, u"track", track);
  for (const StandinSegment& s : segments) {
    zxml::Node clip = group.append_child(doc.create_element(u"clip"));
    Set(clip, doc, u"uid", Int(s.uid));
    Set(clip, doc, u"type", Int(s.type));
    Set(clip, doc, u"src", s.path);
    Set(clip, doc, u"mstart", Num(s.srcStart));
    Set(clip, doc, u"mstop", Num(s.srcEnd));
    Set(clip, doc, u"start", Num(s.tlStart));
    Set(clip, doc, u"stop", Num(s.tlEnd));
    Set(clip, doc, u"degrees", Num(s.degrees));
    // Written as 1 or 0, and anything but 0 reads back as true.
    Set(clip, doc, u"sync", Int(s.sync ? 1 : 0));
    Set(clip, doc, u"aux", Int(s.aux));
    Set(clip, doc, u"info", s.info);
  }
}

// Goes on reading after a missing or bad attribute and reports it at the end. On false the segment
// may be half filled, and the caller must drop it.
bool ReadSegment(const zxml::Node& clip, StandinSegment& s) {
  bool ok = true;
  // Integers are read through a double, which holds 32-bit values exactly, so the uid, type and
  // aux come back unchanged.
  s.uid = static_cast<LONG>(GetNum(clip, "uid", ok));
  s.type = static_cast<DWORD>(GetNum(clip, "type", ok));
  s.path = Get(clip, "src", ok);
  s.srcStart = static_cast<float>(GetNum(clip, "mstart", ok));
  s.srcEnd = static_cast<float>(GetNum(clip, "mstop", ok));
  s.tlStart = static_cast<float>(GetNum(clip, "start", ok));
  s.tlEnd = static_cast<float>(GetNum(clip, "stop", ok));
  s.degrees = GetNum(clip, "degrees", ok);
  s.sync = GetNum(clip, "sync", ok) != 0;
  s.aux = static_cast<DWORD>(GetNum(clip, "aux", ok));
  s.info = Get(clip, "info", ok);
  return ok;
}

// Works as ReadSegment does, for an audio-extension clip. Its 64-bit times also pass through a
// double, which is exact for whole numbers up to 9,007,199,254,740,992.
bool ReadClip(const zxml::Node& e, StandinClip& c) {
  bool ok = true;
  c.file = Get(e, "src", ok);
  c.tlStart = static_cast<LONGLONG>(GetNum(e, "start", ok));
  c.tlEnd = static_cast<LONGLONG>(GetNum(e, "stop", ok));
  c.srcStart = static_cast<LONGLONG>(GetNum(e, "mstart", ok));
  c.srcEnd = static_cast<LONGLONG>(GetNum(e, "mstop", ok));
  c.id = static_cast<LONG>(GetNum(e, "id", ok));
  c.level = GetNum(e, "level", ok);
  return ok;
}

// Keeps no state between calls: a timeline and a file come in with the call, and the XML document
// lives only as long as it. Only the two XML methods do real work; the graph methods log their
// slot and decline.
class StandinXml2Dex : public ComObjectRoot, public IXml2Dex {
 public:
  using InterfaceMapClass = StandinXml2Dex;
  // A query for IDispatch gets the same IXml2Dex pointer, whose dispatch methods are the plain
  // answers below.
  static const InterfaceEntry* interface_map() {
    static const InterfaceEntry entries[] = {
        INTERFACE_ENTRY(IID_IXml2Dex, IXml2Dex) INTERFACE_ENTRY(IID_IDispatch, IXml2Dex){nullptr, nullptr}};
    return entries;
  }
  HRESULT InternalQueryInterface(REFIID riid, void** ppv) { return query_map(this, interface_map(), riid, ppv); }

  // The converter's dispatch face is not scripted.
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return count ? S_OK : E_POINTER;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

  HRESULT CreateGraphFromFile(IUnknown**, IUnknown*, BSTR) override {
    outside_call(kName, 7, "");
    return E_NOTIMPL;
  }
  HRESULT WriteGrfFile(IUnknown*, BSTR) override {
    outside_call(kName, 8, "");
    return E_NOTIMPL;
  }

  // Builds a timeline element with a visual group, an audio group and then one audioext element
  // per clip. Keys, captions, proxies and levels are not written. The method's result is whatever
  // saving the document returns.
  HRESULT WriteXMLFile(IUnknown* timeline, BSTR file) override {
    const HRESULT scripted = outside_call(kName, 9, std::string(timeline ? "timeline" : "(null)") + ", " + outside_arg(file));
    if (FAILED(scripted)) return scripted;
    const StandinTimelineModel* m = StandinModelOf(timeline);
    if (!m) return E_INVALIDARG;
    // Null is tested before the first character is read, so both a null and an empty path stop
    // here, before a document is made.
    if (!file || !*file) return E_INVALIDARG;
    std::shared_ptr<zxml::Document> doc;
    HRESULT hr = zxml::Document::Create(&doc);
    if (FAILED(hr)) return hr;
    doc->node().append_child(doc->create_processing_instruction(u"xml", u"version=\"1.0\""));
    zxml::Node root = doc->node().append_child(doc->create_element(u"timeline"));
    WriteSegments(*doc, root, u"visual", m->visual);
    WriteSegments(*doc, root, u"audio", m->audio);
    for (const StandinClip& c : m->clips) {
      zxml::Node e = root.append_child(doc->create_element(u"audioext"));
      Set(e, *doc, u"src", c.file);
      Set(e, *doc, u"start", Int(c.tlStart));
      Set(e, *doc, u"stop", Int(c.tlEnd));
      Set(e, *doc, u"mstart", Int(c.srcStart));
      Set(e, *doc, u"mstop", Int(c.srcEnd));
      Set(e, *doc, u"id", Int(c.id));
      Set(e, *doc, u"level", Num(c.level));
    }
    return doc->save(N(Text(file)));
  }

  // Accepts the elements WriteXMLFile writes and refuses the file at the first unknown element,
  // unknown track or incomplete clip. Groups and clips may come in any order, and a second group
  // for the same track adds to the first.
  HRESULT ReadXMLFile(IUnknown* timeline, BSTR file) override {
    const HRESULT scripted = outside_call(kName, 10, std::string(timeline ? "timeline" : "(null)") + ", " + outside_arg(file));
    if (FAILED(scripted)) return scripted;
    StandinTimelineModel* m = StandinModelOf(timeline);
    if (!m) return E_INVALIDARG;
    if (!file || !*file) return E_INVALIDARG;
    std::shared_ptr<zxml::Document> doc;
    HRESULT hr = zxml::Document::Create(&doc);
    if (FAILED(hr)) return hr;
    // Compares with S_OK because a load can report a bad file with S_FALSE, which FAILED would let
    // through.
    if (doc->load(N(Text(file))) != S_OK) return kUnreadable;
    const zxml::Node root = doc->document_element();
    if (!root || N(root.name()) != "timeline") return kUnreadable;
    // Read whole into a fresh model first: a damaged file leaves the timeline as it was.
    StandinTimelineModel read;
    const zxml::ChildList children = root.children();
    for (long i = 0; i < children.length(); ++i) {
      const zxml::Node e = children.item(i);
      // Whitespace, comments and other nodes that are not elements are passed over, so an indented
      // file reads as well.
      if (e.type() != zxml::NodeType::Element) continue;
      if (N(e.name()) == "group") {
        bool ok = true;
        const std::string track = N(Get(e, "track", ok));
        if (!ok || (track != "visual" && track != "audio")) return kUnreadable;
        std::vector<StandinSegment>& into = track == "visual" ? read.visual : read.audio;
        const zxml::ChildList clips = e.children();
        for (long j = 0; j < clips.length(); ++j) {
          const zxml::Node c = clips.item(j);
          if (c.type() != zxml::NodeType::Element) continue;
          StandinSegment s;
          // The name is tested first, so ReadSegment sees only clip elements; a half-read segment
          // is dropped with the return.
          if (N(c.name()) != "clip" || !ReadSegment(c, s)) return kUnreadable;
          into.push_back(std::move(s));
        }
      } else if (N(e.name()) == "audioext") {
        StandinClip c;
        if (!ReadClip(e, c)) return kUnreadable;
        read.clips.push_back(std::move(c));
      } else {
        return kUnreadable;
      }
    }
    // No return lies between these moves, so the three parts change together. A part the file
    // lacks ends up empty, while captions, keys, proxies and the rest of the model stay.
    m->visual = std::move(read.visual);
    m->audio = std::move(read.audio);
    m->clips = std::move(read.clips);
    return S_OK;
  }
};

}  // namespace

HRESULT StandinCreateXml2Dex(IUnknown* outer, REFIID riid, void** ppv) {
  return ComCreateInstance<StandinXml2Dex>(outer, riid, ppv);
}

// Gives the class factory a timeline with an empty model, ready for ReadXMLFile to fill.
HRESULT StandinCreateAMTimeline(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Aggregation is refused because StandinCreateTimeline has no way to take an outer object.
  if (outer) return CLASS_E_NOAGGREGATION;
  IAMTimeline* timeline = StandinCreateTimeline(StandinTimelineModel{});
  if (!timeline) return E_OUTOFMEMORY;
  const HRESULT hr = timeline->QueryInterface(riid, ppv);
  // QueryInterface has taken the caller's reference, so the one from creation is dropped here. If
  // the interface was not found, this was the last reference and the new timeline is destroyed.
  timeline->Release();
  return hr;
}
