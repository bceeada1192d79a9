/*
 * Answers questions about segments from its own copy of a model's tracks, so later edits to the
 * timeline do not reach it. Counting and reading go through two shared helpers that log the slot,
 * check the arguments and then copy values out. A search by time stores its hits in the object,
 * and the reader for found segments works on that list until the next search. Snapshot does not
 * look at the tracks: it writes a plain grey bitmap of the asked size.
 */
#include <cstdio>
#include <vector>

#include "com/object.h"
#include "outside/recording.h"
#include "timeline_standin/model.h"
#include "win32/text.h"

namespace {

class StandinShowInfo : public ComObjectRoot, public IZDShowInfo {
 public:
  static constexpr const char* kName = "ZDShowInfo";
  BEGIN_INTERFACE_MAP(StandinShowInfo)
  INTERFACE_ENTRY(IID_IUnknown, IZDShowInfo)
  END_INTERFACE_MAP()
  StandinTimelineModel model;

  HRESULT GetVisualSegmentCount(LONG* count) override { return Count(3, model.visual, count); }
  HRESULT GetVisualSegment(LONG index, LONG* uid, float* tlStart, float* tlEnd, float* srcStart, float* srcEnd,
                           LONG reserved) override {
    return Read(4, model.visual, index, uid, tlStart, tlEnd, srcStart, srcEnd, reserved);
  }
  HRESULT GetAudioSegmentCount(LONG* count) override { return Count(5, model.audio, count); }
  HRESULT GetAudioSegment(LONG index, LONG* uid, float* tlStart, float* tlEnd, float* srcStart, float* srcEnd,
                          LONG reserved) override {
    return Read(6, model.audio, index, uid, tlStart, tlEnd, srcStart, srcEnd, reserved);
  }
  HRESULT FindVisualSegmentsAt(float seconds, LONG* count) override {
    HRESULT hr = outside_call(kName, 7, outside_arg(static_cast<double>(seconds)));
    if (FAILED(hr)) return hr;
    if (!count) return E_POINTER;
    // The hits are kept as copies for GetFoundVisualSegment, whose index counts within this list
    // and not within the track.
    found_.clear();
    // A segment includes its start but not its end: with 0 to 5 and 5 to 8, asking for 5 finds
    // only the second. In an overlap both are found.
    for (const StandinSegment& s : model.visual)
      if (s.tlStart <= seconds && seconds < s.tlEnd) found_.push_back(s);
    *count = static_cast<LONG>(found_.size());
    return S_OK;
  }
  HRESULT GetFoundVisualSegment(LONG index, float* unused, LONG* uid, float* tlStart, float* tlEnd, float* srcStart,
                                float* srcEnd, LONG reserved) override {
    if (unused) *unused = 0;
    return Read(8, found_, index, uid, tlStart, tlEnd, srcStart, srcEnd, reserved);
  }
  HRESULT Reserved9() override { return outside_call(kName, 9, ""), E_NOTIMPL; }
  HRESULT Reserved10() override { return outside_call(kName, 10, ""), E_NOTIMPL; }
  HRESULT Snapshot(double seconds, BSTR file, LONG width, LONG height, LONG reserved) override {
    HRESULT hr = outside_call(kName, 11, outside_args(seconds, file, width, height, reserved));
    if (FAILED(hr)) return hr;
    if (!file || width <= 0 || height <= 0 || width > 4096 || height > 4096) return E_INVALIDARG;
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15, and (15 + 3) & ~3 gives
    // 16. At the 4096 limit the pixels take 50,331,648 bytes, which fits in 32 bits.
    const uint32_t row = (static_cast<uint32_t>(width) * 3 + 3) & ~3u, pixels = row * static_cast<uint32_t>(height);
    // The 54 bytes are the 14-byte file header and the 40-byte info header. Filling everything
    // with 0x80 gives the grey, and the header is then written over it.
    std::vector<uint8_t> bmp(54 + pixels, 0x80);
    // Stores the lowest byte first, as BMP requires: 54 in four bytes becomes 54, 0, 0, 0.
    auto put = [&](size_t at, uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) bmp[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    bmp[0] = 'B', bmp[1] = 'M';
    put(2, static_cast<uint32_t>(bmp.size()), 4), put(6, 0, 4), put(10, 54, 4), put(14, 40, 4);
    put(18, static_cast<uint32_t>(width), 4), put(22, static_cast<uint32_t>(height), 4), put(26, 1, 2), put(28, 24, 2);
    // The rest of the header still holds the grey fill and must be zeroed; the pixel size at 34
    // lies in this range, so it is written afterwards.
    for (size_t at = 30; at < 54; ++at) bmp[at] = 0;
    put(34, pixels, 4);
    FILE* f = std::fopen(platform_utf16_to_utf8(std::u16string(file, SysStringLen(file))).c_str(), "wb");
    if (!f) return E_FAIL;
    const bool ok = std::fwrite(bmp.data(), 1, bmp.size(), f) == bmp.size();
    // fclose comes first in the expression so that the file is closed even after a short write,
    // and data lost on closing also counts as a failure.
    return std::fclose(f) == 0 && ok ? S_OK : E_FAIL;
  }

 private:
  static HRESULT Count(int slot, const std::vector<StandinSegment>& track, LONG* count) {
    HRESULT hr = outside_call(kName, slot, "");
    if (FAILED(hr)) return hr;
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(track.size());
    return S_OK;
  }
  static HRESULT Read(int slot, const std::vector<StandinSegment>& track, LONG index, LONG* uid, float* tlStart,
                      float* tlEnd, float* srcStart, float* srcEnd, LONG reserved) {
    HRESULT hr = outside_call(kName, slot, outside_args(index, reserved));
    if (FAILED(hr)) return hr;
    // The pointers and the index are checked before anything is written, so a failed read leaves
    // the caller's values alone.
    if (!uid || !tlStart || !tlEnd || !srcStart || !srcEnd) return E_POINTER;
    if (index < 0 || index >= static_cast<LONG>(track.size())) return E_INVALIDARG;
    const StandinSegment& s = track[static_cast<size_t>(index)];
    *uid = s.uid, *tlStart = s.tlStart, *tlEnd = s.tlEnd, *srcStart = s.srcStart, *srcEnd = s.srcEnd;
    return S_OK;
  }
  std::vector<StandinSegment> found_;
};

}  // namespace

IZDShowInfo* StandinCreateShowInfo(const StandinTimelineModel& model) {
  IZDShowInfo* info = nullptr;
  // The interface map ties IID_IUnknown to the IZDShowInfo base, so the pointer that comes back
  // can be used as IZDShowInfo and cast down to the class below.
  if (FAILED(ComCreateInstance<StandinShowInfo>(nullptr, IID_IUnknown, reinterpret_cast<void**>(&info)))) return nullptr;
  static_cast<StandinShowInfo*>(info)->model = model;
  return info;
}
