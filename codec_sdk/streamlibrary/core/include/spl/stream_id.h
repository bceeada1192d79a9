// The identity of an elementary stream inside its container: program and PES stream id
// (with the sub-stream id of private stream 1), or the transport PID alone.
#pragma once

#include <cstdint>

namespace SPL {

struct StreamID {
  uint32_t programNumber = 0;
  uint8_t streamId = 0;
  uint8_t subStreamId = 0;
  uint32_t pid = 0;
  uint8_t transport = 0;

  void Clear() { *this = StreamID{}; }
  void Set(uint32_t program, uint8_t sid, uint8_t subSid, uint32_t packetId, uint8_t transportFlag) {
    programNumber = program;
    streamId = sid;
    subStreamId = subSid;
    pid = packetId;
    transport = transportFlag;
  }

  // With the left operand's transport flag set only the PIDs are compared; otherwise
  // program, stream id and sub-stream id.
  bool operator==(const StreamID& o) const {
    if (transport) return pid == o.pid;
    return programNumber == o.programNumber && streamId == o.streamId && subStreamId == o.subStreamId;
  }
  bool operator!=(const StreamID& o) const { return !(*this == o); }
  // Map order: identifiers of the two kinds never mix (program/stream-id identifiers order
  // before transport ones), so one map may hold both; within a kind PID order or the
  // lexicographic order of program, stream id and sub-stream id.
  bool operator<(const StreamID& o) const {
    const bool a = transport != 0, b = o.transport != 0;
    if (a != b) return b;
    if (a) return pid < o.pid;
    if (programNumber != o.programNumber) return programNumber < o.programNumber;
    if (streamId != o.streamId) return streamId < o.streamId;
    return subStreamId < o.subStreamId;
  }

  // "Prog %d, PID %d", "Prog %d, SID %d" or "Prog %d, SID %d, SubSID %d" into a buffer of
  // at least 260 characters; returns the characters written.
  int Format(char* buffer) const;

  static bool IsVideo(const StreamID& id) { return id.streamId >= 0xE0 && id.streamId <= 0xEF; }
  static bool IsMpegAudio(const StreamID& id) { return id.streamId >= 0xC0 && id.streamId <= 0xDF; }
  static bool IsPrivateStream1(const StreamID& id) { return id.streamId == 0xBD; }
  static bool IsPrivateStream2Id(uint8_t sid) { return sid == 0xBF; }
  static bool IsPrivateStream2(const StreamID& id) { return IsPrivateStream2Id(id.streamId); }
  static bool IsPaddingId(uint8_t sid) { return sid == 0xBE; }
  static bool IsPadding(const StreamID& id) { return IsPaddingId(id.streamId); }
  static bool IsAC3DTSSubId(uint8_t sub) { return sub >= 0x80 && sub <= 0x9F; }
  static bool IsAC3DTS(const StreamID& id) { return IsPrivateStream1(id) && IsAC3DTSSubId(id.subStreamId); }
  static bool IsLPCMSubId(uint8_t sub) { return sub >= 0xA0 && sub <= 0xBF; }
  static bool IsLPCM(const StreamID& id) { return IsPrivateStream1(id) && IsLPCMSubId(id.subStreamId); }
  static bool IsSubpictureSubId(uint8_t sub) { return sub >= 0x20 && sub <= 0x3F; }
  static bool IsSubpicture(const StreamID& id) { return IsPrivateStream1(id) && IsSubpictureSubId(id.subStreamId); }
  static bool IsAudio(const StreamID& id) {
    return IsMpegAudio(id) || (IsPrivateStream1(id) && id.subStreamId >= 0x80 && id.subStreamId <= 0xBF);
  }
};

}  // namespace SPL
