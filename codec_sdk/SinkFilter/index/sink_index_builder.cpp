#include "sink_index_builder.h"

#include <algorithm>
#include <cstring>

namespace sinkidx {

// ---- group of pictures ----

void CSinkGop::AddPicture(std::unique_ptr<CPictHdrWrpMpeg> p) {
  const uint32_t r = p->TemporalReference();
  // The first picture sets both bounds, since the zeros left by Clear would otherwise count as a
  // real smallest reference.
  if (pictures_.empty()) {
    smallest_ = largest_ = r;
  } else {
    smallest_ = std::min(smallest_, r);
    largest_ = std::max(largest_, r);
  }
  pictures_.push_back(std::move(p));
}

CPictHdrWrpMpeg* CSinkGop::FindByTemporalReference(uint32_t r) const {
  for (const auto& p : pictures_)
    if (p->TemporalReference() == r) return p.get();
  return nullptr;
}

// Pictures arrive in decoding order but are timed by temporal reference. With references 2, 0, 1,
// start 0 and a step of 400000, the times are 800000, 0 and 400000, and 1200000 is returned as the
// next group's start. Missing references take up no time.
int64_t CSinkGop::AssignTimes(uint32_t first, int64_t start, uint32_t duration, float factor) {
  int64_t t = start;
  const long double step = static_cast<long double>(duration) * static_cast<long double>(factor);
  // Temporal references are 10-bit values, so the walk is short.
  for (uint32_t r = first; r <= largest_ && !pictures_.empty(); ++r) {
    CPictHdrWrpMpeg* p = FindByTemporalReference(r);
    if (!p) continue;
    p->time = t;
    t = static_cast<int64_t>(static_cast<long double>(t) + step);
  }
  return t;
}

void CSinkGop::Clear() {
  pictures_.clear();
  smallest_ = largest_ = 0;
}

// ---- packet starts ----

void CSinkPositionTracker::OnPacketStart(int64_t position, int64_t pts, bool has_pts) {
  // The oldest record goes when the list is full, so a lookup far back can find nothing.
  if (records_.size() >= kRecords) records_.pop_front();
  records_.push_back({position, has_pts ? pts : kNoValue});
}

// Searches from the newest record for the last start at or before p: with starts 0, 2048 and 4096,
// position 3000 gives 2048. Without a match p itself is returned. Taking the PTS clears it in the
// record.
int64_t CSinkPositionTracker::Lookup(int64_t p, int64_t* pts, bool take_pts) {
  if (pts) *pts = kNoValue;
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
    if (it->position > p) continue;
    if (take_pts) {
      if (pts) *pts = it->pts;
      it->pts = kNoValue;
    }
    return it->position;
  }
  return p;
}

// ---- builder ----

CSinkIndexBuilder::CSinkIndexBuilder(SinkIndexHost* host, int fd) : host_(host), fd_(fd) { Reset(); }

// Restarts the parsing state alone; pending entries and the write position are kept.
void CSinkIndexBuilder::Reset() {
  open_.reset();
  running_time_ = 0;
  frames_before_ = 0;
  picture_counter_ = 0;
  header_seen_ = false;
  pending_header_position_ = kNoValue;
}

void CSinkIndexBuilder::Enable(bool on) {
  Reset();
  enabled_ = on;
}

void CSinkIndexBuilder::OnSequenceHeader(int64_t position, const SPL_VES::VESSeqHdr& h) {
  if (enabled_) {
    pending_header_position_ = position;
    header_seen_ = true;
  }
  // A damaged header with no frame rate keeps the previous period.
  if (h.frameDuration != 0) frame_duration_ = current_duration_ = h.frameDuration;
}

void CSinkIndexBuilder::OnSequenceExtension(int64_t, const SPL_VES::VESSeqExt& e) {
  progressive_sequence_ = e.progressive_sequence;
}

void CSinkIndexBuilder::OnGop(int64_t position, const SPL_VES::VESGop&) {
  if (!enabled_) return;
  header_seen_ = true;
  // A sequence header just before the group keeps its earlier position, so the entry points at the
  // sequence header.
  if (pending_header_position_ == kNoValue) pending_header_position_ = position;
}

void CSinkIndexBuilder::OnPictureCodingExtension(int64_t, const SPL_VES::VESPictureCodingExt& e) {
  if (!enabled_) return;
  current_duration_ = frame_duration_;
  repeat_factor_ = 1.0f;
  // A repeated progressive frame lasts two or three frame periods in a progressive sequence, and
  // otherwise three fields, which is 1.5 periods.
  if (e.progressive_frame && e.repeat_first_field) {
    if (progressive_sequence_) {
      repeat_factor_ = e.top_field_first ? 3.0f : 2.0f;
      current_duration_ = frame_duration_ * (e.top_field_first ? 3u : 2u);
    } else {
      repeat_factor_ = 1.5f;
      current_duration_ = static_cast<uint32_t>(frame_duration_ * 1.5);
    }
  }
}

// Finishes the previous picture, whose coding extension has arrived by now, then opens the new
// one. A null header just finishes and closes the group.
void CSinkIndexBuilder::OnPicture(int64_t position, const SPL_VES::VESPictureHdr* h) {
  if (!enabled_) return;
  if (open_) {
    open_->duration = current_duration_;
    const uint32_t r = h ? h->temporal_reference : 0;
    gop_.AddPicture(std::move(open_));
    // Checked after the previous picture has joined, so that the incoming one starts the next
    // group. A repeated reference closes it too, because AssignTimes finds just one picture per
    // reference.
    if (header_seen_ || !h || h->pictureType == 1 || gop_.FindByTemporalReference(r)) CloseGroup();
  }
  if (!h || !h->IsValid()) return;
  auto p = std::make_unique<CPictHdrWrpMpeg>(*h);
  p->position = (header_seen_ && pending_header_position_ != kNoValue) ? pending_header_position_ : position;
  open_ = std::move(p);
  current_duration_ = frame_duration_;
  header_seen_ = false;
  pending_header_position_ = kNoValue;
  ++picture_counter_;
}

// Times come first because BuildEntries copies them; frames_before_ grows last because the entries
// number their frames from it.
void CSinkIndexBuilder::CloseGroup() {
  running_time_ = gop_.AssignTimes(gop_.Smallest(), running_time_, frame_duration_, repeat_factor_);
  BuildEntries();
  frames_before_ += gop_.Count();
  gop_.Clear();
}

void CSinkIndexBuilder::BuildEntries() {
  for (size_t i = 0; i < gop_.Count(); ++i) {
    const CPictHdrWrpMpeg* p = gop_.GetAt(i);
    IndexEntry e;
    if (p->type == 1) e.type[0] = 'I';
    else if (p->type == 2) e.type[0] = 'P';
    else if (p->type == 3) e.type[0] = 'B';
    else return;  // a D picture ends the group's entries
    e.time = p->time;
    // Display order number: 12 frames before, reference 2 and smallest 0 give frame 14.
    e.frame = static_cast<uint32_t>(frames_before_) + p->TemporalReference() - gop_.Smallest();
    e.position = p->position;
    ++entry_counter_;
    if (p->type == 1) {
      current_i_ = e.position;
      if (e.position != 0) {
        const HRESULT hr = host_->WriteGop(previous_i_, e.position, latest_batch_time_);
        if (hr < 0 && failure_ >= 0) failure_ = hr;
      }
      previous_i_ = e.position;
    }
    pending_.push_back(e);
  }
}

void CSinkIndexBuilder::StartNewFile(int fd, int64_t base_position) {
  if (fd != kKeepFile) fd_ = fd;
  host_->IndexWritten(0, 0, true);
  // The bases wait for the first batch, as the smallest time and frame are not known before.
  rebase_pending_ = true;
  rebase_base_ = base_position;
  written_ = 0;
  write_position_ = int64_t(kEntriesOffset);
}

void CSinkIndexBuilder::AppendEntries(int fd, bool new_file, int64_t base_position) {
  if (new_file) StartNewFile(fd, base_position);
  else if (fd != kKeepFile) fd_ = fd;
  if (pending_.empty()) return;
  WriteBatch(pending_.data(), pending_.size());
  pending_.clear();
}

void CSinkIndexBuilder::AppendEntriesBelow(int64_t limit) {
  std::vector<IndexEntry> below, rest;
  // An entry exactly at the limit belongs to the next file; both lists keep their order.
  for (const IndexEntry& e : pending_) (e.position < limit ? below : rest).push_back(e);
  if (!below.empty()) WriteBatch(below.data(), below.size());
  pending_.swap(rest);
}

// Needs at least one entry, which both callers check.
void CSinkIndexBuilder::WriteBatch(const IndexEntry* entries, size_t count) {
  if (rebase_pending_) {
    base_time_ = entries[0].time;
    base_frame_ = entries[0].frame;
    for (size_t i = 1; i < count; ++i) {
      base_time_ = std::min(base_time_, entries[i].time);
      base_frame_ = std::min(base_frame_, entries[i].frame);
    }
    base_position_ = rebase_base_ != kNoValue ? rebase_base_ : entries[0].position;
    rebase_pending_ = false;
  }
  const int64_t start = host_->IndexStartTime();
  int64_t largest = 0, smallest = entries[0].time;
  std::vector<uint8_t> bytes(count * kEntrySize);
  for (size_t i = 0; i < count; ++i) {
    IndexEntry e = entries[i];
    largest = std::max(largest, e.time);
    smallest = std::min(smallest, e.time);
    // With base 3000 and start 100, a time of 5000 is stored as 2100.
    e.time = e.time - base_time_ + start;
    e.frame -= base_frame_;
    e.position -= base_position_;
    EncodeEntry(e, &bytes[i * kEntrySize]);
  }
  // Index write errors are not the media's: the entries are counted as the file's anyway.
  if (fd_ >= 0) WriteAt(fd_, bytes.data(), bytes.size(), write_position_);
  written_ += static_cast<uint32_t>(count);
  write_position_ += static_cast<int64_t>(bytes.size());
  // Kept without rebasing; BuildEntries passes it to WriteGop as the time of the media bytes.
  latest_batch_time_ = largest;
  host_->IndexWritten(largest - smallest, static_cast<uint32_t>(count), false);
}

}  // namespace sinkidx
