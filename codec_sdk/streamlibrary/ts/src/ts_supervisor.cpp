/*
 * Gathers sections from the table PIDs and keeps the current PAT, one map per program and the
 * object descriptors. The tables unlock each other: the PAT enters program map PIDs, a map with
 * entries of type 0x12 or 0x13 yields an IOD, the IOD marks further PIDs as object descriptor
 * tables, and their sections fill odSection. OnPAT and OnPMT are virtual and do this entering, so
 * an override has to call these versions or the later tables are not recognised.
 */
#include "spl/ts_supervisor.h"

#include <new>

namespace SPL_TS {

using SPL_MPEG4::MPEG4DescriptorES;
using SPL_MPEG4::MPEG4DescriptorOD;

// The self test has to precede Clear, which would delete the source's objects. Objects are copied
// one by one, so each section deletes its own.
void TSSection14496::Copy(const TSSection14496& other) {
  if (this == &other) return;
  Clear();
  for (const MPEG4DescriptorOD* od : other.objectDescriptors)
    if (MPEG4DescriptorOD* copy = new (std::nothrow) MPEG4DescriptorOD(*od)) objectDescriptors.push_back(copy);
}

void TSSection14496::Clear() {
  for (MPEG4DescriptorOD* od : objectDescriptors) delete od;
  objectDescriptors.clear();
}

bool TSSection14496::ParseSection(const uint8_t* s, uint32_t size, const SPL_MPEG4::MPEG4DescriptorSLConfig& config) {
  Reset();
  if (!ParseHeader(s, size)) return false;
  valid = 0;
  if (tableId != 0x05) return false;
  // The section's bytes after its header: never past what was gathered.
  const uint32_t end = uint32_t(sectionLength) + 3 < size ? uint32_t(sectionLength) + 3 : size;
  if (end < kHeaderSize) return false;
  const uint8_t* body = s + kHeaderSize;
  const uint32_t bodySize = end - kHeaderSize;
  SPL_MPEG4::MPEG4HdrSyncLayer sl;
  if (!sl.ParseWithConfig(body, bodySize, config)) return false;
  const uint32_t h = sl.headerSize;
  // The command is a tag byte and a length byte after the SL header. The length is cut to the room
  // left: 40 body bytes less a 3-byte header and these 2 leave 35, so a stated 50 becomes 35.
  if (h + 2 <= bodySize && body[h] == 0x01) {
    const uint32_t length = body[h + 1];
    const uint32_t room = bodySize - h - 2;
    ParseDescriptors(body + h + 2, length < room ? length : room);
  }
  valid = 1;
  return true;
}

// Reached through ParseDescriptors. Merging into the object with the same id keeps repeated
// sections from adding duplicates.
void TSSection14496::OnOD(const MPEG4DescriptorOD& od) {
  for (MPEG4DescriptorOD* mine : objectDescriptors) {
    if (mine->id == od.id) {
      mine->Merge(od);
      return;
    }
  }
  if (MPEG4DescriptorOD* copy = new (std::nothrow) MPEG4DescriptorOD(od)) objectDescriptors.push_back(copy);
}

MPEG4DescriptorES* TSSection14496::FindESDescriptor(uint16_t esId) const {
  for (const MPEG4DescriptorOD* od : objectDescriptors)
    if (MPEG4DescriptorES* es = od->esDescriptors.Find(esId)) return es;
  return nullptr;
}

// Bytes 1E 02 01 2C give ES id 0x012C = 300. An SL descriptor further back is not found, and *esId
// is not written on false, so callers test the result before reading it.
bool GetSLDescriptorESID(const TSTablePMTStream& entry, uint16_t* esId) {
  const std::vector<uint8_t>& d = entry.descriptors;
  if (d.size() < 4 || d[0] != 0x1E || d[1] != 2) return false;
  *esId = uint16_t(d[2] << 8 | d[3]);
  return true;
}

TSTableSupervisor::TSTableSupervisor()
    : odSection(new TSSection14496()), iod(new SPL_MPEG4::MPEG4DescriptorIOD()) {}

TSTableSupervisor::~TSTableSupervisor() = default;

uint32_t TSTableSupervisor::GetMaxTableCount() const {
  uint32_t m = 0;
  for (uint16_t pid : tablePIDs)
    if (tableCount[pid] > m) m = tableCount[pid];
  return m;
}

// This test also changes state: PIDs 0x1FC8 to 0x1FCF are entered on first sight, so program maps
// there can be parsed before a PAT arrives.
bool TSTableSupervisor::IsTablePID(const SPL::BaseEventParser<TSPacketHdr>* packet) {
  const uint16_t pid = packet->header->GetPID();
  if (pid == 0) return true;
  if (pid >= 0x1FC8 && pid <= 0x1FCF) {
    EnterTablePID(pid, TABLE_PID_PMT);
    return true;
  }
  if (!currentPAT.IsValid()) return false;
  return tableKind[pid] != TABLE_PID_NONE;
}

bool TSTableSupervisor::ProcessTablePacket(const SPL::BaseEventParser<TSPacketHdr>* packet, const uint8_t** outData,
                                           uint32_t* outSize) {
  const TSPacketHdr& h = *packet->header;
  const uint8_t* p = packet->GetData() + h.GetPayloadOffset();
  uint32_t n = h.HasPayload() ? h.GetPayloadSize() : 0;
  *outData = p;
  *outSize = n;
  if (!IsTablePID(packet) || !h.HasPayload() || n == 0) return false;
  const uint16_t pid = h.GetPID();
  const bool unitStart = h.IsUnitStart();
  uint32_t pointer = 0;
  if (unitStart) {
    // Tested while n still counts the pointer byte, so after the decrement pointer is at most n
    // and n - pointer cannot wrap.
    pointer = p[0];
    // The pointer field and the bytes it skips lie inside the payload.
    if (pointer >= n) return false;
    ++p;
    --n;
    uint32_t total = n;
    if (n >= 3) total = uint32_t((p[1] & 0x0F) << 8 | p[2]) + 3;
    *outData = p;
    *outSize = total < n ? total : n;
  }
  if (pid == 0) {
    uint32_t taken = n - pointer;
    if (!patAssembly.AddData(p + pointer, taken, unitStart)) return false;
    // False also means not finished yet: the pieces wait in patAssembly for the next packet.
    // currentPAT is replaced after a successful parse, so a damaged PAT leaves the old one in
    // force.
    if (!patAssembly.IsComplete()) return false;
    if (!patAssembly.Parse(patAssembly.GetBuffer(), patAssembly.GetCollected())) {
      patAssembly.FreeBuffer();
      return false;
    }
    currentPAT = patAssembly;
    OnPAT(currentPAT);
    return true;
  }
  if (!(pid >= 0x1FC8 && pid <= 0x1FCF) && !currentPAT.IsValid()) return false;
  switch (tableKind[pid]) {
    case TABLE_PID_PMT:
      return ProcessProgramMap(pid, p, n, pointer, unitStart);
    case TABLE_PID_MPEG4_OD:
      return ProcessObjectDescriptors(pid, p + pointer, n - pointer, unitStart);
    case TABLE_PID_NONE:
      return false;
    default:
      return true;
  }
}

bool TSTableSupervisor::CompleteProgramMap(uint16_t pid, TSTablePMT& t) {
  if (!t.Parse(t.GetBuffer(), t.GetCollected())) {
    t.FreeBuffer();
    return false;
  }
  // Set after Parse, which resets the table, and before OnPMT, which counts maps by this PID.
  t.pid = pid;
  OnPMT(t);
  return true;
}

// One payload may finish a map and hold several more. `taken` moves p from section to section: 183
// bytes with maps of 26 and 40 leave 157, then 117, where a 0xFF byte marks stuffing. An
// unfinished last map stays in assembly, and the result is false.
bool TSTableSupervisor::ProcessProgramMap(uint16_t pid, const uint8_t* p, uint32_t n, uint32_t pointer,
                                          bool unitStart) {
  auto it = assembly.find(pid);
  TSTablePMT* t = it == assembly.end() ? nullptr : it->second.get();
  const bool gathering = t && t->GetCollected() > 0 && !t->IsComplete();
  if (!unitStart) {
    // A continuation of the section being gathered.
    if (!gathering) {
      if (t) t->FreeBuffer();
      return false;
    }
    uint32_t taken = n;
    if (!t->AddData(p, taken, false)) {
      t->FreeBuffer();
      return false;
    }
    if (!t->IsComplete()) return false;
    const bool ok = CompleteProgramMap(pid, *t);
    // Erased after OnPMT has returned, since t points into this entry.
    assembly.erase(pid);
    return ok;
  }
  // The bytes before the pointer target finish the section being gathered; a section they
  // do not finish is dropped.
  if (gathering) {
    uint32_t taken = pointer;
    if (pointer > 0 && t->AddData(p, taken, false) && t->IsComplete()) CompleteProgramMap(pid, *t);
    assembly.erase(pid);
  }
  p += pointer;
  n -= pointer;
  bool ok = true;
  while (n > 0 && p[0] != 0xFF) {
    std::unique_ptr<TSTablePMT>& slot = assembly[pid];
    if (!slot) slot.reset(new (std::nothrow) TSTablePMT());
    if (!slot) {
      assembly.erase(pid);
      return false;
    }
    TSTablePMT& table = *slot;
    uint32_t taken = n;
    if (!table.AddData(p, taken, true)) {
      table.FreeBuffer();
      return false;
    }
    if (!table.IsComplete()) return false;  // the next packet continues it
    // The call stands before ok, so one bad map does not keep the following ones from being
    // parsed.
    ok = CompleteProgramMap(pid, table) && ok;
    assembly.erase(pid);
    p += taken;
    n -= taken;
  }
  return ok;
}

bool TSTableSupervisor::ProcessObjectDescriptors(uint16_t pid, const uint8_t* p, uint32_t n, bool unitStart) {
  // The ES descriptor of the PID's ES id in the IOD gives the section's SL configuration.
  const MPEG4DescriptorES* es = nullptr;
  for (auto& [number, pmt] : programs) {
    for (const TSTablePMTStream& s : pmt->streams) {
      uint16_t esId;
      if (s.elementaryPID != pid || !GetSLDescriptorESID(s, &esId)) continue;
      es = iod->FindESDescriptor(esId);
      break;
    }
    if (es) break;
  }
  // Without the SL configuration the section cannot be read, so it is passed over as handled and
  // nothing is gathered.
  if (!es) return true;
  uint32_t taken = n;
  if (!odSection->AddData(p, taken, unitStart)) return false;
  if (!odSection->IsComplete()) return false;
  return odSection->ParseSection(odSection->GetBuffer(), odSection->GetCollected(), es->slConfig);
}

// Programs are walked by ascending number, so for a PID shared by two programs this and
// FindProgramByPID both settle on the lower one. The pointer holds until that program's map is
// stored again.
const TSTablePMTStream* TSTableSupervisor::FindStreamByPID(uint16_t pid) const {
  for (auto& [number, pmt] : programs)
    for (const TSTablePMTStream& s : pmt->streams)
      if (s.elementaryPID == pid) return &s;
  return nullptr;
}

uint16_t TSTableSupervisor::FindProgramByPID(uint16_t pid) const {
  for (auto& [number, pmt] : programs)
    for (const TSTablePMTStream& s : pmt->streams)
      if (s.elementaryPID == pid) return number;
  return 0;
}

void TSTableSupervisor::OnPAT(const TSTablePAT& pat) {
  for (const TSProgramEntry& e : pat.programs) EnterTablePID(e.pid, TABLE_PID_PMT);
}

void TSTableSupervisor::OnPMT(const TSTablePMT& pmt) {
  if (tableKind[pmt.pid & 0x1FFF] != TABLE_PID_NONE) ++tableCount[pmt.pid & 0x1FFF];
  std::unique_ptr<TSTablePMT>& stored = programs[pmt.programNumber];
  if (stored) *stored = pmt;
  else stored.reset(new (std::nothrow) TSTablePMT(pmt));
  if (!stored) {
    // The look-ups dereference each stored map without a null test, so an empty entry must not
    // remain.
    programs.erase(pmt.programNumber);
    return;
  }
  bool mpeg4 = false;
  for (const TSTablePMTStream& s : pmt.streams) mpeg4 = mpeg4 || s.streamType == 0x12 || s.streamType == 0x13;
  if (!mpeg4) return;
  uint32_t taken = 0;
  if (!iod->Parse(pmt.programInfo, pmt.programInfoLength, &taken)) return;
  for (size_t i = 0; i < iod->esDescriptors.size(); ++i) {
    const MPEG4DescriptorES& es = iod->esDescriptors[i];
    const uint8_t type = es.decoderConfig.streamType;
    // PIDs of decoder stream types 1 and 3 become table PIDs, which also keeps
    // TSTransportStream::IsReady from waiting for streams on them.
    if (type != 1 && type != 3) continue;
    for (const TSTablePMTStream& s : pmt.streams) {
      uint16_t esId;
      if ((s.streamType != 0x12 && s.streamType != 0x13) || tableKind[s.elementaryPID] != TABLE_PID_NONE) continue;
      if (GetSLDescriptorESID(s, &esId) && esId == es.ES_ID) EnterTablePID(s.elementaryPID, TABLE_PID_MPEG4_OD);
    }
  }
}

}  // namespace SPL_TS
