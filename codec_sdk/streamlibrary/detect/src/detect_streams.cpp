/*
 * Gathers a container stream's payload and finds out its format. AddData settles the kinds that
 * need no scan, then stores the block; CheckDetected runs the probes that fit the expected kind
 * or, if that is unknown, the stream id. For private stream 1 each block also goes to the detector
 * of the current sub-stream, which sets the owner's detected kind when it recognises its format.
 * Notifications are made before the kind is stored, so a handler still sees the old value.
 */
#include "spl/detect_streams.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace SPL {

namespace {

// An accumulator's memory starts at this size and doubles as it fills, up to its capacity: a
// stream is mostly recognised from its first few packets, and a container may hold many
// streams.
constexpr uint32_t kFirstBlock = 4096;

// Appends min(size, free bytes of an accumulator of `capacity` bytes) of the block; a block
// for which no memory was to be had is dropped, as one that does not fit.
void Append(BufferSequential& buffer, uint32_t capacity, const uint8_t* data, uint32_t size) {
  const uint32_t n = std::min(size, buffer.GetWriteSizeWithin(capacity));
  if (n == 0 || !buffer.ReserveWithin(n, capacity, kFirstBlock)) return;
  // The write pointer is fetched after the reservation, as growing may move the memory.
  std::memcpy(buffer.GetWritePtr(), data, n);
  buffer.Commit(n);
}

}  // namespace

DetectStreamsSub::DetectStreamsSub(DetectStreams* owner, const StreamID& id, int32_t rangeType)
    : owner(owner), streamID(id), rangeType(rangeType) {}

// A block that does not fit even after compacting causes a last probe of the gathered bytes, which
// are then dropped. LPCM and subpicture are settled at packet starts and announced again at each
// one that qualifies.
void DetectStreamsSub::AddData(const uint8_t* data, uint32_t size, uint8_t packetStart) {
  constexpr uint32_t capacity = DetectStreams::kBufferSize;
  if (buffer.GetWriteSizeWithin(capacity) <= size) {
    buffer.Compact();
    if (buffer.GetWriteSizeWithin(capacity) < size) {
      CheckSub();
      buffer.Clear();
    }
  }
  if (packetStart) {
    if (rangeType == RANGE_LPCM) {
      SPL_LPCM::LPCMHdr hdr;
      // The sub-stream id byte comes before the LPCM header.
      if (size > 1 && hdr.Parse(data + 1, size - 1)) {
        lpcm = SPL_LPCM::LPCMStreamDescriptor(hdr);
        owner->OnSubStreamLPCM(&lpcm, streamID);
        detectedType = TYPE_LPCM;
        owner->detectedKind = KIND_PRIVATE_STREAM_1;
      }
    } else if (rangeType == RANGE_SUBPICTURE) {
      // The id range alone decides here, whatever AddData returns. The descriptor is local, so the
      // handler must not keep the pointer.
      SPL_SUBP::SUBPStreamDescriptor subp;
      subp.AddData(data, size, packetStart);
      owner->OnSubpicture(&subp, streamID);
      detectedType = TYPE_SUBPICTURE;
      owner->detectedKind = KIND_PRIVATE_STREAM_1;
    }
  }
  Append(buffer, capacity, data, size);
}

void DetectStreamsSub::CheckSub() {
  if (detectedType != TYPE_NONE || rangeType != RANGE_AC3_DTS || buffer.GetReadSize() == 0) return;
  // Not strict, because the id byte of each packet start is gathered too and can lie between two
  // syncs, making their distance longer than the frame.
  if (ac3.Detect(buffer.GetReadPtr(), buffer.GetReadSize(), false)) {
    owner->OnSubStreamAC3(&ac3, streamID);
    detectedType = TYPE_AC3;
    owner->detectedKind = KIND_PRIVATE_STREAM_1;
  }
}

DetectStreams::DetectStreams(const StreamID& id, int32_t expectedKind)
    : streamID(id), expectedKind(expectedKind) {}

// The sub-stream detectors belong to this object and point back to it, so they go with it.
DetectStreams::~DetectStreams() {
  for (auto& entry : subStreams) delete entry.second;
  subStreams.clear();
}

void DetectStreams::AddData(const uint8_t* data, uint32_t size, uint8_t packetStart) {
  if (!data || size == 0) return;
  ++changes;
  if (detectedKind == KIND_UNKNOWN) {
    if (expectedKind == KIND_SUBPICTURE) {
      OnSubpicture(&subp, streamID);
      detectedKind = KIND_SUBPICTURE;
    } else if (expectedKind == KIND_KNOWN_TO_CONTAINER) {
      OnKnownKind();
      detectedKind = KIND_KNOWN_TO_CONTAINER;
    } else if (packetStart && expectedKind == KIND_AES3) {
      // AES3 and LATM are parsed at the very start of a packet's block, so they are tried here and
      // not on the gathered bytes.
      aes3.AddFrame(data, size, 0);
      if (aes3.IsComplete()) {
        OnAES3(&aes3);
        detectedKind = KIND_AES3;
      }
    } else if (packetStart && expectedKind == KIND_AAC_LATM) {
      if (aac.DetectLATM(data, size)) {
        OnAAC(&aac);
        detectedKind = KIND_AAC_LATM;
      }
    }
  }
  const bool audio = expectedKind == KIND_MPEG_AUDIO || expectedKind == KIND_AC3 || expectedKind == KIND_AAC_ADTS;
  const uint32_t wanted = audio ? kAudioBufferSize : kBufferSize;
  // For an audio kind this happens on the first block, when nothing has been gathered yet.
  if (capacity != wanted) {
    buffer.Free();  // another capacity: the content goes
    capacity = wanted;
  }
  // With 30720 of 32767 bytes held, a block of 2048 finds 2047 free: the old bytes get a last
  // probe and are dropped, and the block starts a new run. An exact fit is treated the same way.
  if (buffer.GetWriteSizeWithin(capacity) <= size) {
    buffer.Compact();
    if (buffer.GetWriteSizeWithin(capacity) <= size) {
      RunProbes();
      buffer.Clear();
    }
  }
  Append(buffer, capacity, data, size);

  if (expectedKind != KIND_PRIVATE_STREAM_1) return;
  // Only a packet start carries the id; later blocks belong to the same sub-stream. 0xFF means
  // none so far.
  if (packetStart) currentSubId = data[0];
  if (currentSubId == 0xFF) return;
  auto it = subStreams.find(currentSubId);
  DetectStreamsSub* sub;
  if (it != subStreams.end()) {
    sub = it->second;
  } else {
    int32_t range;
    if (StreamID::IsAC3DTSSubId(currentSubId))
      range = DetectStreamsSub::RANGE_AC3_DTS;
    else if (StreamID::IsLPCMSubId(currentSubId))
      range = DetectStreamsSub::RANGE_LPCM;
    else if (StreamID::IsSubpictureSubId(currentSubId))
      range = DetectStreamsSub::RANGE_SUBPICTURE;
    else
      return;
    StreamID id = streamID;
    id.subStreamId = currentSubId;
    // If memory runs out, the block is lost to the sub-stream, but the next one with this id tries
    // again.
    sub = new (std::nothrow) DetectStreamsSub(this, id, range);
    if (!sub) return;
    try {
      subStreams.emplace(currentSubId, sub);
    } catch (...) {
      delete sub;
      return;
    }
  }
  sub->AddData(data, size, packetStart);
}

bool DetectStreams::CheckDetected(uint8_t) {
  if (detectedKind == KIND_UNKNOWN) RunProbes();
  if (expectedKind == KIND_PRIVATE_STREAM_1) {
    bool all = true;
    // No early exit: each sub-stream has to get its probe and notification. Without sub-streams
    // the kind is still unknown and the result is false; a new unrecognised one can turn true back
    // to false.
    for (auto& entry : subStreams) {
      entry.second->CheckSub();
      if (entry.second->GetDetectedType() == DetectStreamsSub::TYPE_NONE) all = false;
    }
    if (!all) return false;
  }
  return detectedKind != KIND_UNKNOWN;
}

void DetectStreams::Trim(std::initializer_list<const uint8_t*> positions) {
  // Positions that are null or outside the gathered bytes are ignored. If none is left, the cut
  // stays at the write pointer and everything is dropped.
  const uint8_t* cut = buffer.GetWritePtr();
  for (const uint8_t* p : positions)
    if (p && p < cut && p >= buffer.GetReadPtr()) cut = p;
  const int32_t n = int32_t(cut - buffer.GetReadPtr());
  if (n > 0) {
    buffer.Skip(n);
    ++changes;
  }
}

// The probes see only the gathered bytes: bytes they failed on already are not probed again (a
// container asks after every packet of every stream). A trim of this run counts as a change, so
// the bytes it leaves are probed once more, as before.
void DetectStreams::RunProbes() {
  if (detectedKind != KIND_UNKNOWN || buffer.GetReadSize() == 0 || probed == changes) return;
  probed = changes;
  const uint8_t* data = buffer.GetReadPtr();
  const uint32_t size = buffer.GetReadSize();
  const int32_t e = expectedKind;
  if (e == KIND_PADDING) detectedKind = KIND_PADDING;
  if (e == KIND_PRIVATE_STREAM_2) {
    detectedKind = KIND_PRIVATE_STREAM_2;
    OnPrivateStream2();
  }
  if (e == KIND_MPEG_AUDIO || (e == KIND_UNKNOWN && StreamID::IsMpegAudio(streamID))) {
    if (aes.Detect(data, size, false)) {
      OnMPEGAudio(&aes);
      // AAC is tried only after the MPEG audio probe has failed on the same bytes.
      detectedKind = KIND_MPEG_AUDIO;
    } else if (aac.Detect(data, size, true)) {
      OnAAC(&aac);
      detectedKind = KIND_AAC_ADTS;
    }
    if (e == KIND_MPEG_AUDIO) Trim({aes.firstFrame, aac.firstFrame});
  }
  if (e == KIND_AAC_ADTS) {
    if (aac.Detect(data, size, true)) {
      OnAAC(&aac);
      detectedKind = KIND_AAC_ADTS;
    }
    Trim({aac.firstFrame});
  }
  if (e == KIND_AC3 || (e == KIND_UNKNOWN && StreamID::IsPrivateStream1(streamID))) {
    if (ac3.Detect(data, size, false)) {
      OnAC3(&ac3);
      detectedKind = KIND_AC3;
    }
  }
  if (e == KIND_VIDEO || (e == KIND_UNKNOWN && StreamID::IsVideo(streamID))) {
    // All three probes run, so more than one can announce itself; the last match sets the kind.
    if (h264.Detect(data, size)) {
      OnH264(&h264);
      detectedKind = KIND_H264;
    }
    if (mpeg4.Detect(data, size)) {
      OnMPEG4(&mpeg4);
      detectedKind = KIND_MPEG4_VISUAL;
    }
    if (ves.Detect(data, size, 0)) {
      OnMPEGVideo(&ves);
      detectedKind = KIND_VIDEO;
    }
    // The earliest position wins, so no probe loses a header it has found: with resume offsets
    // 4900, 4900 and 1200 the cut is at 1200. With an unknown expected kind nothing is trimmed.
    if (e == KIND_VIDEO) Trim({h264.resume, mpeg4.resume, ves.resume});
  }
  if (e == KIND_H264) {
    if (h264.Detect(data, size)) {
      OnH264(&h264);
      detectedKind = KIND_H264;
    }
    Trim({h264.resume});
  }
  if (e == KIND_MPEG4_VISUAL) {
    if (mpeg4.Detect(data, size)) {
      OnMPEG4(&mpeg4);
      detectedKind = KIND_MPEG4_VISUAL;
    }
    Trim({mpeg4.resume});
  }
  if (e == KIND_VC1) {
    if (vc1.Detect(data, size)) {
      OnVC1(&vc1);
      detectedKind = KIND_VC1;
    }
    Trim({vc1.resume});
  }
}

}  // namespace SPL
