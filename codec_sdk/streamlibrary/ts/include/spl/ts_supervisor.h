// The PSI half of the transport stream: which PIDs carry sections, the gathering and
// parsing of the PAT, every program map and the MPEG-4 object descriptor sections, the
// tables kept, and the look-ups stream creation needs.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "spl/events.h"
#include "spl/mpeg4_systems.h"
#include "spl/ts_headers.h"

namespace SPL_TS {

// ISO/IEC 14496 sections (table_id 0x05): one SL packet holding one object descriptor
// command. Every object descriptor received is kept, unique by id.
class TSSection14496 : public TSTable, public SPL_MPEG4::MPEG4DescriptorParser {
 public:
  TSSection14496() = default;
  TSSection14496(const TSSection14496& other) : TSTable(other), MPEG4DescriptorParser(other) { Copy(other); }
  TSSection14496& operator=(const TSSection14496& other) {
    TSTable::operator=(other);
    Copy(other);
    return *this;
  }
  ~TSSection14496() override { Clear(); }

  // The complete section; an ObjectDescriptorUpdate's object descriptors reach OnOD. The
  // command and its length lie inside the section; other commands are accepted without
  // effect; the CRC is not tested.
  virtual bool ParseSection(const uint8_t* data, uint32_t size, const SPL_MPEG4::MPEG4DescriptorSLConfig& config);
  void OnOD(const SPL_MPEG4::MPEG4DescriptorOD& od) override;
  SPL_MPEG4::MPEG4DescriptorES* FindESDescriptor(uint16_t esId) const;
  const std::vector<SPL_MPEG4::MPEG4DescriptorOD*>& GetObjectDescriptors() const { return objectDescriptors; }

 private:
  void Copy(const TSSection14496& other);
  void Clear();
  std::vector<SPL_MPEG4::MPEG4DescriptorOD*> objectDescriptors;
};

enum E_TablePIDKind : int32_t { TABLE_PID_NONE = 0, TABLE_PID_PMT = 1, TABLE_PID_MPEG4_OD = 2 };

// The ES id of a program map entry that starts with an SL descriptor (tag 0x1E, length 2).
bool GetSLDescriptorESID(const TSTablePMTStream& entry, uint16_t* esId);

class TSTableSupervisor {
 public:
  static constexpr uint32_t kPIDs = 8192;

  TSTableSupervisor();
  virtual ~TSTableSupervisor();
  TSTableSupervisor(const TSTableSupervisor&) = delete;
  TSTableSupervisor& operator=(const TSTableSupervisor&) = delete;

  virtual void OnPAT(const TSTablePAT& pat);
  virtual void OnPMT(const TSTablePMT& pmt);

  // PID 0, the program map PIDs 0x1FC8..0x1FCF, and once a PAT is known every PID entered.
  bool IsTablePID(const SPL::BaseEventParser<TSPacketHdr>* packet);
  // The packet's sections: true when taken (complete, or a table gathered where said);
  // `sectionData` and `sectionSize` describe the packet's section bytes in every case.
  bool ProcessTablePacket(const SPL::BaseEventParser<TSPacketHdr>* packet, const uint8_t** sectionData,
                          uint32_t* sectionSize);
  const TSTablePMTStream* FindStreamByPID(uint16_t pid) const;
  uint16_t FindProgramByPID(uint16_t pid) const;

  E_TablePIDKind GetTablePIDKind(uint16_t pid) const { return E_TablePIDKind(tableKind[pid & 0x1FFF]); }
  uint32_t GetTablePIDCount(uint16_t pid) const { return tableCount[pid & 0x1FFF]; }
  // The most program maps received on one PID.
  uint32_t GetMaxTableCount() const;

  const TSTablePAT& GetPAT() const { return currentPAT; }
  const std::map<uint16_t, std::unique_ptr<TSTablePMT>>& GetPrograms() const { return programs; }
  const SPL_MPEG4::MPEG4DescriptorIOD& GetIOD() const { return *iod; }
  const TSSection14496& GetODSection() const { return *odSection; }

 protected:
  void EnterTablePID(uint16_t pid, E_TablePIDKind kind) {
    if (tableKind[pid] == TABLE_PID_NONE) {
      tableKind[pid] = uint8_t(kind);
      tableCount[pid] = 0;
      tablePIDs.push_back(pid);
    }
  }

 private:
  bool ProcessProgramMap(uint16_t pid, const uint8_t* p, uint32_t n, uint32_t pointer, bool unitStart);
  bool ProcessObjectDescriptors(uint16_t pid, const uint8_t* p, uint32_t n, bool unitStart);
  bool CompleteProgramMap(uint16_t pid, TSTablePMT& table);

  TSTablePAT currentPAT;
  std::map<uint16_t, std::unique_ptr<TSTablePMT>> assembly;
  std::map<uint16_t, std::unique_ptr<TSTablePMT>> programs;
  std::unique_ptr<TSSection14496> odSection;
  std::unique_ptr<SPL_MPEG4::MPEG4DescriptorIOD> iod;
  // Flat per-PID tables, since every packet asks.
  std::array<uint8_t, kPIDs> tableKind{};
  std::array<uint32_t, kPIDs> tableCount{};
  std::vector<uint16_t> tablePIDs;
  TSTablePAT patAssembly;
};

}  // namespace SPL_TS
