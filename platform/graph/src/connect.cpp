// Intelligent connection: Connect and Render by merit, through the filters registered in the
// legacy filter category (above MERIT_DO_NOT_USE, highest first) whose input pin types match,
// each added, connected and continued toward the target, else removed again; AddSourceFilter
// and RenderFile.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "com/api.h"
#include "graph/file_errors.h"
#include "graph_impl.h"
#include "registry/registry.h"
#include "win32/text.h"

namespace zandu::graph {

namespace {

// Chains deeper than this are not tried.
constexpr int kMaxDepth = 6;

// A registered filter that may be inserted, with the (major, subtype) pairs its input pins take.
// GUID_NULL in a pair matches anything; an empty list matches just a pin that offers no types, as
// Matches tests that case first.
struct Candidate {
  CLSID clsid;
  std::u16string name;
  DWORD merit;
  std::vector<std::pair<GUID, GUID>> input_types;
};

class Key {
 public:
  Key(HKEY parent, const std::string& path) {
    if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ, &h_) != ERROR_SUCCESS) h_ = nullptr;
  }
  ~Key() {
    if (h_) RegCloseKey(h_);
  }
  explicit operator bool() const { return h_ != nullptr; }
  HKEY get() const { return h_; }
  std::vector<std::string> SubKeys() const {
    std::vector<std::string> out;
    for (DWORD i = 0;; ++i) {
      char name[256];
      // `chars` is both input and output, so it is reset to the buffer size for each name; any
      // failure, the end of the list included, ends the loop.
      DWORD chars = sizeof name;
      if (RegEnumKeyExA(h_, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      out.emplace_back(name, chars);
    }
    return out;
  }
  std::string Text(const char* value) const {
    // One byte is kept back for the terminator added below, since a registry string may be stored
    // without one. A value over 511 bytes, or of another type than REG_SZ, reads as empty.
    char buf[512];
    DWORD size = sizeof buf - 1, type = 0;
    if (RegQueryValueExA(h_, value, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
      return std::string();
    buf[size] = 0;
    return std::string(buf);
  }
  DWORD Dword(const char* value, DWORD fallback) const {
    DWORD v = 0, size = sizeof v, type = 0;
    if (RegQueryValueExA(h_, value, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
      return fallback;
    return v;
  }

 private:
  HKEY h_ = nullptr;
};

// The registered filters that may be inserted, highest merit first (registry order among equals).
std::vector<Candidate> ReadCandidates() {
  std::vector<Candidate> out;
  Key instances(HKEY_CLASSES_ROOT, "CLSID\\" + ComGuidText(CLSID_LegacyAmFilterCategory) + "\\Instance");
  for (const std::string& name : instances ? instances.SubKeys() : std::vector<std::string>()) {
    Key entry(instances.get(), name);
    if (!entry) continue;
    Candidate c{};
    // A filter without a Merit value gets MERIT_DO_NOT_USE, which the next line rejects, so it
    // must state a higher merit to be inserted.
    c.merit = entry.Dword("Merit", MERIT_DO_NOT_USE);
    if (c.merit <= MERIT_DO_NOT_USE || !ComGuidFromText(entry.Text("CLSID"), &c.clsid)) continue;
    c.name = platform_utf8_to_utf16(entry.Text("FriendlyName"));
    Key pins(entry.get(), "Pins");
    if (pins) {
      for (const std::string& p : pins.SubKeys()) {
        Key pin(pins.get(), p);
        if (!pin || (pin.Dword("Flags", 0) & REG_PINFLAG_B_OUTPUT)) continue;
        Key types(pin.get(), "Types");
        if (!types) continue;
        for (const std::string& t : types.SubKeys()) {
          Key type(types.get(), t);
          GUID major = GUID_NULL, sub = GUID_NULL;
          if (!type) continue;
          ComGuidFromText(type.Text("MajorType"), &major);
          ComGuidFromText(type.Text("SubType"), &sub);
          c.input_types.emplace_back(major, sub);
        }
      }
    }
    out.push_back(std::move(c));
  }
  // The system's own parsers are registered on every system (created only where built in).
  if (std::none_of(out.begin(), out.end(), [](const Candidate& c) { return c.clsid == CLSID_WAVEParser; }))
    out.push_back(Candidate{CLSID_WAVEParser, u"Wave Parser", MERIT_NORMAL, {{MEDIATYPE_Stream, MEDIASUBTYPE_WAVE}}});
  std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.merit > b.merit; });
  return out;
}

std::vector<std::pair<GUID, GUID>> OfferedTypes(IPin* pin) {
  std::vector<std::pair<GUID, GUID>> out;
  Ref<IEnumMediaTypes> e;
  if (FAILED(pin->EnumMediaTypes(e.out())) || !e) return out;
  AM_MEDIA_TYPE* t = nullptr;
  while (e->Next(1, &t, nullptr) == S_OK && t) {
    out.emplace_back(t->majortype, t->subtype);
    DeleteMediaType(t);
    t = nullptr;
  }
  return out;
}

bool Matches(const Candidate& c, const std::vector<std::pair<GUID, GUID>>& offered) {
  if (offered.empty()) return true;  // a pin that lists nothing may still agree on a type
  // One pair in common is enough. A registered (Stream, GUID_NULL) matches an offered (Stream,
  // WAVE), while (Video, GUID_NULL) does not.
  for (const auto& reg : c.input_types)
    for (const auto& off : offered)
      if ((reg.first == GUID_NULL || reg.first == off.first) && (reg.second == GUID_NULL || reg.second == off.second))
        return true;
  return false;
}

std::vector<Candidate> CandidatesFor(IPin* out) {
  std::vector<Candidate> all = ReadCandidates();
  std::vector<std::pair<GUID, GUID>> offered = OfferedTypes(out);
  std::vector<Candidate> match;
  for (Candidate& c : all)
    if (Matches(c, offered)) match.push_back(std::move(c));
  return match;
}

std::vector<Ref<IPin>> FreePins(IBaseFilter* filter, PIN_DIRECTION dir) {
  std::vector<Ref<IPin>> out;
  for (Ref<IPin>& p : PinsOf(filter))
    if (DirectionOf(p.get()) == dir && !PeerOf(p.get())) out.push_back(std::move(p));
  return out;
}

bool HasPins(IBaseFilter* filter, PIN_DIRECTION dir) {
  for (Ref<IPin>& p : PinsOf(filter))
    if (DirectionOf(p.get()) == dir) return true;
  return false;
}

// Whether `filter` lies upstream of `of` (or is it): connecting into it would close a circle.
bool IsUpstreamOf(IUnknown* filter, IBaseFilter* of, int depth = 0) {
  // Follows connected input pins back to their filters. The starting filter counts as upstream of
  // itself, which keeps a filter from being linked to its own input, and the depth limit ends a
  // walk that goes on too long.
  if (!of || depth > 64) return false;
  // `filter` must come from Identity too, because COM guarantees equal pointers for one object
  // just for IUnknown.
  if (Identity(of) == filter) return true;
  for (Ref<IPin>& p : PinsOf(of)) {
    if (DirectionOf(p.get()) != PINDIR_INPUT) continue;
    if (Ref<IPin> peer = PeerOf(p.get()))
      if (Ref<IBaseFilter> up = FilterOf(peer.get()))
        if (IsUpstreamOf(filter, up.get(), depth + 1)) return true;
  }
  return false;
}

void Unlink(IPin* out, IPin* in) {
  // Each pin keeps its own record of the connection, so both ends must be told.
  in->Disconnect();
  out->Disconnect();
}

// The code of a render that reached a renderer for some streams and not for `unrendered`.
HRESULT PartialCode(const std::vector<GUID>& unrendered, bool partial) {
  // `unrendered` holds the major types that failed: {Audio} gives VFW_S_AUDIO_NOT_RENDERED,
  // {Audio, Video} gives VFW_S_PARTIAL_RENDER, and so does `partial` in every case. The empty list
  // must return first, as all_of is true for it.
  if (unrendered.empty()) return partial ? VFW_S_PARTIAL_RENDER : S_OK;
  bool audio = std::all_of(unrendered.begin(), unrendered.end(), [](const GUID& g) { return g == MEDIATYPE_Audio; });
  bool video = std::all_of(unrendered.begin(), unrendered.end(), [](const GUID& g) { return g == MEDIATYPE_Video; });
  if (!partial && audio) return VFW_S_AUDIO_NOT_RENDERED;
  if (!partial && video) return VFW_S_VIDEO_NOT_RENDERED;
  return VFW_S_PARTIAL_RENDER;
}

// The file's bytes as the check-byte entries ask for them (a negative offset counts from the end).
class FileBytes {
 public:
  explicit FileBytes(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st{};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0) size_ = st.st_size;
  }
  ~FileBytes() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  bool Read(long long offset, size_t length, BYTE* out) const {
    if (fd_ < 0) return false;
    if (offset < 0) offset += size_;
    // In a file of 1000 bytes, offset -4 becomes 996 and allows a length of 4 but not 5.
    // Subtracting from `size_` avoids the overflow that adding `length` to a large offset could
    // cause.
    if (offset < 0 || offset > size_ || size_ - offset < static_cast<long long>(length)) return false;
    size_t done = 0;
    while (done < length) {
      const ssize_t n = ::pread(fd_, out + done, length - done, off_t(offset + static_cast<long long>(done)));
      // pread may return less than was asked, so the loop goes on; an error or an early end of
      // file fails the read.
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }
  // Up to `max` bytes from the start.
  size_t Head(BYTE* out, size_t max) const {
    size_t done = 0;
    while (fd_ >= 0 && done < max) {
      const ssize_t n = ::pread(fd_, out + done, max - done, off_t(done));
      if (n <= 0) break;
      done += size_t(n);
    }
    return done;
  }

 private:
  int fd_;
  long long size_ = 0;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hex text as bytes; false for an odd count or a character that is no hex digit.
bool HexBytes(const std::string& text, std::vector<BYTE>* out) {
  std::string digits;
  for (char c : text)
    if (c != ' ') digits.push_back(c);
  if (digits.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int hi = HexDigit(digits[i]), lo = HexDigit(digits[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(BYTE(hi * 16 + lo));
  }
  return true;
}

// One registered check: groups of "offset,length,mask,value" (an empty mask compares every
// bit); it matches when every group does. A malformed entry matches nothing.
bool CheckMatches(const std::string& entry, const FileBytes& file) {
  // Splits at every comma and keeps empty fields, since an omitted mask must still hold its place:
  // "0,4,,52494646" gives four fields and compares the first four bytes of the file.
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = entry.find(',', start);
    fields.push_back(entry.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (fields.empty() || fields.size() % 4) return false;
  for (size_t g = 0; g < fields.size(); g += 4) {
    char* end = nullptr;
    const long long offset = std::strtoll(fields[g].c_str(), &end, 10);
    if (fields[g].empty() || *end) return false;
    const long long length = std::strtoll(fields[g + 1].c_str(), &end, 10);
    // `*end` must be the terminator, so trailing text after a number rejects the entry; the upper
    // bound limits the buffer that registry text can make this function allocate.
    if (fields[g + 1].empty() || *end || length <= 0 || length > 4096) return false;
    std::vector<BYTE> mask, value, bytes(size_t(length), 0);
    if (!HexBytes(fields[g + 3], &value) || value.size() != size_t(length)) return false;
    if (!fields[g + 2].empty() && (!HexBytes(fields[g + 2], &mask) || mask.size() != size_t(length))) return false;
    if (!file.Read(offset, size_t(length), bytes.data())) return false;
    // The mask is applied to the file's byte alone, so `value` must have zeros where the mask
    // does: mask F0 with value 5A matches nothing, with value 50 it matches 0x50 to 0x5F.
    for (size_t i = 0; i < bytes.size(); ++i)
      if ((bytes[i] & (mask.empty() ? 0xFF : mask[i])) != value[i]) return false;
  }
  return true;
}

// The source filter of a file as the system chooses it: the check bytes registered under
// "Media Type\{major}\{subtype}" (any numbered value of a subtype key, its "Source Filter"
// or else File Source (Async.), loaded with that type), then the check bytes File Source
// (Async.) knows itself, then the "Source Filter" of "Media Type\Extensions\.ext", and
// File Source (Async.) for anything else.
struct SourceChoice {
  CLSID clsid = CLSID_AsyncReader;
  // Set when registered check bytes chose the source; `major` and `subtype` are then passed to
  // Load.
  bool typed = false;
  GUID major = GUID_NULL, subtype = GUID_NULL;
};

SourceChoice ChooseSource(const std::string& path) {
  SourceChoice choice;
  const FileBytes file(path);
  if (Key types{HKEY_CLASSES_ROOT, "Media Type"}) {
    for (const std::string& major : types.SubKeys()) {
      GUID majorId{};
      if (!ComGuidFromText(major, &majorId)) continue;  // "Extensions" and the like
      Key majorKey(types.get(), major);
      for (const std::string& sub : majorKey.SubKeys()) {
        GUID subId{};
        Key subKey(majorKey.get(), sub);
        if (!subKey || !ComGuidFromText(sub, &subId)) continue;
        for (DWORD i = 0;; ++i) {
          char name[64], data[1024];
          DWORD nameChars = sizeof name, type = 0, size = sizeof data - 1;
          const LSTATUS st = RegEnumValueA(subKey.get(), i, name, &nameChars, nullptr, &type,
                                           reinterpret_cast<BYTE*>(data), &size);
          // A name or value too long for the buffers is skipped, while other errors end the list.
          if (st == ERROR_MORE_DATA) continue;
          if (st != ERROR_SUCCESS) break;
          // Just values with all-digit names hold check bytes; this leaves out "Source Filter" and
          // the unnamed default value.
          if (type != REG_SZ || !*name || std::strspn(name, "0123456789") != std::strlen(name)) continue;
          data[size < sizeof data ? size : sizeof data - 1] = 0;
          if (!CheckMatches(data, file)) continue;
          CLSID source{};
          choice.clsid = ComGuidFromText(subKey.Text("Source Filter"), &source) ? source : CLSID_AsyncReader;
          choice.typed = true;
          choice.major = majorId;
          choice.subtype = subId;
          return choice;
        }
      }
    }
  }
  BYTE head[512];
  // Content that StreamSubtypeOf recognises wins over the extension, so the default choice is
  // returned before the name is looked at.
  if (StreamSubtypeOf(head, file.Head(head, sizeof head)) != GUID_NULL) return choice;
  const size_t slash = path.rfind('/'), dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/a.b/clip" has no extension, while
  // "/a/clip.AVI" looks up ".avi".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    std::string ext = path.substr(dot);
    for (char& c : ext)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (Key key{HKEY_CLASSES_ROOT, "Media Type\\Extensions\\" + ext}) {
      CLSID source{};
      if (ComGuidFromText(key.Text("Source Filter"), &source)) choice.clsid = source;
    }
  }
  return choice;
}

}  // namespace

// Attaches matching filters to `out` in merit order and calls `next` to finish the job from there.
// When `next` succeeds, filter and connection stay and its code is returned; otherwise the link is
// undone, the next input tried and at last the filter removed, so no failed candidate stays in the
// graph. Errors from candidates are dropped in favour of `none`. The callers in this file hold
// `lock_`.
template <class F>
HRESULT FilterGraph::TryCandidates(IPin* out, F next, HRESULT none) {
  for (const Candidate& c : CandidatesFor(out)) {
    Ref<IBaseFilter> f;
    if (FAILED(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f.void_out())) || !f)
      continue;
    if (FAILED(AddFilter(f.get(), c.name.c_str()))) continue;
    for (Ref<IPin>& fin : FreePins(f.get(), PINDIR_INPUT)) {
      if (FAILED(out->Connect(fin.get(), nullptr))) continue;
      HRESULT hr = next(f);
      if (SUCCEEDED(hr)) return hr;
      Unlink(out, fin.get());
    }
    RemoveFilter(f.get());
  }
  return none;
}

HRESULT FilterGraph::Connect(IPin* out, IPin* in) {
  if (!Stopped()) return VFW_E_NOT_STOPPED;  // before the lock: a state change may hold it
  CAutoLock lock(&lock_);
  HRESULT hr = CheckPair(out, in);
  if (FAILED(hr)) return hr;
  if (PeerOf(out) || PeerOf(in)) return VFW_E_ALREADY_CONNECTED;
  if (SUCCEEDED(out->Connect(in, nullptr))) return S_OK;
  return ConnectThrough(out, in, 0);
}

// Depth-first search for a chain of filters from `out` to `in`. Each level adds one filter through
// TryCandidates, then tries each free output on `in` directly before going a level deeper from it;
// failure on the way back removes what that level added.
HRESULT FilterGraph::ConnectThrough(IPin* out, IPin* in, int depth) {
  return TryCandidates(
      out,
      [&](Ref<IBaseFilter>& f) -> HRESULT {
        for (Ref<IPin>& fout : FreePins(f.get(), PINDIR_OUTPUT)) {
          if (SUCCEEDED(fout->Connect(in, nullptr))) return S_OK;
          // With kMaxDepth 6 the levels run from 0 to 5, so at most six filters are inserted.
          if (depth + 1 < kMaxDepth && SUCCEEDED(ConnectThrough(fout.get(), in, depth + 1))) return S_OK;
        }
        return VFW_E_CANNOT_CONNECT;
      },
      VFW_E_CANNOT_CONNECT);
}

// Adds and connects one registered filter without going further: the callback accepts the first
// candidate that connects and hands its reference to the caller in `added`.
HRESULT FilterGraph::ConnectToRegistered(IPin* out, IBaseFilter** added) {
  if (!out || !added) return E_POINTER;
  *added = nullptr;
  CAutoLock lock(&lock_);
  if (!Stopped()) return VFW_E_NOT_STOPPED;
  return TryCandidates(
      out,
      [&](Ref<IBaseFilter>& f) -> HRESULT {
        *added = f.detach();
        return S_OK;
      },
      VFW_E_CANNOT_CONNECT);
}

// Renders every pin in `outs` and succeeds when at least one of them does. If video renders and
// audio fails, `rendered` is 1 and `missing` is {Audio}, so the result is
// VFW_S_AUDIO_NOT_RENDERED, a success code that keeps the graph. An empty list gives
// VFW_E_CANNOT_RENDER.
HRESULT FilterGraph::RenderOutputs(const std::vector<Ref<IPin>>& outs, int depth, bool existing_only) {
  int rendered = 0;
  bool partial = false;
  std::vector<GUID> missing;
  for (const Ref<IPin>& o : outs) {
    HRESULT hr = RenderPin(o.get(), depth, existing_only);
    if (SUCCEEDED(hr)) {
      ++rendered;
      if (hr == VFW_S_PARTIAL_RENDER) partial = true;
      if (hr == VFW_S_AUDIO_NOT_RENDERED) missing.push_back(MEDIATYPE_Audio);
      if (hr == VFW_S_VIDEO_NOT_RENDERED) missing.push_back(MEDIATYPE_Video);
    } else {
      missing.push_back(MajorTypeOf(o.get()));
    }
  }
  return rendered ? PartialCode(missing, partial) : VFW_E_CANNOT_RENDER;
}

HRESULT FilterGraph::ContinueRender(IBaseFilter* filter, int depth, bool existing_only) {
  if (!HasPins(filter, PINDIR_OUTPUT)) return S_OK;  // a renderer
  std::vector<Ref<IPin>> outs = FreePins(filter, PINDIR_OUTPUT);
  // A filter that has outputs but none free leads nowhere new. The depth test lets a sixth filter
  // in the chain end it as a renderer, but not continue it.
  if (outs.empty() || depth + 1 >= kMaxDepth) return VFW_E_CANNOT_RENDER;
  return RenderOutputs(outs, depth + 1, existing_only);
}

// RenderPin, ContinueRender and RenderOutputs call each other in turn: connect a pin to a filter,
// then render that filter's free outputs, until a filter without output pins ends the branch. A
// branch that fails is unlinked, and the next input or filter is tried.
HRESULT FilterGraph::RenderPin(IPin* out, int depth, bool existing_only) {
  // Filters already in the graph first (none upstream of the pin), then registered ones.
  Ref<IBaseFilter> owner = FilterOf(out);
  for (Ref<IBaseFilter>& f : Filters()) {
    // This also skips the pin's own filter, which IsUpstreamOf counts as upstream.
    if (IsUpstreamOf(Identity(f.get()), owner.get())) continue;
    for (Ref<IPin>& fin : FreePins(f.get(), PINDIR_INPUT)) {
      if (FAILED(out->Connect(fin.get(), nullptr))) continue;
      HRESULT hr = ContinueRender(f.get(), depth, existing_only);
      if (SUCCEEDED(hr)) return hr;
      Unlink(out, fin.get());
    }
  }
  // With `existing_only` set nothing may be added, and the flag is passed down so that it holds
  // for the whole chain.
  if (existing_only) return VFW_E_CANNOT_RENDER;
  return TryCandidates(
      out, [&](Ref<IBaseFilter>& f) { return ContinueRender(f.get(), depth, existing_only); }, VFW_E_CANNOT_RENDER);
}

HRESULT FilterGraph::Render(IPin* out) { return RenderEx(out, 0, nullptr); }

HRESULT FilterGraph::RenderEx(IPin* out, DWORD flags, DWORD*) {
  if (!out) return E_POINTER;
  // Tested here so as not to wait for the lock while the graph runs, and again below because the
  // state may have changed before the lock was taken.
  if (!Stopped()) return VFW_E_NOT_STOPPED;
  if (flags & ~AM_RENDEREX_RENDERTOEXISTINGRENDERERS) return E_INVALIDARG;
  CAutoLock lock(&lock_);
  if (!Stopped()) return VFW_E_NOT_STOPPED;
  if (!ContainsPinOwner(out)) return VFW_E_NOT_IN_GRAPH;
  if (DirectionOf(out) != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
  if (PeerOf(out)) return VFW_E_ALREADY_CONNECTED;
  return RenderPin(out, 0, (flags & AM_RENDEREX_RENDERTOEXISTINGRENDERERS) != 0);
}

// ChooseSource picks the class; the file is loaded before the filter joins the graph, so a failed
// load leaves the graph untouched and the reference in `source` is released on return.
HRESULT FilterGraph::AddSourceFilter(LPCWSTR file, LPCWSTR filter_name, IBaseFilter** filter) {
  if (!file || !filter) return E_POINTER;
  *filter = nullptr;
  const std::string path = PathOf(file);
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return HResultFromErrno(errno);
  if (!S_ISREG(st.st_mode)) return E_INVALIDARG;  // a folder or device is no media file
  const SourceChoice choice = ChooseSource(path);
  Ref<IBaseFilter> source;
  HRESULT hr = CoCreateInstance(choice.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, source.void_out());
  if (FAILED(hr) || !source) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
  Ref<IFileSourceFilter> load;
  if (FAILED(source->QueryInterface(IID_IFileSourceFilter, load.void_out()))) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
  CMediaType type(&choice.major);
  type.SetSubtype(&choice.subtype);
  type.SetFormatType(&GUID_NULL);
  type.SetSampleSize(1);
  hr = load->Load(file, choice.typed ? &type : nullptr);
  if (FAILED(hr)) return hr;
  hr = AddFilter(source.get(), filter_name ? filter_name : file);
  if (FAILED(hr)) return hr;
  *filter = source.detach();
  return hr;
}

HRESULT FilterGraph::RenderFile(LPCWSTR file, LPCWSTR) {
  if (!file) return E_POINTER;
  CAutoLock lock(&lock_);
  if (!Stopped()) return VFW_E_NOT_STOPPED;
  Ref<IBaseFilter> source;
  HRESULT hr = AddSourceFilter(file, file, source.out());
  if (FAILED(hr)) return hr;
  // Each free output starts at depth 0. Partial results are successes, so the source is removed
  // just when no stream reached a renderer.
  hr = RenderOutputs(FreePins(source.get(), PINDIR_OUTPUT), 0, false);
  if (FAILED(hr)) RemoveFilter(source.get());
  return hr;
}

}  // namespace zandu::graph
