/*
 * Decides which stream's data goes out next, and at what point of a 27 MHz clock, for program and
 * transport output. Start builds the tables, picks the PCR streams and resets the counters; the
 * first scheduling call then fixes the clock step T and the buffer models. Transport packets go
 * through SendPacket, which moves the clock by T, so tables, PCRs and data share one time line.
 * Both schedulers ask the streams whether they can deliver, weigh the earliest audio against the
 * earliest video, and return 0 after sending data or 1 when the caller has to come back.
 */
#include "MuxEngine.h"

#include <algorithm>
#include <cmath>

namespace m2mux {

bool EngineProgram::HasActiveStream() const {
  for (CStreamSender* s : streams)
    if (s->Connected()) return true;
  return false;
}

CR35Engine::CR35Engine(ConfigBrMux& s, IEngineOutput& o, IEngineReport& r, IEngineOwner& w)
    : settings(s), output(o), report(r), owner(w), ps(o, r) {}

HRESULT CR35Engine::Start(double start) {
  clk.clock = start;
  RestartClock(start);
  igFlag = true;
  producerBlocked = false;
  // The clock step and the buffer models are left to the first scheduling call, because they
  // depend on figures that the stream scanners deliver after Start.
  clockSetUp = false;
  slots = 0;
  settings.paddingPackets = 0;
  settings.muxerTime = 0;
  patWriter.SetContinuity(0);
  patWriter.Reset();
  std::vector<SPL_TS::TSProgramEntry> entries;
  // The DMB form: MPEG-4 systems descriptors when every stream is H.264 video or AAC.
  dmb.reset();
  if (settings.dmbCompatibility == BrMuxer::kDMB) {
    std::vector<NS_DESCR::CDMBContext::Stream> list;
    for (CStreamSender* s : streams)
      if (s->Present()) list.push_back({s->Type(), uint16_t(s->Config().streamId)});
    dmb = std::make_unique<NS_DESCR::CDMBContext>();
    // If the DMB set-up fails, the context is dropped and BuildPMT falls back to the ordinary
    // descriptors and entries.
    if (!dmb->Setup(list) || dmb->Generator().Generate() == 0) dmb.reset();
  }
  for (EngineProgram* p : programs) {
    // The sum is kept in 64 bits and capped at INT32_MAX, so many large announced rates cannot
    // wrap the 32-bit field.
    int64_t bitrate = 0;
    p->pcrStream = nullptr;
    for (CStreamSender* s : p->streams) {
      s->pcrStream = false;
      if (s->Connected()) bitrate += s->Config().announcedBitrate;
    }
    p->programBitrate = int32_t(std::min<int64_t>(bitrate, INT32_MAX));
    // The configured PCR PID is used if a present stream has it and is connected or exists only
    // for the PCR. Otherwise the first connected stream takes over and pcrPid is changed to its
    // PID. This must happen before BuildPMT, which writes pcrPid into the table.
    for (CStreamSender* s : p->streams)
      if (s->Present() && s->Config().streamId == p->pcrPid && (s->Connected() || s->Type() == BrMuxer::kPCROnly)) {
        p->pcrStream = s;
        break;
      }
    if (!p->pcrStream)
      for (CStreamSender* s : p->streams)
        if (s->Connected()) {
          p->pcrStream = s;
          p->pcrPid = s->Config().streamId;
          break;
        }
    if (p->pcrStream) p->pcrStream->pcrStream = true;
    p->pmtWriter.SetPID(uint16_t(p->programId));
    p->pmtWriter.SetContinuity(0);
    p->sitWriter.SetContinuity(0);
    // A program without a connected stream gets no PAT entry and no PMT; RepeatTables skips it by
    // the same test, so the PAT does not announce a PMT that is not sent.
    if (!p->HasActiveStream()) continue;
    entries.push_back({uint16_t(p->programNumber), uint16_t(p->programId)});
    if (BuildPMT(*p) != S_OK) return E_FAIL;
  }
  if (!pat.Build(uint16_t(settings.transportStreamId), entries)) {
    report.ReportFatal("PAT section does not fit 1024 bytes");
    return E_FAIL;
  }
  // Program stream state: the system header over the streams in use, in the programs' order.
  psStreams.assign(streams.size(), PSStream{});
  for (size_t i = 0; i < streams.size(); ++i) {
    CStreamSender* s = streams[i];
    const ConfigStream& c = s->Config();
    PSStream& st = psStreams[i];
    st.streamId = uint8_t(c.pesId);
    st.subId = uint8_t(c.subId);
    st.pesSize = c.pesPacketSize;
    st.padding = c.paddingInSmallPackets != 0;
    st.pstdPending = true;
    st.ebSize = s->EBSize();
    st.ac3 = s->Type() == BrMuxer::kAC3;
    st.ac3Header[0] = uint8_t(c.subId);
    st.ac3Header[1] = 1;
    st.ac3Header[3] = 1;
    st.pcm = s->Type() == BrMuxer::kPCM;
    st.dvdLpcmInput = c.dvdLpcmInput != 0;
    st.lpcm = LPCMParams::For(2, 16, c.frequency > 0 ? c.frequency : 48000);
    st.subtitles = s->Type() == BrMuxer::kDVDSubtitles;
    st.memory = s->Memory().Start();
    st.memorySize = s->Memory().Size();
  }
  const int32_t firstBitrate = programs.empty() ? 0 : programs[0]->programBitrate;
  ps.Start(settings.compatibility, CPSPacketiser::MuxRate(settings.compatibility, firstBitrate), SystemStreams());
  return S_OK;
}

std::vector<CPSPacketiser::SystemStream> CR35Engine::SystemStreams() const {
  std::vector<CPSPacketiser::SystemStream> system;
  for (EngineProgram* p : programs)
    for (CStreamSender* s : p->streams)
      if (s->Present() && s->Type() != BrMuxer::kPCROnly)
        system.push_back({uint8_t(s->Config().pesId), s->Type() == BrMuxer::kAC3, s->Config().announcedBitrate,
                          s->EBSize(), uint8_t(s->Config().pmtStreamType), s->Type() == BrMuxer::kAAC});
  return system;
}

// Builds the program's descriptors and one entry per stream, then the section. It runs at Start
// and again from SetUpClock, so it clears what the earlier run left in programInfo. PCR-only
// streams get no entry, as their PID appears only as the PCR PID.
HRESULT CR35Engine::BuildPMT(EngineProgram& program) {
  EngineProgram* p = &program;
  const int32_t out = settings.output;
  // Program descriptors.
  p->programInfo.Clear();
  if (out == BrMuxer::kTimestampedTransportStream) {
    NS_DESCR::CHDMV_registrator_descriptor reg;
    NS_DESCR::CHDMV_CC_Descriptor cc;
    reg.Serialise();
    cc.Serialise();
    p->programInfo.Add(reg);
    p->programInfo.Add(cc);
  }
  p->programInfo.Serialise();
  std::vector<NS_TS::CPMT::Entry> es;
  std::vector<NS_DESCR::CRaw_descriptor> raw(p->streams.size());
  for (size_t i = 0; i < p->streams.size(); ++i) {
    CStreamSender* s = p->streams[i];
    if (!s->Present() || s->Type() == BrMuxer::kPCROnly) continue;
    const ConfigStream& c = s->Config();
    const bool withInfo = out == BrMuxer::kTransportStream ||
                          (out == BrMuxer::kTimestampedTransportStream &&
                           (s->Type() == BrMuxer::kH264Video || s->Type() == BrMuxer::kAC3));
    uint16_t infoLength = 0;
    // Descriptors that cannot be taken are reported and left out, but the stream keeps its entry
    // with a length of zero.
    if (withInfo && c.esInfo && c.esInfoLength > 0) {
      if (raw[i].Assign(c.esInfo, uint32_t(c.esInfoLength)))
        infoLength = raw[i].SerialisedSize();
      else
        report.ReportFatal("ES info longer than 63 bytes left out");
    }
    es.push_back({uint8_t(c.pmtStreamType), uint16_t(c.streamId), raw[i].Bytes(), infoLength});
  }
  const uint8_t* info = p->programInfo.Bytes();
  uint32_t infoLength = p->programInfo.Length();
  if (dmb) {
    // The object and scene description streams on PIDs 0x0111 and 0x0112, then every SL
    // entry's stream, each with its SL descriptor.
    info = dmb->Generator().Bytes();
    infoLength = dmb->Generator().Length();
    // The DMB form replaces the ordinary entries altogether, so the list gathered above is
    // discarded.
    es.clear();
    const auto& sl = dmb->Entries();
    for (size_t k = 0; k < sl.size(); ++k)
      es.push_back({uint8_t(k < 2 ? 0x13 : 0x12), sl[k]->PID(), sl[k]->Bytes(), 4});
  }
  if (!p->pmt.Build(uint16_t(p->programNumber), uint16_t(p->pcrPid), info, uint16_t(infoLength), es)) {
    report.ReportFatal("PMT section does not fit 1024 bytes");
    return E_FAIL;
  }
  return S_OK;
}

void CR35Engine::RestartClock(double start) {
  clk.clock = start;
  // Setting the due times to the start makes the tables and PCRs due at once. A pcrSlot of -1
  // matches no slot number, since slots counts up from 0, and so means that no PCR has been sent
  // yet.
  nextPAT = nextPMT = int64_t(start);
  for (EngineProgram* p : programs) p->nextPCR = int64_t(start), p->pcrSlot = -1;
}

void CR35Engine::SetUpClock() {
  clockSetUp = true;
  const int32_t out = settings.output;
  if (out == BrMuxer::kProgramStream) {
    int64_t sum = 0;
    for (CStreamSender* s : streams)
      if (s->Connected()) sum += s->StreamByteRate();
    // With no known byte rate the mux rate stands in, and the lower bound of 1 keeps the divisor
    // above zero.
    if (sum <= 0) sum = int64_t(std::max<uint32_t>(CPSPacketiser::MuxRate(settings.compatibility, 0), 1)) * 50;
    // In program output T is the time of one byte: at 1,000,000 bytes per second it is 27 ticks.
    clk.T = 27000000.0 / double(sum);
  } else if (settings.requiredBitrate > 0) {
    // In transport output T is the time of one packet of 188 * 8 = 1504 bits: at 1,504,000 bit/s,
    // 1000 packets pass per second and T is 27,000 ticks.
    clk.T = 27000000.0 * 1504.0 / double(settings.requiredBitrate);
  } else {
    // Without a required bitrate the packet rate is estimated from the table repeats plus the
    // streams' own needs; intervals of 100 ms for PAT and PMT add 10 packets per second each.
    double rate = 1000.0 / std::max(settings.patInterval, 1) + 1000.0 / std::max(settings.pmtInterval, 1);
    for (CStreamSender* s : streams)
      if (s->Connected() && !s->Finished()) rate += s->PacketsPerSecond();
    const int64_t P = int64_t(rate);
    const int32_t pcrInterval = std::clamp(settings.pcrInterval, 10, 100);
    // The rate is rounded up to a whole number of packets per PCR interval. For 1010 packets per
    // second and 50 ms, 50.5 becomes 51 packets, which gives 1020 per second and a T of about
    // 26,471 ticks.
    const int64_t E = int64_t(std::ceil(double(P) * pcrInterval * 0.001));
    const int64_t F = std::max<int64_t>(E * 1000 / pcrInterval, 1);
    clk.T = 27000000.0 / double(F);
  }
  for (CStreamSender* s : streams)
    if (s->Connected()) s->CreateBufferModels();
  // Copies the buffer sizes again, as those taken at Start may be out of date; this has to come
  // before the system header is rewritten.
  for (size_t i = 0; i < streams.size() && i < psStreams.size(); ++i) psStreams[i].ebSize = streams[i]->EBSize();
  // The scanners have reported the streams' buffer sizes by now.
  if (out == BrMuxer::kProgramStream) ps.UpdateSystemHeader(SystemStreams());
  if (out == BrMuxer::kTimestampedTransportStream) {
    for (EngineProgram* p : programs) {
      // The peak rate is derived from T, so this descriptor can be built only after the step is
      // known.
      NS_DESCR::CPartial_transport_stream_descriptor d(NS_DESCR::CPartial_transport_stream_descriptor::PeakRate(clk.T));
      d.Serialise();
      p->transmissionInfo.Clear();
      p->transmissionInfo.Add(d);
      p->transmissionInfo.Serialise();
      p->sit.Build(uint16_t(p->programNumber), p->transmissionInfo.Bytes(), uint16_t(p->transmissionInfo.Length()));
    }
  }
  // The streams are described now: their scanners may have given them descriptors (VC-1's
  // registration) that the tables built at Start could not hold yet.
  if (out != BrMuxer::kProgramStream)
    for (EngineProgram* p : programs)
      if (p->HasActiveStream()) BuildPMT(*p);
  owner.ResetClockStart(*this);
}

void CR35Engine::SendPacket(const uint8_t* packet) {
  if (settings.output == BrMuxer::kTimestampedTransportStream) {
    // The stamp is the low 30 bits of the clock, high byte first, which leaves the top two bits
    // zero. It wraps about every 39.8 seconds (2^30 / 27,000,000).
    const uint32_t stamp = uint32_t(int64_t(clk.clock)) & 0x3FFFFFFF;
    stamped[0] = uint8_t(stamp >> 24);
    stamped[1] = uint8_t(stamp >> 16);
    stamped[2] = uint8_t(stamp >> 8);
    stamped[3] = uint8_t(stamp);
    std::copy(packet, packet + 188, stamped + 4);
    output.Write(stamped, 192);
  } else {
    output.Write(packet, 188);
  }
  // The clock moves after the write, so a packet is stamped with the time at which it starts.
  // slots moves along with it and gives the position in packet units.
  clk.clock += clk.T;
  ++slots;
}

// Sends the tables whose time falls within the coming packet slot. The PAT goes first and moves
// the clock, so the PMT test already sees the later time.
bool CR35Engine::RepeatTables() {
  bool wrote = false;
  if (clk.clock + clk.T >= double(nextPAT)) {
    NS_TS::SendSection(patWriter, pat, *this);
    // The next time is counted from the due time, not from the present clock, so a late table does
    // not shift the ones after it. An interval of 100 ms is 2,700,000 ticks.
    nextPAT += int64_t(settings.patInterval) * 27000;
    wrote = true;
  }
  if (clk.clock + clk.T >= double(nextPMT)) {
    for (EngineProgram* p : programs) {
      if (!p->HasActiveStream()) continue;
      NS_TS::SendSection(p->pmtWriter, p->pmt, *this);
      if (settings.output == BrMuxer::kTimestampedTransportStream) NS_TS::SendSection(p->sitWriter, p->sit, *this);
    }
    // One due time serves all programs, so their PMTs go out together.
    nextPMT += int64_t(settings.pmtInterval) * 27000;
    wrote = true;
  }
  return wrote;
}

// Gives every active program whose PCR is due a packet that carries it. A result of 1 means that a
// PCR stream has no data yet and the caller must wait for input.
int CR35Engine::InsertDuePCRs() {
  int mustWait = 0;
  for (EngineProgram* p : programs) {
    // Read anew for each program, because a packet sent for the one before has moved the clock.
    const int64_t now = int64_t(std::ceil(clk.clock));
    if (now < p->nextPCR || !p->HasActiveStream() || !p->pcrStream) continue;
    CStreamSender* s = p->pcrStream;
    int64_t ebTime = -1;
    const HRESULT hr = s->CanDeliver(&ebTime);
    const int32_t code = s->ReadinessCode();
    bool sent = false;
    // A stream that can deliver carries the PCR in a data packet. One that is held back, or that
    // may be missing, gets a packet with the PCR alone, so that its state does not delay the clock
    // reference.
    if (hr == S_OK) {
      sent = s->SendTransportPacket(now) != nullptr;
    } else if (hr == E_FAIL || code == CStreamSender::kEBFull || code == CStreamSender::kTooEarly ||
               (code == CStreamSender::kNothing && settings.allowMissingInputs)) {
      s->SendPCRPacket(now);
      sent = true;
    } else if (code == CStreamSender::kTBFull) {
      // nextPCR is unchanged, so the PCR stays due and is tried again on the next call.
      return 0;
    } else if (code == CStreamSender::kNothing) {
      mustWait = 1;
    }
    if (sent) {
      p->nextPCR = now + int64_t(std::clamp(settings.pcrInterval, 10, 100)) * 27000;
      // slots already counts the packet just sent. As long as pcrSlot equals slots, nothing has
      // been sent or skipped since this PCR, and the gap handling need not ask for another.
      p->pcrSlot = slots;
    }
  }
  return mustWait;
}

// Sorts the streams into sendable, held back and empty, and picks one to send. If there is none,
// mayAdvance tells whether the clock may run on, and earliest27 holds the time, in 27 MHz ticks,
// at which the first held stream may be released.
CStreamSender* CR35Engine::ChooseTransportStream(bool& mayAdvance, int64_t& earliest27) {
  int held = 0, empty = 0;
  bool haveRelease = false;
  int64_t earliest = 0;
  CStreamSender *audio = nullptr, *video = nullptr;
  int64_t audioTime = 0, videoTime = 0;
  for (CStreamSender* s : streams) {
    int64_t ebTime = -1;
    const HRESULT hr = s->CanDeliver(&ebTime);
    if (hr == E_FAIL) continue;
    const int32_t code = s->ReadinessCode();
    if (hr == S_OK) {
      const int32_t t = s->Type();
      const int64_t head = s->Queue().HeadTime();
      if (IsAudioClass(t) || t == BrMuxer::kIGPES || IsPrivateClass(t)) {
        // The comparison is strict, so of two streams with equal head times the one earlier in the
        // list wins.
        if (!audio || head < audioTime) audio = s, audioTime = head;
      } else if (IsVideoClass(t)) {
        if (!video || head < videoTime) video = s, videoTime = head;
      }
      continue;
    }
    int64_t release;
    if (code == CStreamSender::kEBFull || code == CStreamSender::kTBFull) {
      ++held;
      // A full transport buffer drains within slots, so it has no release time of its own. The -1
      // undercuts real times and makes the caller move on by a single slot before it looks again.
      release = code == CStreamSender::kTBFull ? -1 : ebTime;
    } else if (code == CStreamSender::kTooEarly) {
      ++held;
      int64_t dts = 0;
      uint32_t index = 0;
      s->Queue().FirstTimed(dts, index);
      // MaxLead is turned from 27 MHz ticks into 100 ns units here: 27,000,000 / 27 * 10 is
      // 10,000,000, or one second.
      release = dts + s->FrameDuration() - s->MaxLead() / 27 * 10;
    } else {
      ++empty;
      continue;
    }
    if (!haveRelease || release < earliest) earliest = release, haveRelease = true;
  }
  earliest27 = haveRelease ? earliest * 27 / 10 : -1;
  CStreamSender* chosen = nullptr;
  // An empty stream blocks the choice, since its next unit might be due before those at hand,
  // unless missing inputs are allowed.
  if (empty == 0 || settings.allowMissingInputs) {
    if (audio && video)
      chosen = audioTime - audio->FrameDuration() <= videoTime ? audio : video;
    else
      chosen = audio ? audio : video;
  }
  // The clock may pass without data only if some stream is held back, as only then does time alone
  // help. Empty streams stop it unless missing inputs are allowed or producerBlocked is set.
  mayAdvance = !chosen && held > 0 && (empty == 0 || settings.allowMissingInputs || producerBlocked);
  if (settings.output == BrMuxer::kTimestampedTransportStream && chosen) {
    // The first time such a stream is chosen while video is ready, video goes in its place and the
    // flag drops. The stream then gets its turn on later calls, until a regular choice of H.264
    // video raises the flag again.
    if (igFlag && chosen->Type() == BrMuxer::kIGPES && video) {
      chosen = video;
      igFlag = false;
    } else if (!igFlag && chosen->Type() == BrMuxer::kH264Video) {
      igFlag = true;
    }
  }
  return chosen;
}

// Tables come first, then PCRs, then at most one data packet. A result of 0 means that a data
// packet went out; 1 means that none could, though the clock may have moved.
int CR35Engine::ScheduleNextTransportPacket() {
  if (!clockSetUp) SetUpClock();
  RepeatTables();
  if (InsertDuePCRs() == 1) {
    Publish();
    return 1;
  }
  bool mayAdvance = false;
  int64_t target = -1;
  CStreamSender* s = ChooseTransportStream(mayAdvance, target);
  if (s) {
    s->SendTransportPacket(-1);
    Publish();
    return 0;
  }
  if (mayAdvance) {
    // Skipped slots are not in the stream: a decoder times the bytes linearly between two PCRs,
    // so without padding a PCR closes the run before the gap and another opens the run after
    // it, or the packets after the gap would arrive earlier than the buffer models assumed.
    if (!settings.usePadding)
      for (EngineProgram* p : programs)
        if (p->pcrSlot != slots) p->nextPCR = std::min(p->nextPCR, int64_t(std::ceil(clk.clock)));
    // At least one slot passes even if the target is already behind the clock, so a target below
    // zero gives exactly one step. Tables and PCRs that fall due during the gap are still sent.
    do {
      RepeatTables();
      InsertDuePCRs();
      if (settings.usePadding) {
        NS_TS::CTSPacketHdr null(NS_TS::CTSPacketHdr::kNullPID);
        SendPacket(null.Finish(NS_TS::CTSPacketHdr::kStreamPacket));
        ++settings.paddingPackets;
      } else {
        // A skipped slot counts like a sent one, because the transport buffer models measure their
        // drain in slots.
        clk.clock += clk.T;
        ++slots;
      }
    } while (clk.clock < double(target));
    if (!settings.usePadding)
      for (EngineProgram* p : programs)
        if (p->pcrSlot != slots) p->nextPCR = std::min(p->nextPCR, int64_t(std::ceil(clk.clock)));
    Publish();
  }
  return 1;
}

// Sends one program stream packet, or moves the clock to the time when a held stream may be
// released. For each stream it works out how many payload bytes fit, asks the buffer model about
// that amount, and keeps the earliest audio-like and the earliest video candidate.
int CR35Engine::ScheduleNextPacket() {
  if (psStreams.size() != streams.size()) return 1;  // streams changed since Start: nothing to send
  if (clk.clock == 0 || !clockSetUp) SetUpClock();
  int waiting = 0, held = 0;
  bool haveRelease = false;
  int64_t earliest = 0;
  struct Candidate {
    size_t index;
    int32_t n;
    int64_t head;
  };
  bool haveAudio = false, haveVideo = false;
  Candidate audio{}, video{};
  for (size_t i = 0; i < streams.size(); ++i) {
    CStreamSender* s = streams[i];
    const int32_t t = s->Type();
    int64_t ebTime = -1;
    // This first call, with 0 bytes, serves only to find absent and ended streams; the real
    // question follows once n is known.
    s->EvaluateFlags(0, &ebTime);
    if (s->ReadinessFlags() & (CStreamSender::kFlagAbsent | CStreamSender::kFlagEnded)) continue;
    CPacketQueue& q = s->Queue();
    if (q.IsEmpty()) {
      // Subtitles come rarely, so an empty subtitle queue does not make the others wait.
      if (!IsSubtitleClass(t)) ++waiting;
      continue;
    }
    PacketEntry head;
    q.PeekHead(head);
    int64_t n = head.size;
    const int32_t S = s->Config().pesPacketSize;
    if (S > 0) {
      // Less than a packet's worth is held until more arrives, unless the stream has ended or is
      // of a class that is sent in whole units.
      if (q.TotalBytes() < S && !s->ended && !IsPrivateClass(t) && !IsSubtitleClass(t)) {
        ++waiting;
        continue;
      }
      int stamps = 0;
      if (IsAudioClass(t) && head.hasPTS) ++stamps;
      if (IsVideoClass(t) && !head.continuation && head.hasPTS) ++stamps;
      if (IsVideoClass(t) && !head.continuation && head.hasTime) ++stamps;
      // The header fields are taken off the packet size, 5 bytes per time stamp. A 2048-byte
      // packet that opens with a video unit having PTS and DTS leaves 2048 - 10 - 3 = 2035 bytes,
      // less 3 more while pstdPending is set.
      n = S - 5 * stamps;
      if (ps.SystemHeaderPending()) n -= ps.SystemBytes();
      if (psStreams[i].pstdPending) n -= 3;
      if (t == BrMuxer::kAC3) n -= 4;
      n -= 3;
      if (q.Count() < 3) {
        if (q.TotalBytes() < n && !s->ended && !IsSubtitleClass(t)) {
          ++waiting;
          continue;
        }
      } else if (IsVideoClass(t) && head.size < n) {
        PacketEntry second;
        q.PeekSecond(second);
        // If the head does not fill the packet, the next unit starts inside it, and room is kept
        // for that unit's stamps too.
        if (!second.continuation) {
          if (second.hasPTS) n -= 5;
          if (second.hasTime) n -= 5;
        }
      }
      // Large headers can use up a small packet size; at least one byte keeps the stream moving.
      if (n < 1) n = 1;
    }
    ebTime = -1;
    s->EvaluateFlags(int32_t(std::min<int64_t>(n, INT32_MAX)), &ebTime);
    const int32_t f = s->ReadinessFlags();
    if (!(f & (CStreamSender::kFlagTooEarly | CStreamSender::kFlagEBFull))) {
      const int64_t h = q.HeadTime();
      Candidate c{i, int32_t(std::min<int64_t>(n, INT32_MAX)), h};
      if (IsAudioClass(t) || IsPrivateClass(t) || IsSubtitleClass(t)) {
        if (!haveAudio || h < audio.head) audio = c, haveAudio = true;
      } else if (IsVideoClass(t)) {
        if (!haveVideo || h < video.head) video = c, haveVideo = true;
      }
      continue;
    }
    ++held;
    // A stream too early becomes sendable once its lead allows it (not at its DTS, which
    // would make its packet arrive after its decoding time).
    const int64_t release =
        (f & CStreamSender::kFlagEBFull) ? ebTime : q.HeadTime() < 0 ? -1 : q.HeadTime() - s->MaxLead() / 27 * 10;
    // Negative release times mean that none is known and are left out, so the clock does not jump
    // to them.
    if (release >= 0 && (!haveRelease || release < earliest)) earliest = release, haveRelease = true;
  }
  const bool mayChoose = waiting == 0 || settings.allowMissingInputs;
  const Candidate* chosen = nullptr;
  if (mayChoose) {
    if (haveAudio && haveVideo)
      chosen = audio.head - streams[audio.index]->FrameDuration() <= video.head ? &audio : &video;
    else if (haveAudio)
      chosen = &audio;
    else if (haveVideo)
      chosen = &video;
  }
  if (!chosen) {
    // The clock jumps straight to just past the earliest release time, and the next call chooses
    // again. No jump is made while input is awaited.
    if (mayChoose && held > 0 && haveRelease) clk.clock = double(earliest / 10 * 27) + clk.T;
    Publish();
    return 1;
  }
  WriteProgramStreamPacket(chosen->index, chosen->n);
  Publish();
  return 0;
}

namespace {

// The rest of a unit whose first `used` bytes went out: a continuation whose PTS is sent
// (with the unit's start); it keeps its DTS, so its lead over the clock still holds it back.
void KeepRest(CPacketQueue& q, PacketEntry u, int64_t used) {
  // For a 5000-byte unit with 2000 bytes used, the entry now points 2000 bytes further on and
  // holds 3000. u is a copy, so the caller's entry keeps its values.
  u.data += used;
  u.size -= int32_t(used);
  u.continuation = 1;
  u.hasPTS = 0;
  q.ReplaceHead(u);
}

}  // namespace

// Takes up to n bytes from the stream's queue, forms one packet from them and writes it. The lock
// is held from the first look at the queue until the memory is released, because the packet only
// points into the stream's memory.
int CR35Engine::WriteProgramStreamPacket(size_t index, int32_t n) {
  CStreamSender* s = streams[index];
  PSStream& st = psStreams[index];
  const int32_t t = s->Type();
  PacketEntry packet{};
  bool write = true;
  {
    SPL::ScopedLock hold(s->Lock());
    // The stream's memory may have moved (grown) since the run began.
    st.memory = s->Memory().Start();
    st.memorySize = s->Memory().Size();
    s->busy = true;
    CPacketQueue& q = s->Queue();
    PacketEntry head;
    q.PeekHead(head);
    if (head.hasTime) s->Config().currentPinPTS = head.dts + s->FrameDuration();
    const int64_t Q = q.TotalBytes();
    // Every unit (or part of one) the packet carries enters the EB model on its own, so that
    // each leaves at its own decoding time.
    const bool modelled = (IsVideoClass(t) || IsAudioClass(t)) && t != BrMuxer::kPESMpegAudio;
    auto feed = [&](const PacketEntry& u, int64_t bytes) {
      if (modelled) s->FeedElementaryBuffer(u, bytes);
    };
    if (IsPrivateClass(t) || IsSubtitleClass(t) || t == BrMuxer::kPESMpegAudio) {
      // These units go out whole, whatever n says, and do not enter the buffer model.
      packet = head;
      q.PopHead();
      write = t != BrMuxer::kPrivateData && t != BrMuxer::kByteStream;
    } else if (n < head.size) {
      // Split: the rest stays queued as a continuation without times.
      packet = head;
      packet.size = n;
      feed(head, n);
      KeepRest(q, head, n);
    } else if (n == head.size) {
      packet = head;
      feed(head, n);
      q.PopHead();
    } else if (IsAudioClass(t)) {
      packet = head;
      // The queue holds enough, so the loop ends before it runs empty. With n = 2000 and frames of
      // 768 bytes, two whole frames and 464 bytes of the third are taken, and 304 stay queued. The
      // packet keeps the first frame's pointer and only grows in size, which relies on the units
      // lying back to back in memory.
      if (Q >= n) {
        int64_t need = n;
        while (need > 0) {
          PacketEntry u;
          q.PeekHead(u);
          if (u.size <= need) {
            need -= u.size;
            feed(u, u.size);
            q.PopHead();
          } else {
            feed(u, need);
            KeepRest(q, u, need);
            need = 0;
          }
        }
        packet.size = n;
      } else {
        // Fewer than n bytes are queued, so the packet takes all of them and the queue is emptied.
        packet.size = int32_t(std::min<int64_t>(Q, INT32_MAX));
        PacketEntry u;
        while (q.PeekHead(u) == 0) {
          feed(u, u.size);
          q.PopHead();
        }
      }
    } else {
      // Video: units are joined up to n bytes, never across a unit of kind 0 or 3. The packet
      // carries the times of the first unit that starts in it.
      packet = head;
      int64_t taken = head.size;
      feed(head, head.size);
      q.PopHead();
      // A head that starts a unit brings its own times. After a continuation, the times come from
      // the first joined unit that is not one itself.
      bool timed = !head.continuation;
      PacketEntry u;
      while (taken < n && q.PeekHead(u) == 0 && u.kind != 0 && u.kind != 3) {
        if (!timed && !u.continuation) {
          packet.hasPTS = u.hasPTS;
          packet.hasTime = u.hasTime;
          packet.pts = u.pts;
          packet.dts = u.dts;
          packet.kind = u.kind;
          packet.continuation = 0;
          timed = true;
        }
        // The last unit is cut to the space left, and KeepRest leaves its remainder at the head
        // for the next packet.
        const int64_t use = std::min<int64_t>(u.size, n - taken);
        taken += use;
        feed(u, use);
        if (use == u.size)
          q.PopHead();
        else
          KeepRest(q, u, use);
      }
      packet.size = int32_t(taken);
    }
    if (write) {
      if (t == BrMuxer::kPESMpegAudio || IsSubtitleClass(t))
        ps.WritePrePacketised(st, packet, clk);
      else if (t == BrMuxer::kPCM)
        ps.WritePCMPacket(st, packet, clk, settings.muxerTime);
      else
        ps.WritePSPacket(st, packet, clk);
    }
    // Released only after the write, which still reads these bytes. Units taken without being
    // written are released as well, so the memory stays in step with the queue.
    if (packet.size > 0) s->Memory().Release(uint32_t(packet.size));
    s->busy = false;
  }
  return 0;
}

bool CR35Engine::AllDone() const {
  // A finished stream still counts as open until its queue has been emptied; unconnected streams
  // are ignored.
  for (CStreamSender* s : streams)
    if (s->Connected() && !(s->Finished() && s->Queue().IsEmpty())) return false;
  return true;
}

void CR35Engine::Finish() {
  // Transport output has no end code, so nothing is written for it.
  if (settings.output == BrMuxer::kProgramStream) ps.WriteEndCode();
}

}  // namespace m2mux
