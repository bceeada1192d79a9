// A program of the output: a COM object ("R35Program") with its own parameter set
// (ConfigProgramImpl), its streams and the engine's view of it (numbers, PCR stream, tables).
// Stream creation, removal and the per-stream records of Save/Load go to the owner (the
// filter), which owns the streams.
#pragma once

#include <cstdint>
#include <vector>

#include "CModuleConfig.h"
#include "MuxEngine.h"
#include "com/unknown.h"

namespace m2mux {

inline constexpr CLSID CLSID_ConfigProgram = {0xBEB95059, 0xEF42, 0x4599, {0x8B, 0x5E, 0x54, 0x3C, 0x31, 0x0C, 0xC1, 0x5F}};
inline constexpr GUID kProgramBitrate = {0xB9067BD7, 0x735F, 0x4AAD, {0xA6, 0x43, 0x36, 0x91, 0x1E, 0x9A, 0xDE, 0x11}};
inline constexpr GUID kProgramId = {0xF21C447B, 0x3870, 0x4FF1, {0xB9, 0x7E, 0x61, 0x54, 0x06, 0x7F, 0xCC, 0xE8}};
inline constexpr GUID kProgramNumber = {0xBFB26B95, 0xAC4A, 0x4D48, {0x8F, 0x2F, 0x7D, 0xF8, 0xD0, 0x3C, 0x67, 0x3F}};
inline constexpr GUID kPCRPID = {0xC54AFA11, 0x3172, 0x42A6, {0xB9, 0x2F, 0xCE, 0xAC, 0x92, 0xAB, 0x3D, 0x12}};
inline constexpr GUID kUserDefinedPCRPID = {0x6B914A19, 0x555D, 0x42C2, {0x86, 0x38, 0x3E, 0xF7, 0x6D, 0x34, 0x43, 0x6A}};
// Commands (VT_UNKNOWN values).
inline constexpr GUID kCreateStream = {0xC91DD135, 0x569A, 0x4F48, {0x80, 0x2D, 0xB1, 0xE0, 0xBE, 0x15, 0xE1, 0xD5}};
inline constexpr GUID kRemoveStream = {0x9F420C44, 0xCF0C, 0x423E, {0xAA, 0x32, 0xBF, 0xB0, 0x81, 0xF5, 0x74, 0x22}};
inline constexpr GUID kEnumStreams = {0x8DB05E7F, 0x3AE4, 0x4738, {0xAD, 0xB2, 0x13, 0x41, 0x75, 0xDD, 0x23, 0x8C}};

struct ProgramBlock {
  long programBitrate;
  long programId;
  long programNumber;
  int pcrPid;
  int userDefinedPcrPid;
};

class CProgram;

// One stream of a program: its configuration interface and its sender.
struct ProgramStream {
  IModuleConfig* config = nullptr;  // not counted: the owner keeps the stream alive
  CStreamSender* sender = nullptr;
};

class IProgramOwner {
 public:
  virtual ~IProgramOwner() = default;
  virtual bool IsStreaming() const = 0;
  virtual int32_t OutputType() const = 0;
  // Creates an input stream with `number` (0: the next free one).
  virtual HRESULT CreateStream(CProgram& program, int32_t number, ProgramStream* out) = 0;
  virtual HRESULT RemoveStream(CProgram& program, const ProgramStream& stream) = 0;
  // Every program of the filter, this one included once it is built.
  virtual std::vector<CProgram*> Programs() const = 0;
  // The PMT stream_type byte of AAC streams.
  virtual uint8_t AACStreamTypeByte() const { return 15; }
};

class ConfigProgramImpl : public ModuleConfig::CModuleConfigImpl<ProgramBlock> {
 public:
  static constexpr ULONG kVersion = 16;
  ConfigProgramImpl(CProgram& program, IUnknown* owner);
  ~ConfigProgramImpl() override { DeleteParams(); }
  void CreateParams();

  HRESULT CheckStoredVersion() override { return StoredVersion() == kVersion ? S_OK : E_FAIL; }
  HRESULT OnParamsChanged(LONG count, const GUID* ids, DWORD reason) override;
  HRESULT SetValue(const GUID* id, VARIANT* value) override;
  HRESULT GetValue(const GUID* id, VARIANT* value) override;
  HRESULT Save(IStream* stream, BOOL clear_dirty) override;
  HRESULT Load(IStream* stream) override;

  ProgramBlock block{};

 private:
  CProgram& program;
};

class CProgram : public CUnknown {
 public:
  explicit CProgram(IProgramOwner& owner);
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  ConfigProgramImpl& Config() { return config; }
  EngineProgram& Engine() { return engine; }
  const std::vector<ProgramStream>& Streams() const { return streams; }

  HRESULT AddStream(int32_t number, ProgramStream* out);
  // Timestamped transport output: the program's PCR-only stream (type 19, created
  // automatically, PID 0x1001), which becomes its PCR PID.
  HRESULT CreatePCROnlyStream();
  HRESULT RemoveStream(IModuleConfig* config);
  // A stream moving between programs: taken into this one's list, let go by the other's.
  void AdoptStream(const ProgramStream& stream);
  void LetGo(const ProgramStream& stream);
  // A stream's type or the output type changed: its PID, PES ids and type byte again.
  void StreamUpdated(const CStreamSender* sender);
  // A stream's PID changed (its parameter hook tells the program): the PCR PID follows.
  void StreamPIDChanged(int32_t oldPid, int32_t newPid);
  // Streaming starts: the PCR stream is settled.
  void SettlePCRStream();
  // Working copies from the parameter block.
  void CopyWorking();
  int32_t PIDFor(int32_t value, const void* self) const;

 private:
  friend class ConfigProgramImpl;
  void StreamJoined(size_t index);
  bool HasProgramStream() const;

  IProgramOwner& owner;
  ConfigProgramImpl config;
  EngineProgram engine;
  std::vector<ProgramStream> streams;
  int32_t userDefinedPcrPid = 0;
};

}  // namespace m2mux
