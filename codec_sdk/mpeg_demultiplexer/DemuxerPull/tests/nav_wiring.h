// Test wiring of the navigation parser, standing in for the data parser that comes later: the
// container processor straight from the stream parser library with the parser as its hook,
// streams detected over the file's bytes (the way the filter detects them before navigating),
// and an InputStreamReader on the graph's async source.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "NavParser.h"
#include "file_source.h"
#include "spl/containers.h"
#include "spl/ts_streams.h"
#include "spl_test/feed.h"

namespace navtest {

enum class Kind { PS, SS, TS188, TS192, VES, H264, AES, AC3, M4V, H263 };

inline bool IsElementary(Kind k) {
  return k == Kind::VES || k == Kind::H264 || k == Kind::AES || k == Kind::AC3 || k == Kind::M4V || k == Kind::H263;
}

// Subscribes the parser to the program stream of every PID stream the transport stream adds.
struct PidHook : SPL::BaseNotify {
  SPL_TS::TSTransportStream* ts = nullptr;
  SPL::BaseNotify* parser = nullptr;
  void Notify(SPL::StreamStateHelper*) override {
    if (ts->GetState() == SPL_TS::TS_PID_STREAM_ADDED)
      if (auto* p = dynamic_cast<SPL_TS::TSStreamPID*>(ts->GetLastAddedStream())) p->GetProgramStream().Subscribe(parser);
  }
};

// A container processor over the file's bytes with `parser` as its hook: streams detected the
// way the filter detects them before navigating, the processor then reset to byte 0. `hook`
// must outlive the processor.
inline SPL::ParserProcessorBase* MakeProcessor(Kind kind, const std::vector<uint8_t>& bytes, SPL::BaseNotify* parser,
                                              PidHook* hook) {
  auto detect = [&](auto* p) {
    p->GetStream().Subscribe(parser);
    spl_test::FeedLikeDataParser(*p, bytes.data(), bytes.size());
    p->GetStream().FinishDetection();
    p->Reset();
    return p;
  };
  auto elementary = [&](auto* p) {
    p->GetStream().Subscribe(parser);
    return p;
  };
  SPL::ParserProcessorBase* proc = nullptr;
  switch (kind) {
    case Kind::PS: proc = detect(new SPL_PS::PSProgramStreamProcessor); break;
    case Kind::SS: proc = detect(new SPL_SS::SSSystemStreamProcessor); break;
    case Kind::TS188:
    case Kind::TS192: {
      auto* t = new SPL_TS::TSTransportStreamProcessor;
      SPL_TS::SetPacketSize(*t, kind == Kind::TS188 ? 188 : 192);
      hook->ts = &t->GetStream();
      hook->parser = parser;
      t->GetStream().Subscribe(hook);
      t->GetStream().Subscribe(parser);
      spl_test::FeedLikeDataParser(*t, bytes.data(), bytes.size());
      t->GetStream().FinishDetection();
      t->Reset();
      proc = t;
      break;
    }
    case Kind::VES: proc = elementary(new SPL_VES::VESParserProcessor); break;
    case Kind::H264: proc = elementary(new SPL_H264::H264ParserProcessor); break;
    case Kind::M4V: proc = elementary(new SPL_MPEG4::MPEG4ParserProcessor); break;
    case Kind::H263: proc = elementary(new SPL_H263::H263ParserProcessor); break;
    case Kind::AES:
      proc = elementary(new SPL::ParserProcessor<SPL_AES::AESParser, SPL::AudioParserConsumer<SPL_AES::AESHdr>,
                                                 SPL_AES::AESStream>);
      break;
    case Kind::AC3:
      proc = elementary(new SPL::ParserProcessor<SPL_AC3::AC3Parser, SPL::AudioParserConsumer<SPL_AC3::AC3Hdr>,
                                                 SPL_AC3::AC3Stream>);
      break;
  }
  return proc;
}

class Wiring {
 public:
  Wiring(const std::string& path, const std::vector<uint8_t>& bytes, Kind kind)
      : Wiring(std::make_unique<mpgdmx_test::Source>(path), nullptr, bytes, kind) {}
  // Over a reader of the caller's (which outlives the wiring).
  Wiring(IAsyncReader* upstream, const std::vector<uint8_t>& bytes, Kind kind)
      : Wiring(nullptr, upstream, bytes, kind) {}

 private:
  Wiring(std::unique_ptr<mpgdmx_test::Source> src, IAsyncReader* upstream, const std::vector<uint8_t>& bytes, Kind kind)
      : source(std::move(src)), reader(source ? source->reader : upstream), kind(kind) {
    parser.Init(reader, MakeProcessor(kind, bytes, &parser, &hook));
  }

 public:
  // Stream identities the container found (one zero identity for an elementary stream).
  std::vector<SPL::StreamID> Streams() {
    std::vector<SPL::StreamID> ids;
    auto collect = [&](auto& container) {
      for (auto& [id, s] : container.GetStreams()) ids.push_back(id);
    };
    if (auto* p = dynamic_cast<SPL_PS::PSProgramStreamProcessor*>(parser.GetProcessor())) collect(p->GetStream());
    if (auto* p = dynamic_cast<SPL_SS::SSSystemStreamProcessor*>(parser.GetProcessor())) collect(p->GetStream());
    if (auto* p = dynamic_cast<SPL_TS::TSTransportStreamProcessor*>(parser.GetProcessor())) {
      for (uint32_t pid = 0; pid < 0x2000; ++pid)
        if (auto* s = dynamic_cast<SPL_TS::TSStreamPID*>(p->GetStream().FindPIDStream(uint16_t(pid))))
          collect(s->GetProgramStream());
    }
    if (IsElementary(kind)) ids.push_back(SPL::StreamID());
    return ids;
  }

  // Parses from `start` until the input ends; returns the number of parse calls.
  int ParseAll(int64_t start = 0) {
    parser.SetActive(true);
    parser.SetPosition(start);
    int calls = 0;
    while (parser.ParseNext() == S_OK) ++calls;
    return calls;
  }

  PidHook hook;  // outlives the processor the parser owns
  std::unique_ptr<mpgdmx_test::Source> source;
  DMX::InputStreamReader reader;
  DMX::NavParser parser;
  Kind kind;

};

}  // namespace navtest
