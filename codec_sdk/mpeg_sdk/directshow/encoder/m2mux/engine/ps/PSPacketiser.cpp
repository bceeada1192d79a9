/*
 * Turns queue entries into program stream packs, building each pack in the shared buffer `pack`
 * and handing it to the output in `Flush`. `Start` must run first: it fixes the mux rate and
 * prepares the system header, which the first pack written then takes along, whichever of the
 * three packet writers produces it. The writers share the caller's `PSClock`, which they advance
 * by the bytes they send, and the per-stream `pstdPending` flag, which makes the buffer size go
 * out once per stream. Byte counters grow in `Flush`, so they cover headers and padding too.
 */
#include "PSPacketiser.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "PESPacketHdr.h"
#include "spl/ts_headers.h"

namespace m2mux {

namespace {

// Appends the five-byte PES time stamp. `prefix` is its leading four bits: 2 for a PTS alone, 3
// for a PTS with a DTS behind it, 1 for that DTS.
void Stamp(std::vector<uint8_t>& out, uint8_t prefix, int64_t time100ns) {
  uint8_t b[5];
  SPL::BitstreamWriter w;
  w.Init(b, 5);
  NS_PES::PutTimeStamp(w, prefix, time100ns);
  out.insert(out.end(), b, b + 5);
}

void Word16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

}  // namespace

// Worked example for 2 channels, 16 bits, 48,000 Hz: format byte 1, frame 2 * 16 * 10 = 320 bytes
// (80 samples), and a unit of 320 / 4 = 80 samples, which is 150 ticks of 90 kHz. An unlisted
// frequency is coded like 48,000; an unlisted bit depth gets code 3.
LPCMParams LPCMParams::For(int32_t c, int32_t b, int32_t f) {
  LPCMParams p;
  const int q = b == 16 ? 0 : b == 20 ? 1 : b == 24 ? 2 : 3;
  const int fc = f == 48000 ? 0 : f == 96000 ? 1 : f == 44100 ? 2 : f == 32000 ? 3 : 0;
  p.formatByte = uint8_t(q << 6 | fc << 4 | ((c - 1) & 7));
  const int64_t frame = int64_t(c) * b * (f == 96000 ? 20 : 10);
  p.frameSize = int32_t(std::clamp<int64_t>(frame, 0, INT32_MAX));
  const int64_t perSample = int64_t(c) * b / 8;
  p.unitDuration = perSample > 0 && f > 0 ? int32_t((320 / perSample) * 90000 / f) : 0;
  struct Row {
    int32_t payload, first, later;
  };
  Row r{2010, 0, 3};
  // The first packet also carries the 3-byte P-STD extension, so its stuffing is 3 less than
  // later: 5 + 3 + 2 and 5 + 5 both give a 10-byte header field and leave 2,008 bytes for data.
  if ((c == 1 || c == 2) && b == 16) r = {2008, 2, 5};
  else if ((c == 2 && b == 24) || (c == 3 && b == 16)) r = {2004, 6, 0};
  else if (c == 3 && b == 24) r = {1998, 0, 0};
  else if ((c == 4 || c == 5) && b != 24) r = {2000, 0, 0};
  else if ((c == 4 && b == 24) || (c == 6 && b == 16)) r = {1992, 0, 0};
  else if (c == 7) r = {1988, 0, 0};
  else if (c == 8) r = {1984, 0, 0};
  p.payload = r.payload;
  p.firstStuffing = r.first;
  p.laterStuffing = r.later;
  return p;
}

// 8,000,000 bit/s gives 20,000 units. The upper clamp is the largest value the 22-bit field holds.
uint32_t CPSPacketiser::MuxRate(int32_t compatibility, int64_t programBitrate) {
  if (compatibility == kCompatDVD) return 25200;
  const int64_t r = programBitrate / 8 / 50;
  return uint32_t(std::clamp<int64_t>(r, 0, 0x3FFFFF));
}

// Sizes round down to the unit. 237,568 bytes give scale 0 and 1,856; 1,048,576 bytes would need
// 8,192 units of 128, one too many for 13 bits, so they give scale 1 and 1,024.
void CPSPacketiser::PSTDOf(int32_t ebSize, uint8_t& scale, uint16_t& size) {
  const uint32_t eb = uint32_t(std::max(ebSize, 0));
  if ((eb >> 7) <= 0x1FFF) {
    scale = 0;
    size = uint16_t(eb >> 7);
  } else {
    scale = 1;
    size = uint16_t(std::min<uint32_t>(eb >> 10, 0x1FFF));
  }
}

// `rate` has to be set before the system header is built, because its bytes go into it.
void CPSPacketiser::Start(int32_t compatibility, uint32_t muxRate, const std::vector<SystemStream>& streams) {
  compat = compatibility;
  rate = muxRate & 0x3FFFFF;
  BuildSystemHeader(streams);
  systemHeaderPending = true;
  paddingBytes = bytesWritten = sinceAlignment = 0;
  pack.reserve(70000);
}

// Once the first pack has gone out, a call here changes nothing.
void CPSPacketiser::UpdateSystemHeader(const std::vector<SystemStream>& streams) {
  if (systemHeaderPending) BuildSystemHeader(streams);
}

// A bound never below the stream's EB size: the PES headers announce that size as its buffer.
static uint32_t BoundUnits(uint32_t fromRate, int32_t ebSize, uint32_t unit) {
  // Rounds up, so a partly used unit still counts: 237,569 bytes in 1,024-byte units give 233.
  const uint32_t eb = (uint32_t(std::max(ebSize, 0)) + unit - 1) / unit;
  return std::min<uint32_t>(std::max(fromRate, eb), 0x1FFF);
}

void CPSPacketiser::BuildSystemHeader(const std::vector<SystemStream>& streams) {
  systemHeader.clear();
  const size_t n = std::min<size_t>(streams.size(), kMaxSystemStreams);
  int audio = 0, video = 0;
  std::vector<uint8_t> entries;
  for (size_t i = 0; i < n; ++i) {
    const SystemStream& s = streams[i];
    entries.push_back(s.streamId);
    if (s.streamId >= 0xE0 && s.streamId <= 0xEF) {
      // '11', scale 1 (1,024-byte units).
      const uint32_t units = BoundUnits(uint8_t(std::max(s.announcedBitrate, 0) / 8192), s.ebSize, 1024);
      entries.push_back(uint8_t(0xE0 | units >> 8));
      entries.push_back(uint8_t(units));
      ++video;
    } else if ((s.streamId >= 0xC0 && s.streamId <= 0xDF) || s.ac3) {
      // '11', scale 0 (128-byte units).
      const uint32_t units = BoundUnits(uint8_t(std::max(s.announcedBitrate, 0) / 1024), s.ebSize, 128);
      entries.push_back(uint8_t(0xC0 | units >> 8));
      entries.push_back(uint8_t(units));
      ++audio;
    } else {
      // '11', scale 1 and the EB size in 1,024-byte units.
      const uint32_t units = std::min<uint32_t>(uint32_t(std::max(s.ebSize, 0)) / 1024, 0x1FFF);
      entries.push_back(uint8_t(0xE0 | units >> 8));
      entries.push_back(uint8_t(units));
    }
  }
  const uint8_t head[] = {0, 0, 1, 0xBB};
  systemHeader.assign(head, head + 4);
  // The length counts the six fixed bytes below and three per stream: 12 for two streams, 18 bytes
  // with start code and length.
  Word16(systemHeader, uint32_t(6 + 3 * n));
  // The 22-bit rate sits between two marker bits: 25,200 becomes 80 C4 E1.
  systemHeader.push_back(uint8_t(rate >> 15 | 0x80));
  systemHeader.push_back(uint8_t(rate >> 7));
  systemHeader.push_back(uint8_t(rate << 1 | 1));
  systemHeader.push_back(uint8_t(std::min(audio, 63) << 2));
  systemHeader.push_back(uint8_t(0x20 | std::min(video, 31)));
  systemHeader.push_back(0x7F);
  systemHeader.insert(systemHeader.end(), entries.begin(), entries.end());
  // Rebuilt together with the header, so that `SystemBytes` matches what the first pack will take.
  BuildStreamMap(streams);
}

void CPSPacketiser::BuildStreamMap(const std::vector<SystemStream>& streams) {
  streamMap.clear();
  const size_t n = std::min<size_t>(streams.size(), kMaxSystemStreams);
  // Without an AAC stream the map stays empty, and `PutSystemHeader` then adds nothing for it.
  if (std::none_of(streams.begin(), streams.begin() + long(n), [](const SystemStream& s) { return s.aac; })) return;
  // The streams under audio and video stream ids, each with its stream_type and no descriptors.
  std::vector<uint8_t> entries;
  for (size_t i = 0; i < n; ++i) {
    const SystemStream& s = streams[i];
    if (s.streamId < 0xC0 || s.streamId > 0xEF || !s.streamType) continue;
    const uint8_t entry[] = {s.streamType, s.streamId, 0, 0};
    entries.insert(entries.end(), entry, entry + 4);
  }
  const uint8_t head[] = {0, 0, 1, 0xBC};
  streamMap.assign(head, head + 4);
  Word16(streamMap, uint32_t(10 + entries.size()));  // from behind the length to the CRC's end
  streamMap.push_back(0xE0);  // current map, version 0
  streamMap.push_back(0xFF);
  Word16(streamMap, 0);  // no program descriptors
  Word16(streamMap, uint32_t(entries.size()));
  streamMap.insert(streamMap.end(), entries.begin(), entries.end());
  // The CRC covers the map from its start code on, so it must be computed before its own four
  // bytes are appended, high byte first.
  const uint32_t crc = SPL_TS::TSTable::CRC32(streamMap.data(), uint32_t(streamMap.size()));
  for (int shift = 24; shift >= 0; shift -= 8) streamMap.push_back(uint8_t(crc >> shift));
}

void CPSPacketiser::PutSystemHeader() {
  if (!systemHeaderPending) return;
  pack.insert(pack.end(), systemHeader.begin(), systemHeader.end());
  pack.insert(pack.end(), streamMap.begin(), streamMap.end());
  systemHeaderPending = false;
}

// Spreads the 33-bit base and the 9-bit extension around marker bits. Base 90,000 with extension 0
// gives 44 00 16 FC 84 01. The mask lets the base wrap at 33 bits; the last byte announces no pack
// stuffing.
void CPSPacketiser::PutPackHeader(uint64_t base, uint32_t ext) {
  base &= 0x1FFFFFFFFull;
  const uint8_t h[14] = {0, 0, 1, 0xBA,
                         uint8_t(((base >> 27) & 0x38) | 0x44 | ((base >> 28) & 3)),
                         uint8_t(base >> 20),
                         uint8_t(((base >> 12) & 0xF8) | 4 | ((base >> 13) & 3)),
                         uint8_t(base >> 5),
                         uint8_t((base << 3) | 4 | ((ext >> 7) & 3)),
                         uint8_t((ext << 1) | 1),
                         uint8_t(rate >> 14),
                         uint8_t(rate >> 6),
                         uint8_t((rate << 2) | 3),
                         0xF8};
  pack.insert(pack.end(), h, h + 14);
}

// `n` is the whole packet, header included: 16 gives a length field of 10 and ten FF bytes.
void CPSPacketiser::PutPadding(int32_t n) {
  if (n < 6) return;  // no padding packet is shorter than its own header
  const uint8_t h[] = {0, 0, 1, 0xBE};
  pack.insert(pack.end(), h, h + 4);
  Word16(pack, uint32_t(n - 6));
  pack.insert(pack.end(), size_t(n - 6), 0xFF);
  paddingBytes += uint64_t(n);
}

// The range test subtracts rather than adding `n` to the pointer, so a large size cannot wrap
// around. An empty entry passes whatever its pointer is.
bool CPSPacketiser::DataReadable(const PSStream& s, const uint8_t* p, int64_t n) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p), m = reinterpret_cast<uintptr_t>(s.memory);
  if (n == 0) return true;
  if (s.memory && p && a >= m && uint64_t(a - m) <= s.memorySize && uint64_t(n) <= s.memorySize - (a - m))
    return true;
  char text[64];
  std::snprintf(text, sizeof text, "R35: Bad data pointer %" PRIXPTR, a);
  report.ReportFatal(text);
  return false;
}

void CPSPacketiser::Flush() {
  if (pack.empty()) return;
  output.Write(pack.data(), uint32_t(pack.size()));
  bytesWritten += pack.size();
  sinceAlignment += pack.size();
  pack.clear();
}

// Splits an entry over as many packs as it needs. Time stamps and the AC-3 header go only into the
// first piece, and the P-STD extension into the stream's first packet.
void CPSPacketiser::WritePSPacket(PSStream& s, const PacketEntry& e, PSClock& clk) {
  if (e.size == 0) return;
  if (e.size < 0) {
    report.ReportFatal("PS sample size < 0");
    return;
  }
  const bool withPTS = e.hasPTS != 0;
  const bool withDTS = e.hasTime && e.dts != e.pts;
  const bool readable = DataReadable(s, e.data, e.size);
  int64_t remaining = e.size;
  int64_t offset = 0;
  bool first = true;
  while (remaining > 0) {
    const bool pts = first && withPTS, dts = first && withPTS && withDTS;
    // `g` is the PES header data length: 13 for PTS, DTS and P-STD extension together, less those
    // absent. A PTS alone leaves 5.
    int32_t g = 13 - (s.pstdPending ? 0 : 3) - (pts ? 0 : 5) - (dts ? 0 : 5);
    const int32_t priv = first && s.ac3 ? 4 : 0;
    int64_t L, data, gap = 0;
    if (s.pesSize > 0) {
      // The first pack gives up room for the system header, keeping its total size: 2,028 with 18
      // system bytes leaves 2,010. This must be read before `PutSystemHeader` clears the flag.
      L = s.pesSize - (systemHeaderPending ? SystemBytes() : 0);
      const int64_t h = L - priv - g - 3;
      if (h <= 0) {  // no room for data: the fixed size cannot hold this stream's headers
        report.ReportFatal("PS sample size < 0");
        return;
      }
      if (remaining < h) {
        // A padding packet needs at least 6 bytes, so a gap of up to 5 becomes header stuffing
        // instead. With room for 1,994 bytes, 1,990 left adds 4 to `g`; 1,000 left shortens `L` by
        // 994.
        const int64_t k = h - remaining;
        if (k <= 5) {
          g += int32_t(k);
        } else {
          L -= k;
          gap = k;
        }
      }
      data = std::min(remaining, h);
    } else {
      const int64_t h = 65511 - priv - g;
      if (remaining < h) {
        // Equals data plus headers: 1,000 bytes with `g` 5 and no AC-3 header give 1,008.
        L = 65514 - (h - remaining);
        data = remaining;
      } else {
        L = 65514;
        data = h;
      }
    }
    // Repeats the sum for `g` to find what was added to it, so it has to run before `pstdPending`
    // is cleared below.
    const int32_t stuffing = g - (13 - (s.pstdPending ? 0 : 3) - (pts ? 0 : 5) - (dts ? 0 : 5));
    // The pack header carries the clock as it stood before this packet; the advance comes after
    // it.
    PutPackHeader(uint64_t(clk.clock) / 300, uint32_t(uint64_t(clk.clock) % 300));
    PutSystemHeader();
    clk.clock += clk.T * double(L);
    const uint8_t start[] = {0, 0, 1, s.streamId};
    pack.insert(pack.end(), start, start + 4);
    Word16(pack, uint32_t(L));
    pack.push_back(first ? 0x84 : 0x80);
    pack.push_back(uint8_t((pts ? 0x80 : 0) | (dts ? 0x40 : 0) | (s.pstdPending ? 0x01 : 0)));
    pack.push_back(uint8_t(g));
    if (pts) Stamp(pack, dts ? 3 : 2, e.pts);
    if (dts) Stamp(pack, 1, e.dts);
    if (s.pstdPending) {
      uint8_t scale;
      uint16_t size;
      PSTDOf(s.ebSize, scale, size);
      pack.push_back(0x1E);
      // Bits '01', the scale, then 13 bits of size: 237,568 bytes give 0x4740.
      Word16(pack, uint32_t(0x4000 | scale << 13 | size));
      s.pstdPending = false;
    }
    pack.insert(pack.end(), size_t(stuffing), 0xFF);
    if (priv) pack.insert(pack.end(), s.ac3Header, s.ac3Header + 4);
    if (readable)
      pack.insert(pack.end(), e.data + offset, e.data + offset + data);
    if (s.pesSize > 0 && s.padding && gap > 5) {
      PutPadding(int32_t(gap));
      if (compat == kCompatDVD) clk.clock += clk.T;
    }
    Flush();
    remaining -= data;
    offset += data;
    first = false;
  }
  s.bytesWritten += uint64_t(e.size);
}

void CPSPacketiser::WritePCMPacket(PSStream& s, const PacketEntry& e, PSClock& clk, int64_t muxTime) {
  if (e.size < 0) {
    report.ReportFatal("PS sample size < 0");
    return;
  }
  if (compat == kCompatNone) {
    const int32_t c = int32_t(sinceAlignment % 16);
    // A remainder under 8 bytes grows by 16, so the padding has 8 to 23 bytes: `c` = 10 gives 22,
    // not 6.
    if (c > 0) PutPadding(16 - c < 8 ? 32 - c : 16 - c);
    sinceAlignment = 0;
  }
  const int32_t stuffing = s.pstdPending ? s.lpcm.firstStuffing : s.lpcm.laterStuffing;
  const int32_t c = 5 + (s.pstdPending ? 3 : 0) + stuffing;
  // 2,028 is a 2,048-byte pack less the 14-byte pack header and the 6 bytes of PES start code and
  // length. The 10 are three PES header bytes and the seven private ones. One entry makes one
  // pack, so data past this limit is not carried into another.
  const int64_t data = std::min<int64_t>(e.size, 2028 - c - 10);
  const int64_t k = 2028 - c - data - 10;
  const int64_t L = 2028 - k;
  clk.clock += clk.T * double(L);
  const uint64_t t = uint64_t(std::max<int64_t>(muxTime, 0));
  // Here the pack time comes from `muxTime`, not from the clock: 1,050 units of 100 ns are 2,835
  // ticks of 27 MHz, base 9 and extension 135. Negative times count as 0.
  PutPackHeader(t * 9 / 1000, uint32_t(t * 27 / 10 % 300));
  PutSystemHeader();
  const uint8_t start[] = {0, 0, 1, 0xBD};
  pack.insert(pack.end(), start, start + 4);
  Word16(pack, uint32_t(L));
  pack.push_back(0x80);
  pack.push_back(uint8_t((e.hasPTS ? 0x80 : 0) | (s.pstdPending ? 0x01 : 0)));
  pack.push_back(uint8_t(c));
  Stamp(pack, 2, e.pts);
  if (s.pstdPending) {
    // A fixed buffer size, independent of `ebSize`: scale 1 and 58 units, 59,392 bytes.
    const uint8_t ext[] = {0x1E, 0x60, 0x3A};
    pack.insert(pack.end(), ext, ext + 3);
    s.pstdPending = false;
  }
  pack.insert(pack.end(), size_t(stuffing), 0xFF);
  // A frame begun counts as one: 2,008 bytes in frames of 320 give 7. The test avoids dividing by
  // a zero frame size.
  const int64_t frames = s.lpcm.frameSize > 0 ? (data + s.lpcm.frameSize - 1) / s.lpcm.frameSize : 0;
  const uint8_t priv[7] = {s.subId, uint8_t(frames), 0, 4, 0, s.lpcm.formatByte, 0x80};
  pack.insert(pack.end(), priv, priv + 7);
  if (DataReadable(s, e.data, data)) {
    const size_t at = pack.size();
    pack.insert(pack.end(), e.data, e.data + data);
    if (!s.dvdLpcmInput)
      for (size_t i = at; i + 1 < pack.size(); i += 2) std::swap(pack[i], pack[i + 1]);
  }
  if (k > 7) PutPadding(int32_t(k));
  Flush();
  s.bytesWritten += uint64_t(data);
}

void CPSPacketiser::WritePrePacketised(PSStream& s, const PacketEntry& e, PSClock& clk) {
  if (e.size < 0) {
    report.ReportFatal("PS sample size < 0");
    return;
  }
  // Unlike `WritePSPacket`, the clock advances first, so the pack header shows the time after this
  // entry.
  clk.clock += clk.T * double(e.size);
  PutPackHeader(uint64_t(clk.clock) / 300, uint32_t(uint64_t(clk.clock) % 300));
  PutSystemHeader();
  const uint32_t headerLength = std::min<uint32_t>(e.headerLength, sizeof e.header);
  if (s.subtitles && headerLength) pack.insert(pack.end(), e.header, e.header + headerLength);
  if (DataReadable(s, e.data, e.size)) pack.insert(pack.end(), e.data, e.data + e.size);
  if (s.subtitles && headerLength >= 6) {
    // The entry's own PES length, high byte first, is filled up to the stream's fixed size: 1,500
    // against 2,028 asks for 528 bytes of padding. `PutPadding` drops a difference under 6.
    const int32_t length = e.header[4] << 8 | e.header[5];
    if (length < s.pesSize) PutPadding(s.pesSize - length);
  }
  Flush();
  s.bytesWritten += uint64_t(e.size);
}

// Ends the program stream, so it belongs after the last packet. It goes out without a pack header
// but counts in `bytesWritten`.
void CPSPacketiser::WriteEndCode() {
  const uint8_t end[] = {0, 0, 1, 0xB9};
  pack.insert(pack.end(), end, end + 4);
  Flush();
}

}  // namespace m2mux
