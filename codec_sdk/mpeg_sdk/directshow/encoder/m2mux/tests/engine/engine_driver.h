// A test driver standing in for the filter's output thread and input pins: each stream's
// memory holds its whole elementary stream; units are fed in decoding order across the streams,
// and the scheduler runs after each, as the output thread would.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "MuxEngine.h"
#include "es_units.h"

namespace m2mux_test {

// Runs the mux engine in a single thread on elementary streams that are complete from the start.
// Build creates the programs and, for each stream, a config, a memory and a sender, and ties them
// to one engine. Run then hands the senders pointers into the callers' byte vectors and steps the
// scheduler, whose packets collect in the output's byte vector. Those byte vectors are borrowed,
// so they must outlive the driver, and Build has to come before Run.
struct WholeMemory : m2mux::IStreamMemory {
  const std::vector<uint8_t>* bytes = nullptr;
  uint64_t released = 0;
  uint64_t queued = 0;  // bytes handed to the sender so far
  void Release(uint32_t n) override { released += n; }
  bool IsEmpty() const override { return released >= queued; }
  const uint8_t* Start() const override { return bytes->data(); }
  uint64_t Size() const override { return bytes->size(); }
};

struct Output : m2mux::IEngineOutput, m2mux::IEngineReport, m2mux::IEngineOwner {
  std::vector<uint8_t> bytes;
  std::vector<std::string> faults;
  int restarts = 0;
  void Write(const uint8_t* d, uint32_t n) override { bytes.insert(bytes.end(), d, d + n); }
  void ReportFatal(const char* text) override { faults.emplace_back(text); }
  void ResetClockStart(m2mux::CR35Engine& e) override {
    ++restarts;
    e.RestartClock(0);
  }
  // The count goes up before the comparison, so the first stopAfter questions get false: with 2,
  // the third question is the first to get true.
  bool ProducerMustStop() const override { return ++stopAsks > stopAfter; }
  mutable int stopAsks = 0;
  int stopAfter = 1 << 30;  // a test makes the owner signal stop after so many questions
};

// The unit offsets index into es, which is borrowed. Durations are in 100 ns, so 400000 is 25
// pictures a second, and program is a zero-based index below Build's programCount.
struct DriverStream {
  int32_t type;
  const std::vector<uint8_t>* es;
  std::vector<Unit> units;
  int64_t frameDuration;
  int32_t bitrate;
  int program = 0;
};

// Senders refer to the configs, memories and engine declared above them, and members are destroyed
// in reverse order, so the senders go first. The unique_ptrs keep each address fixed while the
// vectors grow.
struct Driver {
  m2mux::ConfigBrMux settings;
  Output out;
  std::unique_ptr<m2mux::CR35Engine> engine;
  std::vector<std::unique_ptr<m2mux::ConfigStream>> configs;
  std::vector<std::unique_ptr<WholeMemory>> memories;
  std::vector<std::unique_ptr<m2mux::CStreamSender>> senders;
  std::vector<std::unique_ptr<m2mux::EngineProgram>> programs;
  std::vector<DriverStream> streams;
  int steps = 0;

  void Build(int32_t output, int32_t compatibility, int programCount, std::vector<DriverStream> list) {
    settings.output = output;
    settings.compatibility = compatibility;
    streams = std::move(list);
    engine = std::make_unique<m2mux::CR35Engine>(settings, out, out, out);
    std::vector<uint32_t> numbers, pids;
    for (int p = 0; p < programCount; ++p) {
      auto prog = std::make_unique<m2mux::EngineProgram>();
      prog->programNumber = m2mux::ChooseProgramNumber(0, numbers);
      numbers.push_back(uint32_t(prog->programNumber));
      programs.push_back(std::move(prog));
    }
    // All program PIDs are taken before any stream PID. With two programs they get 1000 and 1001,
    // so the first stream gets 1002 (0x3ea).
    for (auto& prog : programs) {
      prog->programId = m2mux::ChoosePID(0, pids);
      pids.push_back(uint32_t(prog->programId));
    }
    std::vector<std::vector<m2mux::StreamIds>> ids(static_cast<size_t>(programCount));
    for (auto& d : streams) {
      auto cfg = std::make_unique<m2mux::ConfigStream>();
      cfg->streamType = d.type;
      cfg->isConnected = 1;
      cfg->announcedBitrate = d.bitrate;
      cfg->streamId = m2mux::ChoosePID(0, pids);
      pids.push_back(uint32_t(cfg->streamId));
      cfg->pmtStreamType = m2mux::StreamTypeByte(d.type, 15);
      // PES and sub ids are numbered within one program, so each program keeps its own list. The
      // new entry must be in it before DefaultStreamIds is given its index.
      auto& list = ids[size_t(d.program)];
      list.push_back({d.type, 0, 0, 0});
      m2mux::DefaultStreamIds(list, list.size() - 1, output);
      cfg->pesId = list.back().pesId;
      cfg->subId = list.back().subId;
      auto mem = std::make_unique<WholeMemory>();
      mem->bytes = d.es;
      auto sender = std::make_unique<m2mux::CStreamSender>(*cfg, *mem, *engine);
      auto& prog = programs[size_t(d.program)];
      // Zero means not yet set, so the program's first stream carries the PCR, even when that is
      // an audio stream alone in its program.
      if (prog->pcrPid == 0) prog->pcrPid = cfg->streamId;
      prog->streams.push_back(sender.get());
      engine->AddStream(sender.get());
      configs.push_back(std::move(cfg));
      memories.push_back(std::move(mem));
      senders.push_back(std::move(sender));
    }
    for (auto& prog : programs) engine->AddProgram(prog.get());
    for (size_t i = 0; i < senders.size(); ++i) {
      senders[i]->PrepareRun();
      senders[i]->SetStoredFrameDuration(streams[i].frameDuration);
      senders[i]->StreamInfoComplete(streams[i].frameDuration);
    }
  }

  int Step() {
    ++steps;
    return settings.output == 1 ? engine->ScheduleNextPacket() : engine->ScheduleNextTransportPacket();
  }

  // Feeds every unit in decoding order, running the scheduler after each; then ends the
  // inputs and runs it until every stream is written. False when it stopped making progress.
  bool Run() {
    if (engine->Start(0) != S_OK) return false;
    std::vector<size_t> next(streams.size(), 0);
    for (;;) {
      size_t pick = streams.size();
      // The strict comparison lets the earlier stream win when two units share a DTS; pick equal
      // to streams.size() means none was found.
      for (size_t i = 0; i < streams.size(); ++i)
        if (next[i] < streams[i].units.size() &&
            (pick == streams.size() || streams[i].units[next[i]].dts < streams[pick].units[next[pick]].dts))
          pick = i;
      if (pick == streams.size()) break;
      const Unit& u = streams[pick].units[next[pick]++];
      m2mux::PacketEntry e{};
      e.data = const_cast<uint8_t*>(streams[pick].es->data()) + u.offset;
      e.size = int32_t(u.size);
      e.kind = u.kind;
      e.hasPTS = e.hasTime = u.timed ? 1 : 0;
      e.pts = u.pts;
      e.dts = u.dts;
      // Raised before the sender sees the unit, or IsEmpty would still report the memory as
      // drained.
      memories[pick]->queued += u.size;
      senders[pick]->PacketiseUnit(e);
      for (int k = 0; k < 100000 && Step() == 0; ++k) {
      }
    }
    for (auto& s : senders) s->ended = true;
    // Step's result is ignored here: the loop ends on AllDone, or at the cap, which makes Run
    // return false without calling Finish.
    for (int k = 0; k < 2000000 && !engine->AllDone(); ++k) Step();
    if (!engine->AllDone()) return false;
    engine->Finish();
    return true;
  }
};

}  // namespace m2mux_test
