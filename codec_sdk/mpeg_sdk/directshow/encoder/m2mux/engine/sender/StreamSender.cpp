/*
 * Carries one stream from access units to 188-byte transport packets and models the decoder
 * buffers it fills on the way. PrepareRun resets the state and drops the models, so
 * CreateBufferModels has to follow it. The producer cuts units into PES entries and pushes them on
 * the queue, while the scheduler asks whether the stream may deliver and takes packets from the
 * queue head. Both sides change the queue under the same lock, and a producer facing a full queue
 * drives the scheduler itself. For program stream output, units are queued uncut.
 */
#include "StreamSender.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace m2mux {

namespace {

int32_t Clamp32(double v) {
  if (!(v == v)) return 0;
  return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : int32_t(v);
}
int32_t Clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

bool IsRateAudio(int32_t t) { return t == 2 || t == 3 || t == 7 || t == 11 || t == 20; }

// Bytes per second rounded up to a multiple of 50, and the packets per second of that rate.
int32_t RoundTo50(double rate) { return Clamp32(std::ceil(rate * 0.02) * 50.0); }
int32_t PacketsOf(int32_t rate) { return Clamp32(std::ceil(double(rate) * 0.005319148936170213)); }

}  // namespace

CStreamSender::CStreamSender(ConfigStream& c, IStreamMemory& m, ISenderOwner& o) : cfg(c), memory(m), owner(o) {}

void CStreamSender::FillPESTemplate() {
  std::memset(pesTemplate, 0, sizeof pesTemplate);
  pesTemplate[2] = 0x01;
  pesTemplate[3] = uint8_t(cfg.pesId);
  pesTemplate[6] = 0x80;
}

void CStreamSender::PrepareRun() {
  reported = false;
  const ConfigBrMux& s = owner.Settings();
  const int32_t t = cfg.streamType;
  if (s.compatibility == BrMuxer::kCompatibilityDVD || t == BrMuxer::kDVDSubtitles) {
    cfg.pesPacketSize = 2028;
    cfg.paddingInSmallPackets = 1;
  } else if (s.compatibility == BrMuxer::kCompatibilitySVCD) {
    cfg.pesPacketSize = 2304;
    cfg.paddingInSmallPackets = 1;
  }
  if (cfg.pesPacketSize == 0) cfg.paddingInSmallPackets = 0;
  const uint16_t pesSize = uint16_t(std::clamp(cfg.pesPacketSize, 0, 65535));
  pes.reset(new (std::nothrow) NS_PES::CPESPacketHdr(uint8_t(cfg.pesId), pesSize, uint8_t(cfg.subId)));
  if (pes && s.output == BrMuxer::kProgramStream && t == BrMuxer::kDVDSubtitles) pes->SetPSTD(58);
  // Leads count 27 MHz ticks: 18900000 is 0.7 s, 6750000 is 0.25 s and the default is 1 s. Types
  // 13 and 55 keep the value already held.
  switch (t) {
    case 1: case 8: case 17: maxLead = 18900000; break;
    case 2: case 3: case 7: case 11: case 15: case 32: maxLead = 6750000; break;
    case 13: case 55: break;
    default: maxLead = 27000000; break;
  }
  if (cfg.correctEBSize > 0) {
    ebSize = cfg.correctEBSize;
  } else if (IsRateAudio(t)) {
    ebSize = 3584;
  } else if (IsVideoClass(t)) {
    if (cfg.correctBitrate > 0 && maxLead > 0)
      ebSize = Clamp32(int64_t(cfg.correctBitrate) * (maxLead / 27000000));
    else if (cfg.announcedBitrate > 0 && maxLead > 0)
      ebSize = Clamp32(double(maxLead) * (1.0 / 27000000.0) * double(cfg.announcedBitrate));
    else
      ebSize = 1000000;
  }
  tbLeakRate = 0.0;
  const int32_t r = cfg.correctBitrate > 0 ? cfg.correctBitrate : cfg.announcedBitrate > 0 ? cfg.announcedBitrate : 0;
  // The factor is 188 / (184 * 8): bits become bytes, plus a 4-byte packet header for each 184
  // bytes of payload. 256000 bits per second give 32696, which RoundTo50 lifts to 32700.
  byteRate = RoundTo50(std::ceil(double(r) * 0.1277173913043478));
  packetsPerSecond = PacketsOf(byteRate);
  queue.Clear();
  // CreateBufferModels builds a model where none exists, so old ones must go here or they would
  // keep the previous run's size and rate.
  eb.reset();
  tb.reset();
  writer.SetPID(uint16_t(cfg.streamId));
  writer.SetContinuity(0);
  writer.Reset();
  pstdPending = true;
  readiness = kNothing;
  flags = 0;
  FillPESTemplate();
}

// Durations are in 100 ns units. One outside 1 to 10000000 leaves frameDuration alone, and the
// unit rate then comes from 400000 for video (25 per second) or 240000 otherwise (41, truncated).
int32_t CStreamSender::SetFrameDuration(int64_t d) {
  int64_t use = d;
  if (d > 0 && d <= 10000000)
    frameDuration = d;
  else
    use = IsVideoClass(cfg.streamType) ? 400000 : 240000;
  cfg.unitsPerSecond = int32_t(10000000 / use);
  return cfg.unitsPerSecond;
}

int CStreamSender::StreamInfoComplete(int64_t d) {
  // Once a run: a scanner reset by a flush describes its stream again, which must not count
  // for another stream still being described.
  if (!reported) owner.StreamDescribed();
  reported = true;
  SetFrameDuration(frameDuration);
  const bool video = IsVideoClass(cfg.streamType);
  if (cfg.announcedBitrate == 0) cfg.announcedBitrate = video ? 2000000 : 256000;
  if (d > 0) cfg.unitsPerSecond = Clamp32(10000000 / d);
  const int64_t u = cfg.unitsPerSecond;
  const int32_t r = cfg.correctBitrate > 0 ? cfg.correctBitrate : cfg.announcedBitrate;
  const int32_t output = owner.Settings().output;
  if (output == BrMuxer::kTransportStream) {
    if (d != 0) {
      // Audio example: 256000 bits per second with d = 240000 gives 41 units, so 32696 + 41 * 209
      // = 41265, rounded up to 41300 bytes or 220 packets per second.
      byteRate = RoundTo50(std::ceil(double(r) * 0.1277173913043478) + double(u) * (video ? 214 : 209));
    } else {
      const double base = cfg.correctBitrate > 0 ? cfg.correctBitrate : cfg.announcedBitrate > 0 ? cfg.announcedBitrate : 0;
      byteRate = base > 0 ? Clamp32(std::trunc(1.05 * base)) : 100000;
    }
    packetsPerSecond = Clamp32(std::ceil(double(byteRate) / 188.0));
    return 0;
  }
  if (output != BrMuxer::kProgramStream) return 1;
  int64_t b = r / 8;
  const int32_t t = cfg.streamType;
  int64_t h = (t == 2 || t == 7 || t == 11 || t == 20) ? 8 : t == 3 ? 12 : 3;
  const int64_t p = cfg.pesPacketSize;
  if (video) {
    const int32_t compat = owner.Settings().compatibility;
    if (compat == BrMuxer::kCompatibilityDVD || compat == BrMuxer::kCompatibilitySVCD) {
      h += (u * 25) / 3;
      if (u > 0) b += (p / 2) / (2 * u);
    } else {
      b += (u * 30) / 3;
    }
  }
  int64_t rate;
  if (p != 0 && p - h > 0) {
    // Payload bytes plus h for each PES packet begun in a second. With b = 32000, p = 2028 and h =
    // 8 that is 16 packets and 32128 bytes.
    rate = b + int64_t(std::ceil(double(b) / double(p - h)) * double(h));
  } else {
    rate = b + u * h;
    if (IsRateAudio(t) && d > 0) rate += (10000000 / d) * h;
  }
  byteRate = Clamp32(rate);
  return 1;
}

bool CStreamSender::Enqueue(const PacketEntry& e) {
  bool queued;
  {
    SPL::ScopedLock hold(lock);
    queued = queue.Push(e) == 0;
  }
  if (queued) return true;
  owner.SetProducerBlocked(true);
  while (!queued && !owner.ProducerMustStop()) {
    // The step runs before the lock is taken, because sending from this queue takes the same lock.
    owner.RunSchedulerStep();
    SPL::ScopedLock hold(lock);
    queued = queue.Push(e) == 0;
  }
  owner.SetProducerBlocked(false);
  return queued;
}

int CStreamSender::PacketiseUnit(const PacketEntry& unit) {
  if (!pes) return 0;
  const int32_t output = owner.Settings().output;
  if (output == BrMuxer::kProgramStream) {
    // Program stream output queues whole units; the scheduler cuts them into packs.
    PacketEntry e = unit;
    e.delivered = 0;
    e.headerLength = 0;
    if (Enqueue(e) && unit.hasPTS) lastPTSSent = unit.pts;
    return 0;
  }
  const bool transport = output == BrMuxer::kTransportStream || output == BrMuxer::kTimestampedTransportStream;
  const bool wholeUnit = transport && IsVideoClass(cfg.streamType) && cfg.pesPacketSize == 0;
  const int64_t size = std::max<int32_t>(unit.size, 0);
  const int32_t p = cfg.pesPacketSize;
  pes->SetDataAlignment(cfg.streamType != BrMuxer::kDVDSubtitles);
  int64_t done = 0;
  do {
    const bool writeDTS = unit.hasTime && unit.dts != unit.pts && (!unit.hasPTS || unit.pts > unit.dts);
    if (done == 0 && unit.hasPTS) {
      if (writeDTS)
        pes->SetPTSDTS(unit.pts, unit.dts);
      else
        pes->SetPTS(unit.pts);
    }
    const int64_t headerLength = pes->HeaderSize();
    int64_t n;
    // The 6 bytes are the start code, stream id and length field, which p does not count. With p =
    // 2028 and a 14-byte header the payload is 2020 and the whole packet 2034.
    if (p != 0)
      n = std::min<int64_t>(size - done, std::max<int64_t>(p + 6 - headerLength, 1));
    else if (wholeUnit)
      n = size;
    else
      n = std::min<int64_t>(size - done, 65520 - headerLength);
    if (!wholeUnit) n = pes->SetPayload(uint32_t(n));
    // At least one byte must be taken from a non-empty unit, or the loop would not end.
    if (n <= 0 && size > 0) n = std::min<int64_t>(size - done, 1);
    PacketEntry e{};
    uint8_t header[NS_PES::CPESPacketHdr::kBufferSize];
    const uint32_t built = pes->HeaderSize();
    pes->Build(header);
    if (pes->StreamId() != 0xFD) pes->ClearPSTD();
    e.data = unit.data ? unit.data + done : nullptr;
    e.kind = unit.kind;
    e.size = int32_t(n);
    // Each piece carries the unit's times, though the PES writer is given them for the first one,
    // so the lead checks work on later pieces too.
    e.hasPTS = unit.hasPTS;
    e.hasTime = unit.hasTime;
    e.pts = unit.pts;
    e.dts = unit.dts;
    e.headerLength = uint8_t(std::min<uint32_t>(built, sizeof e.header));
    std::memcpy(e.header, header, e.headerLength);
    if (!Enqueue(e)) return 0;
    done += n;
    if (unit.hasPTS) lastPTSSent = unit.pts;
  } while (done < size);
  return 0;
}

// The range test compares n with the bytes left after the offset, which avoids an overflowing sum.
// With 1000 bytes of memory and an offset of 900, n = 100 passes and 101 fails.
bool CStreamSender::InMemory(const uint8_t* p, int64_t n) const {
  if (n == 0) return true;
  const uintptr_t a = reinterpret_cast<uintptr_t>(p), m = reinterpret_cast<uintptr_t>(memory.Start());
  return p && memory.Start() && a >= m && uint64_t(a - m) <= memory.Size() && uint64_t(n) <= memory.Size() - (a - m);
}

// Works on a copy of the head entry, writes the shrunken copy back and pops it once empty, so a
// PES packet spreads over as many calls as it needs. The lock is released before the sink is
// called.
const uint8_t* CStreamSender::SendTransportPacket(int64_t pcr) {
  const uint8_t* packet;
  {
    SPL::ScopedLock hold(lock);
    PacketEntry e;
    if (queue.PeekHead(e) != 0) return nullptr;
    busy = true;
    // The PCR goes in first, since the adaptation field takes room from the payload measured
    // below.
    if (pcr >= 0 && pcrStream) writer.Adaptation().SetPCR(uint64_t(pcr));
    uint32_t headerBytes = 0;
    if (!e.continuation) {
      if (cfg.streamType == BrMuxer::kPrivateData) {
        writer.SetPayloadStart();
        e.continuation = 1;
      } else {
        if (e.kind == 0) writer.Adaptation().SetPriority();
        if (writer.FreePayload() >= e.headerLength) {
          if (eb) {
            PacketEntry unit = e;
            if (!IsVideoClass(cfg.streamType)) unit.size += e.headerLength;
            eb->Push(unit);
          }
          writer.SetPayloadStart();
          writer.AddPayload(e.header, e.headerLength);
          headerBytes = e.headerLength;
          e.continuation = 1;
        }
      }
    }
    const int32_t take = std::min<int32_t>(e.size, writer.FreePayload());
    if (take > 0) {
      if (InMemory(e.data, take)) {
        writer.AddPayload(e.data, uint32_t(take));
      } else {
        char text[64];
        std::snprintf(text, sizeof text, "R35: Bad data pointer %" PRIXPTR, reinterpret_cast<uintptr_t>(e.data));
        owner.Report().ReportFatal(text);
      }
      // The entry advances even after a bad pointer, so a reported entry does not stall the queue.
      e.data += take;
    }
    e.size -= std::max(take, 0);
    queue.ReplaceHead(e);
    if (e.size <= 0) {
      // Must precede PopHead, as the head time tested here belongs to the entry being removed.
      if (queue.HeadTime() != -1) cfg.currentPinPTS = e.dts + frameDuration;
      queue.PopHead();
    }
    if (take > 0) memory.Release(uint32_t(take));
    if (tb) tb->Add(188, owner.SlotCounter());
    if (eb) {
      const bool counted = !IsVideoClass(cfg.streamType) && cfg.streamType != BrMuxer::kIGPES;
      eb->AddDelivered(std::max(take, 0) + int32_t(counted ? headerBytes : 0));
    }
    packet = writer.Finish(NS_TS::CTSPacketHdr::kStreamPacket);
    busy = false;
  }
  owner.Sink().SendPacket(packet);
  return packet;
}

// Sends a PCR without taking anything from the queue; a negative value is sent as 0. The packet
// still adds its 188 bytes to the TB.
int CStreamSender::SendPCRPacket(int64_t pcr) {
  writer.Adaptation().SetPCR(uint64_t(std::max<int64_t>(pcr, 0)));
  const uint8_t* packet = writer.Finish(NS_TS::CTSPacketHdr::kStreamPacket);
  if (tb) tb->Add(188, owner.SlotCounter());
  owner.Sink().SendPacket(packet);
  return 0;
}

// S_OK means ready, S_FALSE wait, and E_FAIL not connected or finished. The tests run in a fixed
// order and readiness keeps the first that fails, so a full TB hides a full EB.
HRESULT CStreamSender::CanDeliver(int64_t* ebTime) {
  if (!Connected() || Finished()) {
    readiness = Connected() && (ended || flushing) ? kEnded : kNothing;
    return E_FAIL;
  }
  if (tb && tb->Leak(owner.SlotCounter()) == kBufOverflow) {
    readiness = kTBFull;
    return S_FALSE;
  }
  const double clock = owner.Clock();
  if (eb) {
    if (double(eb->HeadTime()) < clock) eb->Update(int64_t(clock));
    if (ebTime) *ebTime = eb->HeadTime();
    if (eb->Free() < 184) {
      readiness = kEBFull;
      return S_FALSE;
    }
  }
  if (queue.IsEmpty()) {
    readiness = kNothing;
    return S_FALSE;
  }
  int64_t t = 0;
  uint32_t index = 0;
  // With no timed entry the time is 0, which counts as due.
  if (!queue.FirstTimed(t, index)) t = 0;
  const int64_t t27 = t / 10 * 27;
  // With a lead of 6750000, data timed at 27000000 becomes ready when the clock reaches 20250000.
  if (double(maxLead) < double(t27) - clock) {
    readiness = kTooEarly;
    return S_FALSE;
  }
  readiness = kReady;
  return S_OK;
}

// Unlike CanDeliver, this adds up the reasons: an empty queue with a full EB gives 0x08 + 0x02 =
// 0x0A. Absent and ended streams are reported alone.
void CStreamSender::EvaluateFlags(int32_t r, int64_t* ebTime) {
  flags = 0;
  if (!Present()) {
    flags = kFlagAbsent;
    return;
  }
  if (Finished()) {
    flags += kFlagEnded;
    return;
  }
  if (queue.IsEmpty()) flags += kFlagEmpty;
  const double clock = owner.Clock();
  if (eb && r > 0) {
    if (double(eb->HeadTime()) < clock) eb->Update(int64_t(clock));
    if (ebTime) *ebTime = eb->HeadTime();
    if (eb->Free() < r) {
      // An EB that is already wholly free cannot gain room by waiting, so it grows to the request
      // instead.
      if (eb->Free() == eb->Size())
        eb->SetSize(r);
      else
        flags += kFlagEBFull;
    }
  }
  const int64_t h = queue.HeadTime();
  if (h != -1 && double(maxLead) < double(h / 10 * 27) - clock) flags += kFlagTooEarly;
}

void CStreamSender::CreateBufferModels() {
  const int32_t t = cfg.streamType;
  // Private streams get no models, which is why the users of eb and tb test them for null.
  if (IsPrivateClass(t)) return;
  const int32_t output = owner.Settings().output;
  double rate = 250000;
  int32_t size = ebSize;
  if (IsVideoClass(t)) {
    if (tbLeakRate > 0)
      rate = tbLeakRate;
    else if (cfg.correctBitrate > 0)
      rate = 16.0 * cfg.correctBitrate;
    else if (cfg.announcedBitrate > 0)
      rate = 16.0 * cfg.announcedBitrate;
    else
      rate = 9000000;
  } else if (output == BrMuxer::kTimestampedTransportStream && t == BrMuxer::kAC3) {
    rate = 2000000;
    size = 18640;
  } else if (output == BrMuxer::kTimestampedTransportStream && t == BrMuxer::kIGPES) {
    rate = 48000000;
    size = 1048576;
  }
  if (size <= 0) size = IsVideoClass(t) ? 1000000 : 3584;
  const bool transport = output == BrMuxer::kTransportStream || output == BrMuxer::kTimestampedTransportStream;
  // The argument is the leak per packet time: with T = 2700 ticks and a rate of 250000 it is 25.
  if (transport && !tb) tb.reset(new (std::nothrow) CTBSupervizor(owner.TicksPerUnit() * rate / 27000000.0));
  if (!eb) eb.reset(new (std::nothrow) CEBSupervizor(size));
  tbLeakRate = rate;
  ebSize = size;
}

int CStreamSender::FeedElementaryBuffer(const PacketEntry& entry, int64_t bytes) {
  if (!eb) return 1;
  int r = 0;
  // A continuation that finds no unit in the EB is pushed as a new one, so that its bytes have a
  // unit to count against.
  if (!entry.continuation || eb->Units().IsEmpty()) {
    PacketEntry unit = entry;
    unit.delivered = 0;
    r = eb->Push(unit);
  }
  eb->AddDelivered(int32_t(std::min<int64_t>(bytes, INT32_MAX)));
  return r;
}

}  // namespace m2mux
