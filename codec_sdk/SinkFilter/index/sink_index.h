// The index of one stream type: the subscriber of the indexed video stream that feeds the
// builder, the packet tracker of the PES stream carrying it, and the attachments that find
// the configured stream in program and transport streams.
#pragma once

#include <cstdint>
#include <memory>

#include "sink_index_builder.h"
#include "spl/containers.h"
#include "spl/relations.h"
#include "spl/ts_streams.h"
#include "spl/ves.h"

namespace sinkidx {

class CSinkIndex : public SPL::BaseNotify {
 public:
  CSinkIndex() = default;
  CSinkIndex(const CSinkIndex&) = delete;
  CSinkIndex& operator=(const CSinkIndex&) = delete;
  ~CSinkIndex() { Detach(); }

  // A new builder (reset, enabled) for the video stream, which this index then listens to.
  void CreateBuilder(SPL_VES::VESStream* stream, SinkIndexHost* host);
  // Stops listening and drops the builder (before the streams go).
  void Detach();
  void SetFile(int fd);
  void SetType(int type) { type_ = type; }
  void SetTag(uint32_t tag) { tag_ = tag; }
  // Clears the picture-type flags and the entry count.
  void ClearCounts();
  // The header update; with `flush` the builder's open picture and group are closed first.
  void WriteHeader(bool flush);

  void Notify(SPL::StreamStateHelper* state) override;

  CSinkIndexBuilder* Builder() const { return builder_.get(); }
  int File() const { return fd_; }
  int Type() const { return type_; }
  uint32_t Tag() const { return tag_; }
  bool ISeen() const { return i_seen_; }
  bool PSeen() const { return p_seen_; }
  bool BSeen() const { return b_seen_; }
  uint32_t Written() const { return written_; }

  // Transport mode: packet starts come from the latest transport packet.
  bool transport = false;
  const int64_t* latest_packet = nullptr;

 private:
  std::unique_ptr<CSinkIndexBuilder> builder_;
  SPL_VES::VESStream* stream_ = nullptr;
  int fd_ = -1;
  int type_ = 0;
  uint32_t tag_ = 0;
  bool i_seen_ = false, p_seen_ = false, b_seen_ = false;
  uint32_t written_ = 0;
};

// Records where each PES packet of the indexed stream begins.
class CSinkPacketTracker : public SPL::BaseNotify {
 public:
  explicit CSinkPacketTracker(CSinkIndex* index) : index_(index) {}
  ~CSinkPacketTracker() { Detach(); }
  void Attach(SPL_PS::PSPESStream* stream);
  void Detach();
  void Notify(SPL::StreamStateHelper* state) override;

 private:
  CSinkIndex* index_;
  SPL_PS::PSPESStream* stream_ = nullptr;
};

// Finds the configured PES stream of a program stream (or of one transport PID) and indexes
// its video.
class CSinkPSAttach : public SPL::BaseNotify {
 public:
  CSinkPSAttach() : tracker_(&index_) {}
  ~CSinkPSAttach() { Detach(); }
  // Listens to the container and adds the video stream of `stream_id` (on `pid` in a
  // transport stream) to it. `host` writes the media bytes.
  void Setup(SPL_PS::PSProgramStream* container, uint32_t pid, uint32_t stream_id, bool transport,
             SinkIndexHost* host);
  void Detach();
  void Notify(SPL::StreamStateHelper* state) override;
  CSinkIndex& Index() { return index_; }

 private:
  CSinkIndex index_;
  CSinkPacketTracker tracker_;
  SPL_PS::PSProgramStream* container_ = nullptr;
  SPL::StreamID identity_;
  uint32_t stream_id_ = 0;
  SinkIndexHost* host_ = nullptr;
};

// Follows the packets of a transport stream and attaches to the configured PID's stream.
class CSinkTSAttach : public SPL::BaseNotify {
 public:
  CSinkTSAttach();
  ~CSinkTSAttach() { Detach(); }
  void Setup(SPL_TS::TSTransportStream* ts, uint32_t pid, uint32_t stream_id, SinkIndexHost* host);
  void Detach();
  void Notify(SPL::StreamStateHelper* state) override;
  CSinkIndex& Index() { return inner_.Index(); }
  int64_t LatestPacket() const { return latest_; }

 private:
  CSinkPSAttach inner_;
  SPL_TS::TSTransportStream* ts_ = nullptr;
  uint32_t pid_ = 0, stream_id_ = 0;
  SinkIndexHost* host_ = nullptr;
  int64_t latest_ = 0;
};

}  // namespace sinkidx
