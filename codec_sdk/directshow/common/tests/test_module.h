// A module with one parameter of every kind, a hook that can be made to fail and a sink that
// records what it hears.
#pragma once

#include <string>
#include <vector>

#include "ModuleConfig.h"

namespace dsparams_test {

// Supplies the module that the persistence tests save and load, with the record, GUIDs and enums
// behind it. Each parameter the constructor adds is tied to one field of Module's own record, so
// tests can read results straight from there. The change hook and Sink keep copies of the ids they
// are given for later inspection.
enum EColour : int32_t { kRed = 0, kGreen = 1, kBlue = 2 };
enum EShape : int32_t { kRound = 0, kSquare = 1 };
enum ESize : int32_t { kSmall = 0, kLarge = 1 };

struct Record {
  bool flag;
  unsigned long count;
  long long big;
  EColour colour;
  EShape shape;
  ESize size;
  WCHAR text[260];
  IUnknown* object;
  unsigned long fixed;  // read-only
  bool ghost;           // transient
};

// The ids differ only in the low byte of the first field, so in a stream kFlag begins 01 00 00 10
// and kText 07 00 00 10, which the tests use to find and alter records.
inline constexpr GUID kFlag = {0x10000001, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr GUID kCount = {0x10000002, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr GUID kBig = {0x10000003, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr GUID kColour = {0x10000004, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr GUID kShape = {0x10000005, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr GUID kSize = {0x10000006, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr GUID kText = {0x10000007, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr GUID kObject = {0x10000008, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr GUID kFixed = {0x10000009, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr GUID kGhost = {0x1000000A, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr CLSID kClass = {0x1000FFFF, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

class Module : public KVModuleConfigImpl<Record> {
 public:
  // The base receives the address of record before that member is initialised; record{} then
  // zeroes it ahead of this body, so whatever the parameters store there afterwards is kept.
  explicit Module(bool with_params = true, const KVFace& face = KVFace{})
      : KVModuleConfigImpl<Record>(&kClass, 1, &record, face) {
    if (!with_params) return;
    auto* flag = new KVParamImpl<bool>(this, &kFlag, false, true, &record.flag, "Flag", true, false);
    flag->AddValidValue(new KVLimitImpl<bool>(false, "Off"));
    flag->AddValidValue(new KVLimitImpl<bool>(true, "On"));
    AddParam(flag);
    AddParam(new KVParamImpl<unsigned long>(this, &kCount, false, 5, &record.count, "Count", true, false));
    // The default needs more than 32 bits, so a value cut to a long would show.
    AddParam(new KVParamImpl<long long>(this, &kBig, false, 1LL << 40, &record.big, "Big", true, false));
    auto* colour = new KVParamImpl<EColour>(this, &kColour, false, kGreen, &record.colour, "Colour", true, false);
    colour->AddValidValue(new KVLimitImpl<unsigned long>(0, "Red"));
    colour->AddValidValue(new KVLimitImpl<unsigned long>(1, "Green"));
    colour->AddValidValue(new KVLimitImpl<unsigned long>(2, "Blue"));
    colour->AddValidValue(new KVLimitImpl<unsigned long>(2, "Azure"));  // the later name wins
    AddParam(colour);
    auto* shape = new KVParamImpl<EShape>(this, &kShape, false, kRound, &record.shape, "Shape", false, false);
    shape->AddValidValue(new KVLimitImpl<unsigned long>(0, "Round"));
    shape->AddValidValue(new KVLimitImpl<unsigned long>(1, "Square"));
    AddParam(shape);
    auto* size = new KVParamImpl<ESize>(this, &kSize, false, kLarge, &record.size, "Size", true, false);
    size->AddValidValue(new KVLimitImpl<unsigned long>(0, "Small"));
    size->AddValidValue(new KVLimitImpl<unsigned long>(1, "Large"));
    AddParam(size);
    AddParam(new KVParamStr(this, &kText, false, record.text, u"", "Text", true, false));
    AddParam(new KVParamUnk(this, &kObject, false, &record.object, "Object", false));
    AddParam(new KVParamImpl<unsigned long>(this, &kFixed, true, 77, &record.fixed, "Fixed", true, false));
    AddParam(new KVParamImpl<bool>(this, &kGhost, false, false, &record.ghost, "Ghost", true, true));
  }

  // The parameters point into record and back to this module, so they are removed while both still
  // exist.
  ~Module() override { DeleteParams(); }
  // Accepts only the version given to the base constructor, so a stream marked version 2 is
  // refused.
  HRESULT CheckStoredVersion() override { return StoredVersion() == 1 ? S_OK : E_FAIL; }
  // Records the call before returning hook_result, so a call made to fail is logged too. The ids
  // are copied and outlive the caller's array.
  HRESULT OnParamsChanged(LONG count, const GUID* ids, DWORD reason) override {
    calls.push_back({std::vector<GUID>(ids, ids + count), reason});
    return hook_result;
  }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // Tests own the module directly, so the counts are constants and Release does not delete.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  struct Call {
    std::vector<GUID> ids;
    DWORD reason;
  };
  Record record{};
  std::vector<Call> calls;
  HRESULT hook_result = S_OK;
};

struct Sink : IConfigChangeSink {
  // One entry per notification, in the order they arrived.
  std::vector<std::vector<GUID>> heard;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT OnConfigChanged(LONG count, const GUID* ids) override {
    heard.emplace_back(ids, ids + count);
    return S_OK;
  }
};

// Takes the length from the BSTR itself, so embedded zeros are kept; a null BSTR gives an empty
// string.
inline std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

inline VARIANT I4(LONG v) {
  VARIANT r{};
  r.vt = VT_I4;
  r.lVal = v;
  return r;
}

}  // namespace dsparams_test
