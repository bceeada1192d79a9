// A stand-in input pin for the scanner tests: its memory holds the stream as it is fed
// (samples appended with or without a start time), its queues are the pin's, and the units a
// scanner hands on are collected in order whatever the output kind.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "PacketQueue.h"
#include "ScannerBase.h"

namespace m2mux_test {

using m2mux::CPacketQueue;
using m2mux::PacketEntry;

class StandInPin : public m2mux::IScannerOwner {
 public:
  explicit StandInPin(bool video, size_t capacity = 1 << 24) : video(video), frameDuration(video ? 400000 : 240000) {
    memory.resize(capacity);
  }

  uint8_t* HeldStart() override { return memory.data() + released; }
  uint8_t* HeldEnd() override { return memory.data() + filled; }
  CPacketQueue& TimingQueue() override { return times; }
  CPacketQueue& PacketQueue() override { return packets; }
  int PacketiseUnit(const PacketEntry& unit) override {
    Record(unit);
    return 0;
  }
  int32_t SetFrameDuration(int64_t d) override {
    frameDuration = (d >= 1 && d <= 10000000) ? d : (video ? 400000 : 240000);
    return 0;
  }
  int StreamInfoComplete(int64_t) override {
    ++infoCompleted;
    return 0;
  }
  int64_t FrameDuration() const override { return frameDuration; }
  int32_t InitialShiftMs() const override { return shiftMs; }
  int32_t CorrectEBSize() const override { return configuredEB; }
  int32_t AnnouncedBitrate() const override { return announced; }
  void SetAnnouncedBitrate(int32_t v) override { announced = v; }
  void SetRealBitrate(int32_t v) override { realBitrate = v; }
  void SetLeakValue(double v) override { leak = v; }
  void SetEBSize(int32_t v) override { ebSize = v; }
  int64_t BytesReceived() const override { return int64_t(filled); }
  void AddESDescriptor(const uint8_t* bytes, int32_t length) override { esDescriptors.emplace_back(bytes, bytes + length); }
  void SetMediaTypeBlock(void* block) override { mediaType.reset(static_cast<uint8_t*>(block)); }
  int64_t BufferingTicks() const override { return bufferingTicks; }
  int32_t LpcmChunk() const override { return chunk; }
  int32_t WaveChannels() const override { return channels; }
  int32_t WaveBitsPerSample() const override { return bits; }
  int32_t WaveSamplingRate() const override { return rate; }
  bool IsVideo() const override { return video; }
  bool EndOfStream() const override { return ended; }
  bool Flushing() const override { return flushing; }
  int64_t BaseTime() const override { return baseTime; }
  int TimingMode() const override { return timingMode; }
  int OutputKind() const override { return outputKind; }

  // One sample: its bytes into the memory, its start time into the timing queue.
  void Feed(const uint8_t* data, size_t n, bool timed = false, int64_t time = 0) {
    PacketEntry e{};
    e.data = HeldEnd();
    e.hasPTS = timed ? 1 : 0;
    e.pts = time;
    times.Push(e);
    std::memcpy(memory.data() + filled, data, n);
    filled += n;
  }
  // Runs the scanner over what is new, moving the packet queue's entries into `units`.
  void Scan(m2mux::CScannerBase& s) {
    for (int guard = 0; guard < 1000; ++guard) {
      uint8_t* before = scanPos;
      const bool wasFlushed = s.Flushed();
      s.Scan(&scanPos, uint32_t(HeldEnd() - scanPos));
      Drain();
      if (scanPos == before && s.Flushed() == wasFlushed) break;
    }
  }
  void End(m2mux::CScannerBase& s) {
    ended = true;
    Scan(s);
  }
  void Drain() {
    PacketEntry e;
    while (packets.PeekHead(e) == 0) {
      Record(e);
      packets.PopHead();
    }
  }
  void Record(const PacketEntry& e) {
    units.push_back(e);
    streamOffsets.push_back(base + size_t(e.data - memory.data()));
  }
  // The bytes of every unit handed on are sent: the memory drops them and moves the rest to
  // its start (the scanner told by Shift).
  void Compact(m2mux::CScannerBase& s) {
    if (units.empty()) return;
    const size_t sentEnd = streamOffsets.back() + size_t(units.back().size) - base;
    if (sentEnd == 0 || sentEnd > filled) return;
    std::memmove(memory.data(), memory.data() + sentEnd, filled - sentEnd);
    filled -= sentEnd;
    base += sentEnd;
    scanPos -= sentEnd;
    times.Shift(uint32_t(sentEnd));
    s.Shift(uint32_t(sentEnd));
  }
  // The memory moves to a new block (the scanner told by Rebase); the old one is freed.
  void Grow(m2mux::CScannerBase& s) {
    std::vector<uint8_t> bigger(memory.size() + 4096);
    std::memcpy(bigger.data(), memory.data(), filled);
    const uint8_t* oldBase = memory.data();
    scanPos = bigger.data() + (scanPos - memory.data());
    times.Rebase(oldBase, bigger.data());
    s.Rebase(oldBase, bigger.data());
    memory.swap(bigger);
  }
  size_t Offset(const PacketEntry& e) const { return size_t(e.data - memory.data()); }

  bool video;
  std::vector<uint8_t> memory;
  size_t released = 0, filled = 0;
  uint8_t* scanPos = nullptr;
  CPacketQueue times{10000};
  CPacketQueue packets{20000};
  std::vector<PacketEntry> units;
  std::vector<size_t> streamOffsets;  // each unit's offset in the whole stream
  size_t base = 0;                    // stream offset of the memory's first byte
  int64_t frameDuration;
  int64_t bufferingTicks = 6750000;
  int32_t chunk = 2000, channels = 2, bits = 16, rate = 48000;
  int32_t shiftMs = 0, configuredEB = 0, announced = 0, realBitrate = 0, ebSize = 0;
  double leak = 0;
  int infoCompleted = 0;
  std::vector<std::vector<uint8_t>> esDescriptors;
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> mediaType;
  bool ended = false;
  bool flushing = false;
  int64_t baseTime = 0;
  int timingMode = 0;
  int outputKind = 1;

  void Start() { scanPos = HeldStart(); }
};

}  // namespace m2mux_test
