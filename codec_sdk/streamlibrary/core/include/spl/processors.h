// Parser processors: the engines that turn blocks of bytes into events. A processor owns
// one sync parser, one parser consumer and one stream of the same format; it finds each
// element, has the consumer parse it, hands the event to the stream and skips what the
// stream says it took. The plain form parses the caller's block where it lies and says how
// much of it was used; the in-place form copies the blocks into its own 1 MB buffer, so
// elements may straddle blocks, and keeps the unparsed tail itself.
#pragma once

#include <cstdint>
#include <type_traits>

#include "spl/buffers.h"
#include "spl/parser_base.h"
#include "spl/relations.h"

namespace SPL {

class ParserProcessorBase {
 public:
  ParserProcessorBase() = default;
  virtual ~ParserProcessorBase() = default;
  ParserProcessorBase(const ParserProcessorBase&) = delete;
  ParserProcessorBase& operator=(const ParserProcessorBase&) = delete;

  // One block: its input position, its bytes, `firstEventFlag` (mark the first event of the
  // block) and `packetStart` (a carrier's new packet). Always true.
  virtual bool Process(int64_t position, const uint8_t* data, uint32_t size, uint8_t firstEventFlag,
                       uint8_t packetStart) = 0;
  virtual int Reset() = 0;
  // The data has ended: the stream is told (its EndOfData, or a container's notify-all).
  virtual void End() = 0;
  virtual uint32_t GetConsumed() = 0;
  virtual uint32_t GetLeftover() = 0;
  // The last block of the data, processed as `Process` does, and then also its tail that is
  // shorter than the parser's minimum: positions there are tested as well, and only elements
  // whose bytes are whole parse. `End` follows.
  virtual bool ProcessLast(int64_t position, const uint8_t* data, uint32_t size, uint8_t firstEventFlag,
                           uint8_t packetStart) = 0;
};

namespace detail {
template <class S>
void NotifyEnd(S& stream) {
  if constexpr (std::is_base_of_v<BaseStream, S>)
    stream.EndOfData();
  else
    stream.NotifyAllStreams();
}
}  // namespace detail

template <class Parser, class Consumer, class Stream>
class ParserProcessor : public ParserProcessorBase {
 public:
  ParserProcessor() = default;
  // The embedded stream lets go of the streams created below it (heap ones are deleted).
  ~ParserProcessor() override { stream.Release(); }

  bool Process(int64_t position, const uint8_t* data, uint32_t size, uint8_t firstEventFlag,
               uint8_t packetStart) override {
    return Scan(position, data, size, firstEventFlag);
  }

  bool ProcessLast(int64_t position, const uint8_t* data, uint32_t size, uint8_t firstEventFlag,
                   uint8_t packetStart) override {
    parser.SetEndOfData(true);
    Scan(position, data, size, firstEventFlag);
    parser.SetEndOfData(false);
    return true;
  }

  int Reset() override {
    consumed = leftover = 0;
    parser.Reset();
    consumer.Reset();
    const int r = stream.Reset();
    record = ConsumeResult{};
    return r;
  }
  void End() override { detail::NotifyEnd(stream); }
  uint32_t GetConsumed() override { return consumed; }
  uint32_t GetLeftover() override { return leftover; }

  virtual void ResetParsers() {
    consumed = leftover = 0;
    parser.Reset();
    consumer.Reset();
    record = ConsumeResult{};
  }
  // A new plain processor of the same three types; the caller owns it.
  virtual ParserProcessorBase* Create() { return new ParserProcessor<Parser, Consumer, Stream>(); }

  Stream& GetStream() { return stream; }
  Parser& GetParser() { return parser; }
  Consumer& GetConsumer() { return consumer; }

 protected:
  bool Scan(int64_t P, const uint8_t* D, uint32_t N, uint8_t flag) {
    ConsumeResult& r = record;
    // A unit that continues from the previous block takes its bytes first.
    if (r.remaining != 0 && r.continuation) r.continuation->AddData(P, D, N, &r, flag);
    const int64_t c = r.consumed > 0 ? r.consumed : 0;
    if (c >= int64_t(N)) {
      leftover = uint32_t(c - N);
      consumed = N;
      r.consumed = 0;
      return true;
    }
    if (r.continuation && r.remaining > N - uint32_t(c)) {
      leftover = 0;
      consumed = uint32_t(c);
      r.consumed = 0;
      return true;
    }
    const uint8_t* d = D + c;
    const uint32_t n = N - uint32_t(c);
    consumed = uint32_t(c);
    leftover = 0;
    parser.SetData(d, n);
    bool noEvent = true;
    for (const uint8_t* q = parser.FindNext(); q; q = parser.FindNext()) {
      consumed = uint32_t(q - D);
      r.consumed = 0;
      BaseEvent* e = consumer.ParseAtSync(P + consumed, q, parser.GetSizeFromSync());
      if (!e) continue;
      noEvent = false;
      if (flag) {
        e->Set(e->GetPosition(), e->GetData(), e->GetSize(), 1);
        flag = 0;
      }
      stream.OnEvent(e, &r);
      const uint32_t claimed = r.consumed > 0 ? uint32_t(r.consumed) : 0;
      if (claimed == 0) continue;
      const uint32_t taken = claimed < n ? claimed : n;
      r.consumed = int32_t(taken);
      const uint32_t fromSync = parser.GetSizeFromSync();
      // Measured on the claim itself: an element at the block start that claims more than
      // the block holds runs past it too.
      if (claimed > fromSync) {
        // The element runs past the block. Without a continuation to take the rest, the
        // caller skips it as leftover, so its payload is never scanned as headers.
        consumed = N;
        leftover = (r.continuation && r.remaining) ? 0 : claimed - fromSync;
        parser.Skip(fromSync);
      } else {
        parser.Skip(taken);
        consumed += taken;
      }
    }
    if (noEvent) {
      stream.OnUnparsed(P, d, parser.GetOffset());
      consumed = uint32_t(c) + parser.GetOffset();
    }
    r.consumed = 0;
    return true;
  }

  Parser parser;
  Consumer consumer;
  Stream stream;
  uint32_t consumed = 0;
  uint32_t leftover = 0;
  ConsumeResult record;
};

template <class Parser, class Consumer, class Stream>
class ParserProcessorInPlace : public ParserProcessor<Parser, Consumer, Stream> {
  using Plain = ParserProcessor<Parser, Consumer, Stream>;

 public:
  static constexpr uint32_t kBufferSize = 0x100000;
  // The buffer's first size: it grows, up to kBufferSize, only as far as the bytes it must hold
  // need, so a stream that ends and starts again (every point of an analysis) or sees little
  // data does not take and clear a whole megabyte each time.
  static constexpr uint32_t kFirstBufferSize = 0x10000;

  ParserProcessorInPlace() : buffer(0) {}

  bool Process(int64_t position, const uint8_t* data, uint32_t size, uint8_t firstEventFlag,
               uint8_t packetStart) override {
    Feed(position, data, size);
    return true;
  }

  bool ProcessLast(int64_t position, const uint8_t* data, uint32_t size, uint8_t firstEventFlag,
                   uint8_t packetStart) override {
    Feed(position, data, size);
    ScanTail();
    return true;
  }

  int Reset() override {
    skipCarry = 0;
    buffer.Clear();
    return Plain::Reset();
  }

  // The buffered tail is scanned first (the data has ended, so it is all there is); then
  // the block list goes, and the stream is told. A buffer of the first size stays for the
  // next start (every point of an analysis starts again); a grown one is given back.
  void End() override {
    ScanTail();
    if (buffer.GetCapacity() > kFirstBufferSize) buffer.FreeAll();
    else buffer.Clear();
    Plain::End();
  }

  uint32_t GetSkipCarry() const { return skipCarry; }
  const BufferBlocked& GetBuffer() const { return buffer; }

 protected:
  // Appends the block after the pending skip; a block larger than the free buffer goes in
  // slices, each scanned before the next is appended.
  void Feed(int64_t P, const uint8_t* D, uint32_t N) {
    if (buffer.GetCapacity() == 0 && !buffer.Allocate(kFirstBufferSize)) return;
    while (N > 0) {
      if (skipCarry >= N) {
        skipCarry -= N;
        return;
      }
      P += skipCarry;
      D += skipCarry;
      N -= skipCarry;
      skipCarry = 0;
      const uint32_t room = kBufferSize - buffer.GetReadSize();
      const uint32_t slice = N < room ? N : room;
      if (!Reserve(buffer.GetReadSize() + slice)) return;
      buffer.Append(P, D, slice);
      P += slice;
      D += slice;
      N -= slice;
      ScanBuffer();
    }
  }

  // Room for `need` bytes (at most kBufferSize): the capacity doubles as far as needed, keeping
  // the unread bytes and their blocks; false when no memory was to be had.
  bool Reserve(uint32_t need) {
    uint32_t capacity = buffer.GetCapacity();
    if (need <= capacity) return true;
    while (capacity < need) capacity = capacity ? capacity * 2 : kFirstBufferSize;
    return buffer.Grow(capacity < kBufferSize ? capacity : kBufferSize);
  }

  void ScanBuffer() {
    Parser& parser = this->parser;
    parser.SetData(buffer.GetReadPtr(), buffer.GetReadSize());
    this->consumed = 0;
    for (const uint8_t* q = parser.FindNext(); q; q = parser.FindNext()) {
      const uint32_t at = uint32_t(q - buffer.GetReadPtr());
      this->consumed = at;
      BaseEvent* e = this->consumer.ParseAtSync(buffer.PositionOf(int32_t(at)), q, parser.GetSizeFromSync());
      if (!e) continue;
      this->stream.OnEvent(e, &this->record);
      const uint32_t taken = this->record.consumed > 0 ? uint32_t(this->record.consumed) : 0;
      this->record.consumed = 0;
      if (taken == 0) continue;
      const uint32_t fromSync = parser.GetSizeFromSync();
      if (taken > fromSync) {
        skipCarry = taken - fromSync;
        buffer.Clear();
        parser.Skip(fromSync);
        return;
      }
      parser.Skip(taken);
      this->consumed += taken;
    }
    buffer.Consume(int32_t(parser.GetOffset()));
  }

  void ScanTail() {
    if (buffer.GetCapacity() == 0 || buffer.GetReadSize() == 0) return;
    this->parser.SetEndOfData(true);
    ScanBuffer();
    this->parser.SetEndOfData(false);
  }

  BufferBlocked buffer;
  uint32_t skipCarry = 0;
};

}  // namespace SPL
