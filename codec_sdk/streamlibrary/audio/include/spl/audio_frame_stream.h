// The shape shared by the audio frame chains (MPEG audio, AC-3, ADTS): a consumer that
// parses one header at a sync and returns its event, and a stream that records each frame
// header as its state, notifies its subscribers and takes the whole frame, so the next sync
// search starts right after it.
#pragma once

#include <cstdint>

#include "spl/parser_base.h"
#include "spl/relations.h"

namespace SPL {

// Header must offer Parse(data, size) -> bool and GetFrameLength().
template <class Header>
class AudioParserConsumer : public BaseParserConsumer {
 public:
  BaseEvent* ParseAtSync(int64_t position, const uint8_t* data, uint32_t size) override {
    if (!header.Parse(data, size)) return nullptr;
    event.Set(&header, position, data, size, 0);
    return &event;
  }
  Header& GetHeader() { return header; }

 private:
  Header header;
  BaseEventParser<Header> event;
};

template <class Header, class E>
class AudioFrameStream : public BaseStream, public BaseEventConsumer, public StreamState<E> {
 public:
  AudioFrameStream() = default;
  explicit AudioFrameStream(const StreamID& id) : BaseStream(id, nullptr) {}

  // The frame header handler: state 0 with the event, subscribers told, the frame taken.
  // (A derived stream may call it with an event of its own; the frame length is taken only
  // from an event that carries this format's header.)
  virtual bool OnFrameHdr(BaseEvent* event, ConsumeResult* result) {
    this->Signal(E{}, event);
    auto* framed = SPL::EventAs<Header>(event);
    if (framed && framed->header) result->consumed = int32_t(framed->header->GetFrameLength());
    return true;
  }

  bool OnEvent(BaseEvent* event, ConsumeResult* result) override {
    if (!SPL::EventAs<Header>(event)) return false;
    return OnFrameHdr(event, result);
  }
  bool AddData(int64_t, const uint8_t*, uint32_t, ConsumeResult*, uint8_t) override { return true; }
  int Reset() override { return 0; }
};

}  // namespace SPL
