/*
 * Saves the index entries of the registry's streams to a file and loads them back into the
 * matching streams. Save picks the streams that have entries, writes header, stream records and
 * entry records through a buffered writer to a temporary file, and renames it over the target once
 * all of it is on disk. Load opens the file, tries the 1.01 layout and then 1.00, and reads stream
 * records until the end of the file. While reading, S_FALSE means a different version and a
 * failure code means a damaged file or a read error.
 */
#include "IDXIndexFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "Logging.h"
#include "graph/file_errors.h"
#include "win32/text.h"

namespace DMX {

// Logs the failure and yields the same code, so it can stand in a return. The argument is expanded
// twice and should have no side effects.
#define IDXF_FAILED(hr) (DMX_LOG_FAILED_IN("IDXIndexReader10X", (hr)), (hr))

const uint8_t kIDXVideoFormat[16] = {0x79, 0x4B, 0xEC, 0xE6, 0x52, 0x39, 0xB5, 0x4B,
                                     0x8B, 0xE9, 0x82, 0x6D, 0x48, 0xA0, 0x25, 0xC8};
const uint8_t kIDXAudioFormat[16] = {0x9B, 0x4B, 0xEC, 0xE6, 0x52, 0x39, 0xB5, 0x4B,
                                     0x8B, 0xE9, 0x82, 0x6D, 0x48, 0xA0, 0x25, 0xC8};

namespace {

constexpr HRESULT kAccessDenied = HRESULT(0x80070005u);
constexpr size_t kBlock = 1 << 16;

// Opening a symbolic link with O_NOFOLLOW fails with ELOOP; it is reported as access denied, like
// the other things that are not regular files.
HRESULT FileError(int e) { return e == ELOOP ? kAccessDenied : zandu::graph::HResultFromErrno(e); }

// A null name becomes an empty path, which Save and Load both report as a missing file.
std::string PathOf(const WCHAR* name) {
  return name ? platform_utf16_to_utf8(std::u16string_view(name)) : std::string();
}

// Unused bytes are NUL, and a type outside 1 to 4 leaves all four NUL. "IDR" therefore ends in a
// NUL, which the four-byte comparison on reading expects.
void TypeText(int32_t type, char out[4]) {
  static const char* const kTexts[] = {"", "I", "P", "B", "IDR"};
  std::memset(out, 0, 4);
  if (type >= 1 && type <= 4) std::memcpy(out, kTexts[type], std::strlen(kTexts[type]));
}

// Buffered writes; the first failure is kept (a write that makes no progress counts as a full
// disk) and every later call does nothing.
class FileOut {
 public:
  // The descriptor is borrowed: the caller closes it after Finish.
  explicit FileOut(int fd) : m_fd(fd) { m_Buffer.reserve(kBlock); }
  // Reports no error itself; a failed write shows in Finish or Result.
  void Put(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    m_Buffer.insert(m_Buffer.end(), p, p + n);
    if (m_Buffer.size() >= kBlock) Drain();
  }
  HRESULT Finish() {
    Drain();
    // Forces the data to disk before the caller renames the file, so the target's name is not
    // given to contents that are still unwritten.
    if (SUCCEEDED(m_hr) && ::fsync(m_fd) != 0) m_hr = FileError(errno);
    return m_hr;
  }
  HRESULT Result() const { return m_hr; }

 private:
  void Drain() {
    size_t done = 0;
    while (SUCCEEDED(m_hr) && done < m_Buffer.size()) {
      // A write may take just part of the buffer, so the loop goes on from the bytes done; an
      // interrupted call is repeated.
      const ssize_t n = ::write(m_fd, m_Buffer.data() + done, m_Buffer.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) m_hr = n < 0 ? FileError(errno) : FileError(ENOSPC);
      else done += static_cast<size_t>(n);
    }
    // Emptied after a failure too, so that later Put calls do not pile up data that will never be
    // written.
    m_Buffer.clear();
  }

  int m_fd;
  std::vector<uint8_t> m_Buffer;
  HRESULT m_hr = S_OK;
};

}  // namespace

// Buffered reads at a position: short at the end of the file, -1 with errno on a failure.
class IDXFileIn {
 public:
  IDXFileIn(int fd, uint64_t size) : m_fd(fd), m_ullSize(size) { m_Buffer.resize(kBlock); }
  // Moves the position and keeps the buffer, so stepping back over bytes just read usually needs
  // no new read from the file.
  void Seek(uint64_t pos) { m_ullPos = pos; }
  uint64_t Tell() const { return m_ullPos; }
  uint64_t Left() const { return m_ullPos < m_ullSize ? m_ullSize - m_ullPos : 0; }

  // Serves what it can from the buffer, then reads more. While at least 64 KiB is still wanted,
  // data goes straight into the destination; a smaller rest fills the buffer and is copied on the
  // next turn. For 240000 bytes with an empty buffer and full reads, everything arrives in one
  // direct read.
  int64_t Read(void* dst, size_t n) {
    auto* out = static_cast<uint8_t*>(dst);
    size_t done = 0;
    while (done < n) {
      if (m_ullPos >= m_ullBufStart && m_ullPos < m_ullBufStart + m_nBufLen) {
        const size_t off = size_t(m_ullPos - m_ullBufStart);
        const size_t k = std::min(n - done, m_nBufLen - off);
        std::memcpy(out + done, m_Buffer.data() + off, k);
        done += k;
        m_ullPos += k;
        continue;
      }
      const bool direct = n - done >= kBlock;
      uint8_t* target = direct ? out + done : m_Buffer.data();
      const size_t want = direct ? n - done : kBlock;
      // Reads at an explicit offset, so the descriptor's own file position plays no part.
      const ssize_t r = ::pread(m_fd, target, want, off_t(m_ullPos));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return -1;
      if (r == 0) break;
      if (direct) {
        done += size_t(r);
        m_ullPos += uint64_t(r);
      } else {
        m_ullBufStart = m_ullPos;
        m_nBufLen = size_t(r);
      }
    }
    return int64_t(done);
  }

 private:
  int m_fd;
  uint64_t m_ullSize;
  uint64_t m_ullPos = 0;
  std::vector<uint8_t> m_Buffer;
  uint64_t m_ullBufStart = 0;
  size_t m_nBufLen = 0;
};

// Each code has at least four characters, because Save copies four without looking for an end;
// this is why "UNK" carries an explicit NUL.
const char16_t* IDXContainerCode(int32_t streamType) {
  static const char16_t* const kCodes[] = {u"UNK\0", u"M1SS", u"M2PR", u"M2TR", u"MVOS", u"MPVA", u"MAOS", u"MAC3",
                                           u"MAVC", u"M1SS", u"MVC1", u"M263", u"M4MP", u"MAAC", u"MVOS", u"MAOS",
                                           u"MVOS", u"MVOS", u"MVOS", u"MVOS", u"MAOS", u"MSUB"};
  return streamType >= 0 && streamType <= 21 ? kCodes[streamType] : kCodes[0];
}

int32_t IDXFrameTypeFromText(const char t[4]) {
  if (t[1] == 0 && t[0] == 'I') return IDX_FRAME_I;
  if (t[1] == 0 && t[0] == 'P') return IDX_FRAME_P;
  if (t[1] == 0 && t[0] == 'B') return IDX_FRAME_B;
  if (std::memcmp(t, "IDR", 4) == 0) return IDX_FRAME_IDR;
  return IDX_FRAME_NONE;
}

IDXIndexReader10X::~IDXIndexReader10X() { Close(); }

void IDXIndexReader10X::Close() {
  // The reader uses the descriptor, so it goes first. Resetting both members makes a repeated call
  // harmless.
  delete m_pIn;
  m_pIn = nullptr;
  if (m_hFile >= 0) ::close(m_hFile);
  m_hFile = -1;
}

HRESULT IDXIndexReader10X::Save(const WCHAR* mediaName, const WCHAR* indexName) {
  Close();
  const std::string path = PathOf(indexName);
  if (path.empty()) return IDXF_FAILED(FileError(ENOENT));
  // Only a regular file is replaced; a symbolic link, a folder or a device at the name is left.
  struct stat st{};
  // A failing lstat is no error here, as the target usually does not exist before the first save.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return IDXF_FAILED(kAccessDenied);

  std::vector<SRStream*> all, selected;
  if (m_pRoot) m_pRoot->GetAllStreams(all);
  for (SRStream* s : all)
    if (s->IsNavigable() && s->GetIndexStream() && s->GetIndexStream()->GetCount() > 0) selected.push_back(s);
  // Leaves before any file is created. A null root ends here as well, since it yields no streams,
  // so the code below can use m_pRoot.
  if (selected.empty()) return E_FAIL;

  // The entries go to a new file beside the target, which takes the target's name when whole.
  static std::atomic<unsigned> serial{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = path + "." + std::to_string(::getpid()) + "." + std::to_string(serial++) + ".tmp";
    // O_EXCL refuses a name that already exists, so no other file is overwritten. That case moves
    // on to the next serial, up to 100 tries; another error ends the loop at once.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return IDXF_FAILED(FileError(errno));

  FileOut out(fd);
  IDXFileHeader101 header{};
  header.version = 0x0101;
  header.streams = static_cast<uint16_t>(selected.size());
  // Copies at most 255 characters into the zeroed 256, so a long media name is cut and still ends
  // in a NUL.
  if (mediaName)
    for (size_t i = 0; i < 255 && mediaName[i]; ++i) header.name[i] = mediaName[i];
  std::memcpy(header.container, IDXContainerCode(m_pRoot->m_Nav.m_eStreamType), sizeof(header.container));
  out.Put(&header, sizeof(header));

  for (SRStream* s : selected) {
    const IDXStreamBase* index = s->GetIndexStream();
    const SPL::StreamID& id = s->GetStreamID();
    const bool video = s->IsVideo();
    IDXStreamRecord r{};
    r.version = 0x0100;
    std::memcpy(r.format, video ? kIDXVideoFormat : kIDXAudioFormat, 16);
    r.flags = kIDXFlagAlways;
    if (id.subStreamId) r.flags |= kIDXFlagSubStream;
    // The PID is stored and flagged for transport streams alone; otherwise the field stays 0.
    if (id.transport) {
      r.flags |= kIDXFlagPID;
      r.pid = static_cast<uint16_t>(id.pid);
    }
    r.program = static_cast<uint16_t>(id.programNumber);
    r.streamId = id.streamId;
    r.subStreamId = id.subStreamId;
    r.count = static_cast<uint32_t>(index->GetCount());
    out.Put(&r, sizeof(r));
    for (int32_t i = 0; i < index->GetCount(); ++i) {
      const IDXIndexEntry* e = index->GetEntry(i);
      const auto* u = dynamic_cast<const UnitEntry*>(e);
      if (video && !u) continue;
      IDXEntryRecord rec{};
      rec.time = e->GetTime();
      rec.number = e->GetFrameNumber();
      if (video) TypeText(u->m_nFrameType, rec.type);
      rec.position = e->GetPosition();
      out.Put(&rec, sizeof(rec));
    }
  }
  // The order matters: flush, close, then rename, each step depending on the success of those
  // before. On failure the temporary file is removed and an earlier index at the target stays as
  // it was.
  HRESULT hr = out.Finish();
  if (::close(fd) != 0 && SUCCEEDED(hr)) hr = FileError(errno);
  if (SUCCEEDED(hr) && ::rename(temp.c_str(), path.c_str()) != 0) hr = FileError(errno);
  if (FAILED(hr)) {
    ::unlink(temp.c_str());
    return IDXF_FAILED(hr);
  }
  return S_OK;
}

HRESULT IDXIndexReader10X::Load(const WCHAR* indexName) {
  Close();
  const std::string path = PathOf(indexName);
  if (path.empty()) return IDXF_FAILED(FileError(ENOENT));
  // O_NONBLOCK keeps the open from waiting when the name is a pipe. The type is then checked on
  // the opened descriptor, so the check and the reads concern the same file.
  m_hFile = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (m_hFile < 0) return IDXF_FAILED(FileError(errno));
  struct stat st{};
  if (::fstat(m_hFile, &st) != 0) return IDXF_FAILED(FileError(errno));
  if (!S_ISREG(st.st_mode)) return IDXF_FAILED(kAccessDenied);
  m_ullFileSize = static_cast<uint64_t>(st.st_size);
  m_pIn = new IDXFileIn(m_hFile, m_ullFileSize);

  HRESULT hr = LoadVersion101();
  // A failure also leads to the second try, not just S_FALSE: a 1.00 file may be shorter than the
  // 524 bytes of the 1.01 header, which makes the first read come up short.
  if (hr != S_OK) {
    m_pIn->Seek(0);
    hr = LoadVersion100();
  }
  if (hr != S_OK) return IDXF_FAILED(E_FAIL);
  Close();
  if (m_pRoot) m_pRoot->GetMinStreamValue();
  return S_OK;
}

// The version sits at offset 0 in the 1.01 header and at 260 in the 1.00 header, so each layout
// must be read whole before its version can be compared.
template <class Header>
HRESULT IDXIndexReader10X::LoadVersion(uint16_t expected) {
  Header h;
  const int64_t n = m_pIn->Read(&h, sizeof(h));
  if (n < 0) return IDXF_FAILED(FileError(errno));
  if (n < int64_t(sizeof(h))) return IDXF_FAILED(E_FAIL);
  if (h.version != expected) return S_FALSE;
  const HRESULT hr = ReadStreams();
  return FAILED(hr) ? IDXF_FAILED(hr) : hr;
}

HRESULT IDXIndexReader10X::LoadVersion101() { return LoadVersion<IDXFileHeader101>(0x0101); }
HRESULT IDXIndexReader10X::LoadVersion100() { return LoadVersion<IDXFileHeader100>(0x0100); }

HRESULT IDXIndexReader10X::ReadStreams() {
  uint64_t pos = m_pIn->Tell();
  // The records must end exactly at the file size; a single byte left over fails as a short read.
  // A file with nothing but a header loads as having no streams. The stream count in the header is
  // not consulted.
  while (pos != m_ullFileSize) {
    uint16_t version = 0;
    int64_t n = m_pIn->Read(&version, sizeof(version));
    if (n < 0) return IDXF_FAILED(FileError(errno));
    if (n < 2) return IDXF_FAILED(E_FAIL);
    // Steps back so that the version just peeked at is read again as part of the full record.
    m_pIn->Seek(pos);
    // The longer record holds both layouts, as the shorter one is its first member: 40 bytes are
    // read for 0x0100 and 44 for 0x0101.
    IDXStreamRecord101 r{};
    size_t size;
    if (version == 0x0100)
      size = sizeof(IDXStreamRecord);
    else if (version == 0x0101)
      size = sizeof(IDXStreamRecord101);
    else
      return E_FAIL;
    n = m_pIn->Read(&r, size);
    if (n < 0) return IDXF_FAILED(FileError(errno));
    if (n < int64_t(size)) return IDXF_FAILED(E_FAIL);
    // Stays a failure when the format matches neither of the two known ones, which ends the load.
    HRESULT hr = E_FAIL;
    if (std::memcmp(r.base.format, kIDXVideoFormat, 16) == 0) hr = ReadEntries(r.base, true);
    if (std::memcmp(r.base.format, kIDXAudioFormat, 16) == 0) hr = ReadEntries(r.base, false);
    if (FAILED(hr)) return IDXF_FAILED(hr);
    pos = m_pIn->Tell();
  }
  return S_OK;
}

// The size check multiplies in 64 bits, so even the largest 32-bit count times 24 does not wrap
// round and slip past it.
HRESULT IDXIndexReader10X::ReadEntries(const IDXStreamRecord& record, bool video) {
  // A count the rest of the file cannot hold is refused before anything is allocated.
  if (uint64_t(record.count) * sizeof(IDXEntryRecord) > m_pIn->Left()) return IDXF_FAILED(E_FAIL);
  std::vector<IDXEntryRecord> records(record.count);
  const size_t bytes = records.size() * sizeof(IDXEntryRecord);
  const int64_t n = m_pIn->Read(records.data(), bytes);
  if (n < 0) return IDXF_FAILED(FileError(errno));
  if (n < int64_t(bytes)) return IDXF_FAILED(E_FAIL);

  std::vector<UnitEntry> entries;
  entries.reserve(records.size());
  // One IDR entry anywhere in the stream decides the key rule for all its entries, so the
  // distances have to wait until every record has been converted.
  bool idr = false;
  for (const IDXEntryRecord& r : records) {
    // The file holds no PTS, so it is left undefined; audio entries get type 0 whatever their text
    // says.
    entries.emplace_back(r.time, kUndefined, r.number, r.position, video ? IDXFrameTypeFromText(r.type) : 0);
    idr = idr || entries.back().m_nFrameType == IDX_FRAME_IDR;
  }
  if (video) AssignKeyDistances(entries, idr);

  SPL::StreamID key;
  // Flags of 0 leave the key at its default. Records written by Save do not take that path, since
  // kIDXFlagAlways is set in each of them.
  if (record.flags != 0)
    key.Set(record.program, uint8_t(record.streamId & 0xFF), uint8_t(record.subStreamId & 0xFF), record.pid, 1);
  SRStream* stream = m_pRoot ? m_pRoot->FindStream(key) : nullptr;
  // A stream unknown to the registry is logged and passed over with S_OK, so the rest of the file
  // still loads. Its entries have been read by now, which leaves the position at the next stream
  // record.
  if (!stream) {
    IDXF_FAILED(E_FAIL);
    return S_OK;
  }
  stream->LoadIndexEntries(entries);
  return S_OK;
}

}  // namespace DMX
