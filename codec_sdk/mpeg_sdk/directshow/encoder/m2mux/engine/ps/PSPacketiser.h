// The program stream packetiser: every PES packet the scheduler releases goes out as one pack
// (pack header, the system header in the very first pack, behind it the program stream map
// where a stream's kind is not told by its stream id (AAC), the PES packet and, where a fixed
// size applies, a padding packet), assembled whole and written with one output call.
#pragma once

#include <cstdint>
#include <vector>

#include "EngineIO.h"
#include "PacketQueue.h"

namespace m2mux {

enum Compatibility : int32_t { kCompatNone = 0, kCompatDVD = 1, kCompatSVCD = 2 };

// The DVD LPCM parameters of a PCM stream, from its channels, bits and frequency.
struct LPCMParams {
  uint8_t formatByte = 0;  // quantisation (7..6), frequency (5..4), channels - 1 (2..0)
  int32_t frameSize = 0;
  int32_t unitDuration = 0;  // 90 kHz
  int32_t payload = 2010;    // bytes per pack
  int32_t firstStuffing = 0;
  int32_t laterStuffing = 3;
  static LPCMParams For(int32_t channels, int32_t bits, int32_t frequency);
};

// What the packetiser needs of one stream.
struct PSStream {
  uint8_t streamId = 0;
  uint8_t subId = 0;
  int32_t pesSize = 0;        // S, 0 = free size
  bool padding = false;       // "Padding in small packets"
  bool pstdPending = false;   // the P-STD extension is still to be written
  int32_t ebSize = 0;
  bool ac3 = false;
  uint8_t ac3Header[4] = {};
  bool pcm = false;
  bool dvdLpcmInput = false;  // already big-endian
  LPCMParams lpcm;
  bool subtitles = false;     // stream type 15
  // The stream's input memory: an entry outside it is reported, never read.
  const uint8_t* memory = nullptr;
  uint64_t memorySize = 0;
  uint64_t bytesWritten = 0;
};

// The multiplexer clock the packetiser advances: 27 MHz ticks, and T ticks per output byte.
struct PSClock {
  double clock = 0;
  double T = 0;
};

class CPSPacketiser {
 public:
  static constexpr uint32_t kMaxSystemStreams = 64;

  CPSPacketiser(IEngineOutput& output, IEngineReport& report) : output(output), report(report) {}

  // Mux rate in 50 bytes/s units: 25,200 for DVD, else (program bit rate / 8) / 50.
  static uint32_t MuxRate(int32_t compatibility, int64_t programBitrate);
  // P-STD buffer scale and size of an EB size: scale 0 while size / 128 fits 13 bits.
  static void PSTDOf(int32_t ebSize, uint8_t& scale, uint16_t& size);

  struct SystemStream {
    uint8_t streamId;
    bool ac3;
    int32_t announcedBitrate;
    int32_t ebSize;
    uint8_t streamType = 0;  // the map's stream_type byte (0: not listed)
    bool aac = false;        // AAC: readers take 0xC0 to 0xDF for MPEG audio without the map
  };
  // Run set-up: the mux rate, the system header of the streams in use; both pending flags.
  void Start(int32_t compatibility, uint32_t muxRate, const std::vector<SystemStream>& streams);
  // The system header (and map) again over the streams' buffer sizes as now known, while it is
  // unwritten.
  void UpdateSystemHeader(const std::vector<SystemStream>& streams);

  // Video and audio entries.
  void WritePSPacket(PSStream& s, const PacketEntry& e, PSClock& clk);
  // PCM (DVD LPCM) entries: one pack each; `muxTime` the multiplexer time in 100 ns.
  void WritePCMPacket(PSStream& s, const PacketEntry& e, PSClock& clk, int64_t muxTime);
  // Entries already PES (type 20, subtitles).
  void WritePrePacketised(PSStream& s, const PacketEntry& e, PSClock& clk);
  void WriteEndCode();

  const std::vector<uint8_t>& SystemHeader() const { return systemHeader; }
  // The program stream map written behind the system header (empty: none).
  const std::vector<uint8_t>& StreamMap() const { return streamMap; }
  bool SystemHeaderPending() const { return systemHeaderPending; }
  // Bytes the first pack gives the system header and the map.
  int64_t SystemBytes() const { return int64_t(systemHeader.size() + streamMap.size()); }
  uint64_t PaddingBytes() const { return paddingBytes; }
  uint64_t BytesWritten() const { return bytesWritten; }

 private:
  void BuildSystemHeader(const std::vector<SystemStream>& streams);
  void BuildStreamMap(const std::vector<SystemStream>& streams);
  // The system header and the map into the pack, once.
  void PutSystemHeader();
  void PutPackHeader(uint64_t scrBase, uint32_t scrExtension);
  void PutPadding(int32_t n);
  bool DataReadable(const PSStream& s, const uint8_t* p, int64_t n);
  void Flush();

  IEngineOutput& output;
  IEngineReport& report;
  int32_t compat = kCompatNone;
  uint32_t rate = 0;
  std::vector<uint8_t> systemHeader;
  std::vector<uint8_t> streamMap;
  bool systemHeaderPending = false;
  uint64_t paddingBytes = 0;
  uint64_t bytesWritten = 0;
  uint64_t sinceAlignment = 0;
  std::vector<uint8_t> pack;
};

}  // namespace m2mux
