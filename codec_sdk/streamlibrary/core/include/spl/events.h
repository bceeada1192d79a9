// Parse events: a positioned slice of the input, and the form that also carries the header
// parsed there. Producers own their events and refill them; an event points into the
// caller's block and is valid only during the delivering call.
#pragma once

#include <cstdint>

namespace SPL {

class BaseEvent {
 public:
  BaseEvent() = default;
  BaseEvent(int64_t position, const uint8_t* data, uint32_t size, uint8_t flag)
      : position(position), data(data), size(size), flag(flag) {}
  virtual ~BaseEvent() = default;

  void Set(int64_t pos, const uint8_t* bytes, uint32_t count, uint8_t mark) {
    position = pos;
    data = bytes;
    size = count;
    flag = mark;
  }
  int64_t GetPosition() const { return position; }
  const uint8_t* GetData() const { return data; }
  uint32_t GetSize() const { return size; }
  uint8_t GetFlag() const { return flag; }
  // The header type of a `BaseEventParser`, null for a plain event (see `EventAs`).
  const void* GetHeaderKind() const { return headerKind; }

 protected:
  const void* headerKind = nullptr;

 private:
  int64_t position = 0;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  uint8_t flag = 0;
};

template <class Header>
class BaseEventParser : public BaseEvent {
 public:
  static constexpr char kKind = 0;  // its address tags the events of this header type
  BaseEventParser() { headerKind = &kKind; }
  using BaseEvent::Set;
  void Set(Header* hdr, int64_t pos, const uint8_t* bytes, uint32_t count, uint8_t mark) {
    header = hdr;
    BaseEvent::Set(pos, bytes, count, mark);
  }
  Header* header = nullptr;  // owned by the consumer that raised the event
};

// The event as the one of `Header`, null when it is another: what a dynamic cast to
// `BaseEventParser<Header>` gives (no class derives from one), by a compare of the type tag.
// Streams dispatch every event on its header type, and a chain of dynamic casts walked the
// type information (comparing type names) for each.
template <class Header>
BaseEventParser<Header>* EventAs(BaseEvent* e) {
  return e && e->GetHeaderKind() == &BaseEventParser<Header>::kKind ? static_cast<BaseEventParser<Header>*>(e) : nullptr;
}
template <class Header>
const BaseEventParser<Header>* EventAs(const BaseEvent* e) {
  return e && e->GetHeaderKind() == &BaseEventParser<Header>::kKind ? static_cast<const BaseEventParser<Header>*>(e)
                                                                      : nullptr;
}

}  // namespace SPL
