// Per-stream index builders and their entries: one entry per picture of a video stream or per
// frame of an audio stream (time, PTS, frame number, byte position, frame type, key distance),
// filled by a whole-input parse or by loading the index file, and read through IDXIndexStream.
// NavIDXIndexStream reads one stream's index for a seek. No locks: builds and loads are
// serialised by the filter.
#pragma once

#include <cstdint>
#include <vector>

#include "NavGop.h"
#include "NavParser.h"

namespace DMX {

class IDXStreamBase;

// Frame types of index entries.
enum IDXFrameType : int32_t { IDX_FRAME_NONE = 0, IDX_FRAME_I = 1, IDX_FRAME_P = 2, IDX_FRAME_B = 3, IDX_FRAME_IDR = 4 };

class IDXIndexEntry {
 public:
  virtual ~IDXIndexEntry() = default;
  virtual uint32_t GetFrameNumber() const = 0;
  virtual int64_t GetTime() const = 0;
  virtual uint64_t GetPosition() const = 0;
  virtual int32_t GetKeyDistance() const = 0;
};

class UnitEntry : public IDXIndexEntry {
 public:
  UnitEntry() = default;
  UnitEntry(int64_t rtTime, int64_t rtPTS, uint32_t number, uint64_t position)
      : m_rtTime(rtTime), m_rtPTS(rtPTS), m_ulNumber(number), m_ullPosition(position) {}
  UnitEntry(int64_t rtTime, int64_t rtPTS, uint32_t number, uint64_t position, int32_t type)
      : m_rtTime(rtTime), m_rtPTS(rtPTS), m_ulNumber(number), m_ullPosition(position), m_nFrameType(type) {}

  uint32_t GetFrameNumber() const override { return m_ulNumber; }
  int64_t GetTime() const override { return m_rtTime; }
  uint64_t GetPosition() const override { return m_ullPosition; }
  int32_t GetKeyDistance() const override { return m_nKeyDistance; }

  int64_t m_rtTime = kUndefined;
  int64_t m_rtPTS = kUndefined;
  uint32_t m_ulNumber = 0;
  uint64_t m_ullPosition = ~0ULL;
  int32_t m_nFrameType = IDX_FRAME_NONE;
  int32_t m_nKeyDistance = 0;
  IDXStreamBase* m_pOwner = nullptr;  // set by the alignment step only
};

// Key distances of video entries read without their groups: the I-frame rule (a B entry goes
// back to the key before the last one, every other entry to the last key) or, for H.264 with
// IDR entries, the IDR rule (keys at IDR and I entries, where decoding starts in open groups
// too; an entry shown before the last key, a leading picture of an open group, goes back to the
// key before it, every other entry to the last key). Entries from `from` on, the first a key.
void AssignKeyDistances(std::vector<UnitEntry>& entries, bool idrRule, size_t from = 0);

class IDXIndexStream {
 public:
  virtual ~IDXIndexStream() = default;
  virtual HRESULT QueryReserved() { return E_NOTIMPL; }
  virtual int32_t GetCount() const = 0;
  // Null when the index is negative or not below the count.
  virtual const IDXIndexEntry* GetEntry(int32_t index) const = 0;
  virtual uint32_t GetProgramNumber() const = 0;
  virtual uint8_t GetStreamId() const = 0;
  virtual uint8_t GetSubStreamId() const = 0;
  virtual uint32_t GetPID() const = 0;
};

class IDXStreamBase : public NavParserNotify, public IDXIndexStream {
 public:
  explicit IDXStreamBase(const SPL::StreamID& id) : NavParserNotify(id) {}

  static IDXIndexStream* AsIndexStream(IDXStreamBase* b) { return b; }

  void Reset() override;
  virtual void Flush() {}
  virtual void SetEntries(const std::vector<UnitEntry>& entries) { m_Entries = entries; }
  virtual void ClearEntries() { m_Entries.clear(); }

  int32_t GetCount() const override { return static_cast<int32_t>(m_Entries.size()); }
  const IDXIndexEntry* GetEntry(int32_t index) const override {
    return index >= 0 && index < GetCount() ? &m_Entries[static_cast<size_t>(index)] : nullptr;
  }
  uint32_t GetProgramNumber() const override { return m_StreamID.programNumber; }
  uint8_t GetStreamId() const override { return m_StreamID.streamId; }
  uint8_t GetSubStreamId() const override { return m_StreamID.subStreamId; }
  uint32_t GetPID() const override { return m_StreamID.pid; }

  std::vector<UnitEntry>& Entries() { return m_Entries; }
  const std::vector<UnitEntry>& Entries() const { return m_Entries; }

  int64_t m_rtTimeOffset = 0;  // written by the alignment step, kept across builds
  int64_t m_rtRunningTime = 0;
  uint64_t m_ullRunningCount = 0;
  int64_t m_llStartPos = kUndefined;

 protected:
  // The start position rule of stream-level headers.
  void MarkStart(int64_t pkt) {
    if (m_llStartPos == kUndefined) m_llStartPos = pkt;
  }
  // The start position when one is pending (then forgotten), else the packet position.
  int64_t TakeStart(int64_t pkt) {
    const int64_t p = m_llStartPos != kUndefined ? m_llStartPos : pkt;
    m_llStartPos = kUndefined;
    return p;
  }

  std::vector<UnitEntry> m_Entries;
};

// Audio and PES streams: one entry per MPEG audio, AC-3 or AAC frame, times counted from 0.
class IDXStreamAudio : public IDXStreamBase {
 public:
  using IDXStreamBase::IDXStreamBase;
  void OnAESHdr(int64_t, int64_t pkt, const SPL_AES::AESHdr* h, int64_t pts) override { AddFrame(pkt, h->frameDuration, pts); }
  void OnAC3Hdr(int64_t, int64_t pkt, const SPL_AC3::AC3Hdr* h, int64_t pts) override { AddFrame(pkt, h->frameDuration, pts); }
  void OnAACHdr(int64_t, int64_t pkt, const SPL_AAC::AACHdr* h, int64_t pts) override { AddFrame(pkt, h->frameDuration, pts); }

 private:
  void AddFrame(int64_t pkt, int64_t duration, int64_t pts);
};

// One stream's index as a seek reads it: the entry count, the time bounds from the first 102
// and the last 100 entries, the searches by time and by frame number, and the group of an entry.
class NavIDXIndexStream {
 public:
  static constexpr int32_t kWindow = 100;

  explicit NavIDXIndexStream(const IDXIndexStream* stream);
  virtual ~NavIDXIndexStream() = default;

  bool IsValid() const { return m_pStream && m_nCount > 0; }
  int64_t GetSpan() const;
  const IDXIndexEntry* GetEntry(int32_t index) const { return m_pStream ? m_pStream->GetEntry(index) : nullptr; }
  HRESULT FillGop(int32_t index, GOPBase* gop) const;
  // The entry at or before rt (the one shown last beyond the end), or -1.
  int32_t FindIndexByTime(int64_t rt) const;
  // The entry at or before number n (the window's last entry at or above its greatest
  // number), or -1.
  int32_t FindIndexByFrame(uint32_t n) const;

  int32_t m_nCount = 0;
  int64_t m_rtMin = kUndefined;
  int64_t m_rtMax = kUndefined;
  const IDXIndexStream* m_pStream;

 private:
  template <class Key>
  static int32_t WalkAtOrBefore(const std::map<Key, int32_t>& m, Key key, int32_t atEnd);
};

}  // namespace DMX
