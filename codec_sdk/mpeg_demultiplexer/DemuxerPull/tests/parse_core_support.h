// The parse stage's test bench: a small filter standing in for the demultiplexer as the owner of
// the dispatcher and of the pins the detectors create (a registry, settings, a rate, the stream
// parser switch), and a dispatcher that records what it would hand to each pin.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "DataDispatcher.h"
#include "EConfig.h"
#include "SRRegistry.h"
#include "dshow/pins.h"

namespace parse_test {

constexpr int64_t kNone = 0x7FFFFFFFFFFFFFFFLL;

class TestOwner : public CBaseFilter, public DMX::DataDispatcherOwner {
 public:
  TestOwner() : CBaseFilter("parse owner", nullptr, &lock_, GUID_NULL), root_(nullptr) {}
  ~TestOwner() override {
    for (DMX::DemuxerPinOutput* p : pins) delete p;
  }
  int GetPinCount() override { return int(pins.size()); }
  CBasePin* GetPin(int n) override { return n >= 0 && n < int(pins.size()) ? pins[size_t(n)] : nullptr; }

  CBaseFilter* GetBaseFilter() override { return this; }
  CCritSec* GetFilterLock() override { return &lock_; }
  const EConfig* GetSettings() override { return &config; }
  DMX::SRRoot* GetSRRoot() override { return &root_; }
  DMX::NavManager* GetNavManager() override { return nullptr; }
  DMX::CSequentialAllocator* GetReadAllocator() override { return nullptr; }
  void AddPin(DMX::DemuxerPinOutput* pin, DMX::SRStream* stream) override {
    root_.AddStream(stream);
    pins.push_back(pin);
  }
  double GetRate() override { return rate; }
  void SetStreamType(_eStreamType t) override { type = t; }
  bool IsStreamParser() override { return streamParser; }

  std::vector<DMX::DemuxerPinOutput*> pins;
  EConfig config;
  double rate = 1.0;
  _eStreamType type = ST_UNKNOWN;
  bool streamParser = false;

 private:
  CCritSec lock_;
  DMX::SRRoot root_;
};

struct Delivery {
  DMX::DemuxerPinOutput* pin;
  int64_t position;
  std::vector<uint8_t> bytes;
  int64_t start;
  bool startValid;
  double magnitude;
};

class RecordingDispatcher : public DMX::DataDispatcher {
 public:
  explicit RecordingDispatcher(TestOwner* owner) : DataDispatcher(owner, &owner->config.ptsJumpThreshold) {}

  // The payload each pin received, concatenated.
  std::vector<uint8_t> Payload(DMX::DemuxerPinOutput* pin) const {
    std::vector<uint8_t> all;
    for (const Delivery& d : got)
      if (d.pin == pin) all.insert(all.end(), d.bytes.begin(), d.bytes.end());
    return all;
  }

  std::vector<Delivery> got;
  std::map<DMX::DemuxerPinOutput*, int> ended;

 protected:
  bool PinEnded(DMX::DemuxerPinOutput* pin) override { return ended.count(pin) != 0; }
  void EndPin(DMX::DemuxerPinOutput* pin) override { ++ended[pin]; }
  void HandToPin(DMX::DemuxerPinOutput* pin, int64_t position, const uint8_t* data, uint32_t length, int64_t start,
                 bool startValid, double magnitude) override {
    got.push_back({pin, position, std::vector<uint8_t>(data, data + length), start, startValid, magnitude});
  }
};

}  // namespace parse_test
