// Streams as nodes of a parent/child graph, the interface through which processors and
// carriers push events and payload into a stream, and the observable state of a stream
// with its subscribers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "spl/events.h"
#include "spl/stream_id.h"

// Allocates a block for a relation object and files its address in the process-wide
// registry, so the object's constructor knows it lives on the heap. Null (and nothing filed)
// when memory runs out.
void* dmx_alloc_tracked(size_t size) noexcept;

namespace SPL {

// Graph node. Objects made with `new` go through `dmx_alloc_tracked` and are deleted by
// their `Release`; embedded ones (members, locals) are only detached by it. `new` gives
// null when memory runs out.
class BaseRelation {
 public:
  BaseRelation();
  virtual ~BaseRelation() = default;
  BaseRelation(const BaseRelation&) = delete;
  BaseRelation& operator=(const BaseRelation&) = delete;

  static void* operator new(size_t size) noexcept { return dmx_alloc_tracked(size); }
  static void operator delete(void* block) noexcept;
  // Construction in storage of the caller's: an embedded object, never deleted by Release.
  static void* operator new(size_t, void* storage) noexcept { return storage; }
  static void operator delete(void*, void*) noexcept {}

  // Releases every child (last first), leaves every parent, and deletes a heap object.
  virtual void Release();
  virtual void RemoveChild(BaseRelation* child);
  virtual void AddChild(BaseRelation* child);
  virtual void AddParent(BaseRelation* parent);

  bool IsAutoDelete() const { return autoDelete != 0; }
  const std::vector<BaseRelation*>& GetChildren() const { return children; }
  const std::vector<BaseRelation*>& GetParents() const { return parents; }

 private:
  std::vector<BaseRelation*> children;
  std::vector<BaseRelation*> parents;
  uint8_t autoDelete = 0;
};

// The base of every stream descriptor (the detected format of a stream): the configuration
// bytes a decoder needs (owned) and whether the format was recognised. The probes of the
// individual formats derive from it.
class BaseStreamDetector {
 public:
  BaseStreamDetector() = default;
  // Default construction followed by the assignment.
  BaseStreamDetector(const BaseStreamDetector& other) { *this = other; }
  // Drops the own bytes; from an undetected source nothing more (the target keeps its own
  // flag), otherwise the source's bytes are copied and the target is detected.
  BaseStreamDetector& operator=(const BaseStreamDetector& other);
  virtual ~BaseStreamDetector() { delete[] configData; }

  virtual bool IsDetected() const { return detected != 0; }
  // No configuration, not detected.
  virtual void Reset();
  // Replaces the configuration by a copy of (data, size); with null data a zero-filled
  // block of that size is left for the caller to fill through GetConfigData. False when no
  // memory was to be had (the descriptor then holds none).
  virtual bool SetConfigData(const uint8_t* data, uint32_t size);

  uint8_t* GetConfigData() const { return configData; }
  uint32_t GetConfigSize() const { return configSize; }

 protected:
  void SetDetectedFlag() { detected = 1; }

 private:
  uint8_t* configData = nullptr;
  uint32_t configSize = 0;
  uint8_t detected = 0;
};

class BaseStream : public BaseRelation {
 public:
  BaseStream() = default;
  // Takes ownership of the descriptor.
  BaseStream(const StreamID& id, BaseStreamDetector* descriptor) : streamID(id), descriptor(descriptor) {}
  ~BaseStream() override { delete descriptor; }

  virtual BaseStream* GetPayloadStream() { return nullptr; }
  virtual void Reserved() {}
  // No more data will come.
  virtual void EndOfData() {}

  const StreamID* GetStreamID() const { return &streamID; }
  void SetStreamID(const StreamID& id) { streamID = id; }
  BaseStreamDetector* GetDescriptor() const { return descriptor; }

 private:
  StreamID streamID;
  BaseStreamDetector* descriptor = nullptr;
};

class BaseEventConsumer;

// What a stream took of an event or of continuation data: bytes consumed (from the event's
// data or from the data given), bytes of the element still to come (0xFFFFFFFF unknown) and
// the consumer of those bytes.
struct ConsumeResult {
  int32_t consumed = 0;
  uint32_t remaining = 0;
  BaseEventConsumer* continuation = nullptr;
};

class BaseEventConsumer {
 public:
  virtual ~BaseEventConsumer() = default;
  virtual bool OnEvent(BaseEvent* event, ConsumeResult* result) = 0;
  // Raw bytes that continue the current element.
  virtual bool AddData(int64_t position, const uint8_t* data, uint32_t size, ConsumeResult* result, uint8_t flag) = 0;
  // A block in which no element was found.
  virtual bool OnUnparsed(int64_t position, const uint8_t* data, uint32_t size) { return true; }
  virtual int Reset() = 0;
};

class StreamStateHelper;

class BaseNotify {
 public:
  virtual void Notify(StreamStateHelper* state) = 0;

 protected:
  ~BaseNotify() = default;
};

class StreamStateHelper {
 public:
  StreamStateHelper() = default;
  virtual ~StreamStateHelper() = default;
  virtual void Subscribe(BaseNotify* subscriber);
  virtual void Unsubscribe(BaseNotify* subscriber);
  void NotifySubscribers();
  const BaseEvent* GetEvent() const { return event; }

 protected:
  std::vector<BaseNotify*> subscribers;
  const BaseEvent* event = nullptr;
};

template <class E>
class StreamState : public StreamStateHelper {
 public:
  StreamState() = default;
  E GetState() const { return state; }

 protected:
  // A state change: the value, the event that caused it (or null), then the subscribers.
  void Signal(E value, const BaseEvent* cause) {
    state = value;
    event = cause;
    NotifySubscribers();
  }
  E state{};
};

}  // namespace SPL
