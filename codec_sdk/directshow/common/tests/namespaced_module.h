// A module of the namespaced face with every parameter kind, a hook that can fail (and that
// puts the reported values in force unless told not to) and a recording sink.
#pragma once

#include <vector>

#include "CModuleConfig.h"
#include "test_module.h"

namespace dsparams_ns_test {

using namespace ModuleConfig;

enum EMode : int32_t { kModeA = 0, kModeB = 1, kModeC = 2 };

struct Block {
  long id;                 // range -1 .. 65535
  int packets;             // range 1 .. 100, VT_INT
  unsigned long size;      // VT_UI4
  unsigned int flags;      // VT_UINT
  long long time;          // read-only statistic, VT_I8
  unsigned char level;     // read-only byte, VT_UI1
  unsigned short version;  // VT_UI2
  EMode mode;              // named values
  long padding;            // Yes/No
  BSTR title;              // text, kept out of the stream
  BSTR note;               // text, in the stream, null by default
  unsigned char* info;     // pointer to bytes
};

#define NS_GUID(n) {0x20000000u + (n), 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}}
inline constexpr GUID kId = NS_GUID(1);
inline constexpr GUID kPackets = NS_GUID(2);
inline constexpr GUID kSize = NS_GUID(3);
inline constexpr GUID kFlags = NS_GUID(4);
inline constexpr GUID kTime = NS_GUID(5);
inline constexpr GUID kLevel = NS_GUID(6);
inline constexpr GUID kVersion = NS_GUID(7);
inline constexpr GUID kMode = NS_GUID(8);
inline constexpr GUID kPadding = NS_GUID(9);
inline constexpr GUID kTitle = NS_GUID(10);
inline constexpr GUID kNote = NS_GUID(11);
inline constexpr GUID kInfo = NS_GUID(12);
inline constexpr CLSID kNsClass = NS_GUID(0xFFFF);
#undef NS_GUID

class NsModule : public CModuleConfigImpl<Block> {
 public:
  explicit NsModule(bool with_params = true, ShownFlag shown = ShownFlag::Byte, IUnknown* owner = nullptr)
      : CModuleConfigImpl<Block>(owner, &kNsClass, &block, 5, shown) {
    if (!with_params) return;
    auto* id = new CParamImpl<long>(this, &kId, false, 0, &block.id, "Stream ID", true);
    id->SetRange(-1, 65535);
    AddParam(id);
    auto* packets = new CParamImpl<int>(this, &kPackets, false, 5, &block.packets, "Packets", true);
    packets->SetRange(1, 100);
    AddParam(packets);
    AddParam(new CParamImpl<unsigned long>(this, &kSize, false, 4096, &block.size, "Size", false));
    AddParam(new CParamImpl<unsigned int>(this, &kFlags, false, 0, &block.flags, "Flags", true));
    AddParam(new CParamImpl<long long>(this, &kTime, true, 0, &block.time, "Time", true));
    AddParam(new CParamImpl<unsigned char>(this, &kLevel, true, 255, &block.level, "Level", false));
    AddParam(new CParamImpl<unsigned short>(this, &kVersion, false, 3, &block.version, "Version", false));
    auto* mode = new CParamImpl<EMode>(this, &kMode, false, kModeB, &block.mode, "Mode", true);
    mode->AddValidValue(new CLimitImpl<EMode>(kModeA, "First"));
    mode->AddValidValue(new CLimitImpl<EMode>(kModeB, "Second"));
    mode->AddValidValue(new CLimitImpl<EMode>(kModeC, "Third"));
    AddParam(mode);
    auto* padding = new CParamImpl<long>(this, &kPadding, false, 0, &block.padding, "Use Padding", true);
    padding->AddValidValue(new CLimitImpl<long>(1, "Yes"));
    padding->AddValidValue(new CLimitImpl<long>(0, "No"));
    AddParam(padding);
    AddParam(new CParamStr(this, &kTitle, false, &block.title, u"Free Pin", "Title", true, false));
    AddParam(new CParamStr(this, &kNote, false, &block.note, nullptr, "Note", false));
    AddParam(new CParamImpl<unsigned char*>(this, &kInfo, false, nullptr, &block.info, "Info", false));
  }
  ~NsModule() override { DeleteParams(); }

  HRESULT CheckStoredVersion() override { return StoredVersion() == 5 ? S_OK : E_FAIL; }
  HRESULT OnParamsChanged(LONG count, const GUID* ids, DWORD reason) override {
    calls.push_back({std::vector<GUID>(ids, ids + count), reason});
    if (FAILED(hook_result)) return hook_result;
    return commit_in_hook ? CommitParams(count, ids) : S_OK;
  }

  Block block{};
  std::vector<dsparams_test::Module::Call> calls;
  HRESULT hook_result = S_OK;
  bool commit_in_hook = true;
};

}  // namespace dsparams_ns_test
