/*
 * Connects the stream parsers to the index builder through subscriptions. In a transport stream
 * the attachment waits for the configured PID and passes its inner program stream to the program
 * stream attachment, which waits for the matching PES stream and then starts the packet tracker
 * and the index on its video. From there PES packet starts and video headers both reach one
 * builder, which turns header positions into packet positions. The latest transport packet
 * position is shared by pointer. Detach runs from the inner objects outward and must come before
 * the streams are destroyed.
 */
#include "sink_index.h"

namespace sinkidx {

namespace {
// The cast is unchecked: H has to be the header type belonging to the state being handled.
template <class H>
const H& HeaderOf(const SPL::BaseEvent* e) {
  return *static_cast<const SPL::BaseEventParser<H>*>(e)->header;
}
}  // namespace

// ---- the index ----

void CSinkIndex::CreateBuilder(SPL_VES::VESStream* stream, SinkIndexHost* host) {
  // Drops any earlier subscription first, so one index does not listen to two streams.
  Detach();
  builder_ = std::make_unique<CSinkIndexBuilder>(host, fd_);
  builder_->Enable(true);
  stream_ = stream;
  if (stream_) stream_->Subscribe(this);
}

// The descriptor, type, tag and picture flags survive, so a later CreateBuilder carries on with
// the same file.
void CSinkIndex::Detach() {
  if (stream_) stream_->Unsubscribe(this);
  stream_ = nullptr;
  builder_.reset();
}

// The descriptor is remembered even without a builder, and CreateBuilder passes it on. It is not
// closed here.
void CSinkIndex::SetFile(int fd) {
  fd_ = fd;
  if (builder_) builder_->SetFile(fd);
}

void CSinkIndex::ClearCounts() {
  i_seen_ = p_seen_ = b_seen_ = false;
  written_ = 0;
}

// Reads the header blocks, changes them and writes them back, so an initial header must already be
// in the file; if the read fails nothing is written.
void CSinkIndex::WriteHeader(bool flush) {
  if (fd_ < 0 || !builder_) return;
  if (flush) builder_->OnPicture(0, nullptr);
  uint8_t blocks[kEntriesOffset];
  if (!ReadAt(fd_, blocks, sizeof blocks, 0)) return;  // index errors stay silent
  written_ = builder_->EntriesWritten();
  HeaderUpdate u;
  u.stream_type = type_;
  u.i_seen = i_seen_;
  u.p_seen = p_seen_;
  u.b_seen = b_seen_;
  u.stream_tag = tag_;
  u.entries = written_;
  ApplyHeaderUpdate(blocks, u);
  WriteAt(fd_, blocks, sizeof blocks, 0);
}

// Each header position is mapped to the start of the packet holding it. Picture headers also take
// the packet's PTS, so a second picture in that packet finds none.
void CSinkIndex::Notify(SPL::StreamStateHelper* state) {
  if (!builder_) return;
  auto* s = static_cast<SPL::StreamState<SPL_VES::E_VESStreamState>*>(state);
  const SPL::BaseEvent* e = s->GetEvent();
  if (!e) return;
  const int64_t p = e->GetPosition();
  CSinkIndexBuilder& b = *builder_;
  switch (s->GetState()) {
    case SPL_VES::VES_SEQ_HDR:
      b.OnSequenceHeader(b.Lookup(p, nullptr, false), HeaderOf<SPL_VES::VESSeqHdr>(e));
      break;
    case SPL_VES::VES_SEQ_EXT:
      b.OnSequenceExtension(b.Lookup(p, nullptr, false), HeaderOf<SPL_VES::VESSeqExt>(e));
      break;
    case SPL_VES::VES_GOP:
      b.OnGop(b.Lookup(p, nullptr, false), HeaderOf<SPL_VES::VESGop>(e));
      break;
    case SPL_VES::VES_PICTURE_CODING_EXT:
      b.OnPictureCodingExtension(b.Lookup(p, nullptr, false), HeaderOf<SPL_VES::VESPictureCodingExt>(e));
      break;
    case SPL_VES::VES_PICTURE_HDR: {
      int64_t pts = kNoValue;
      const int64_t at = b.Lookup(p, &pts, true);
      const SPL_VES::VESPictureHdr& h = HeaderOf<SPL_VES::VESPictureHdr>(e);
      if (h.pictureType == 1) i_seen_ = true;
      else if (h.pictureType == 2) p_seen_ = true;
      else if (h.pictureType == 3) b_seen_ = true;
      b.OnPicture(at, &h);
      break;
    }
    default:
      break;
  }
}

// ---- packet tracker ----

void CSinkPacketTracker::Attach(SPL_PS::PSPESStream* stream) {
  Detach();
  stream_ = stream;
  if (stream_) stream_->Subscribe(this);
}

void CSinkPacketTracker::Detach() {
  if (stream_) stream_->Unsubscribe(this);
  stream_ = nullptr;
}

void CSinkPacketTracker::Notify(SPL::StreamStateHelper* state) {
  auto* s = static_cast<SPL::StreamState<SPL_PS::E_PESStreamState>*>(state);
  if (s->GetState() != SPL_PS::PES_PACKET || !s->GetEvent()) return;
  CSinkIndexBuilder* b = index_->Builder();
  if (!b) return;
  // In transport mode the start is that of the latest transport packet, so entries point at a
  // packet boundary of the transport stream.
  const int64_t at = (index_->transport && index_->latest_packet) ? *index_->latest_packet : s->GetEvent()->GetPosition();
  b->OnPacketStart(at, 0, false);
}

// ---- program stream attachment ----

void CSinkPSAttach::Setup(SPL_PS::PSProgramStream* container, uint32_t pid, uint32_t stream_id, bool transport,
                          SinkIndexHost* host) {
  Detach();
  container_ = container;
  host_ = host;
  stream_id_ = stream_id;
  index_.transport = transport;
  // The identity as the container files its streams (program, PID and transport flag are
  // the container's own).
  identity_ = SPL::StreamID{};
  identity_.Set(0, uint8_t(stream_id), 0, pid, transport ? 1 : 0);
  // Resolved before use, because Notify compares added streams with this identity.
  container_->ResolveStreamID(identity_);
  // Subscribed before AddStream, so that an addition it reports is not missed.
  container_->Subscribe(this);
  using Video = SPL::PayloadStreams<SPL_PS::PSPESStream>::Video;
  Video* video = new Video(identity_, nullptr, 0);
  if (video) container_->AddStream(video);
}

void CSinkPSAttach::Detach() {
  // The tracker goes first, since it reaches the builder through index_.
  tracker_.Detach();
  index_.Detach();
  if (container_) container_->Unsubscribe(this);
  container_ = nullptr;
}

void CSinkPSAttach::Notify(SPL::StreamStateHelper* state) {
  auto* s = static_cast<SPL::StreamState<SPL_PS::E_ProgramStreamState>*>(state);
  if (s->GetState() != SPL_PS::PS_STREAM_ADDED || !container_) return;
  SPL_PS::PSPESStream* added = container_->GetCurrentStream();
  // Other streams of the container are passed over; only the configured identity with a video
  // payload gets a builder.
  if (!added || !(*added->GetStreamID() == identity_)) return;
  auto* video = dynamic_cast<SPL_VES::VESStream*>(added->GetPayloadStream());
  if (!video) return;
  tracker_.Attach(added);
  index_.CreateBuilder(video, host_);
  index_.SetTag(stream_id_);
}

// ---- transport stream attachment ----

CSinkTSAttach::CSinkTSAttach() { inner_.Index().latest_packet = &latest_; }

void CSinkTSAttach::Setup(SPL_TS::TSTransportStream* ts, uint32_t pid, uint32_t stream_id, SinkIndexHost* host) {
  Detach();
  ts_ = ts;
  pid_ = pid;
  stream_id_ = stream_id;
  host_ = host;
  // The inner index reads this value through latest_packet, so a position from an earlier stream
  // must not linger.
  latest_ = 0;
  inner_.Index().transport = true;
  ts_->Subscribe(this);
}

void CSinkTSAttach::Detach() {
  inner_.Detach();
  if (ts_) ts_->Unsubscribe(this);
  ts_ = nullptr;
}

void CSinkTSAttach::Notify(SPL::StreamStateHelper* state) {
  auto* s = static_cast<SPL::StreamState<SPL_TS::E_TransportStreamState>*>(state);
  if (!ts_) return;
  if (s->GetState() == SPL_TS::TS_PACKET) {
    // Kept for every packet, whatever its PID; the tracker reads it when a PES packet is reported.
    if (s->GetEvent()) latest_ = s->GetEvent()->GetPosition();
    return;
  }
  if (s->GetState() != SPL_TS::TS_PID_STREAM_ADDED) return;
  auto* pid_stream = dynamic_cast<SPL_TS::TSStreamPID*>(ts_->GetLastAddedStream());
  if (!pid_stream || pid_stream->pid != pid_) return;
  // Setup detaches first, so a PID added again replaces the earlier attachment.
  inner_.Setup(&pid_stream->GetProgramStream(), pid_, stream_id_, true, host_);
}

}  // namespace sinkidx
