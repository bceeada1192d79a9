// Automation objects for the runtime: error information per thread, IDispatch served from
// hand-written member tables with type information from the same tables, connection points,
// and a helper for IObjectSafety.
#pragma once

#include <mutex>
#include <vector>

#include "com/variant.h"

// --- Error information ----------------------------------------------------------------
inline constexpr IID IID_IErrorInfo = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_ICreateErrorInfo = {0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_ISupportErrorInfo = {0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

struct IErrorInfo : IUnknown {
  virtual HRESULT GetGUID(GUID* guid) = 0;
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* help_file) = 0;
  virtual HRESULT GetHelpContext(DWORD* context) = 0;
};

struct ICreateErrorInfo : IUnknown {
  virtual HRESULT SetGUID(REFGUID guid) = 0;
  virtual HRESULT SetSource(LPOLESTR source) = 0;
  virtual HRESULT SetDescription(LPOLESTR description) = 0;
  virtual HRESULT SetHelpFile(LPOLESTR help_file) = 0;
  virtual HRESULT SetHelpContext(DWORD context) = 0;
};

struct ISupportErrorInfo : IUnknown {
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;
};

HRESULT CreateErrorInfo(ICreateErrorInfo** info);
// The calling thread's slot, one per process whichever module's copy asks: SetErrorInfo
// replaces it (null empties it); GetErrorInfo hands it over and empties it (S_FALSE when empty).
HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info);
HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info);
// Sets the calling thread's error information in one step (what AtlReportError does) and
// answers `hr`.
HRESULT ComReportError(REFCLSID clsid, const char* description, REFIID iid, HRESULT hr);

// --- Dispatch tables and type information ---------------------------------------------
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007u);
constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004u);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = static_cast<HRESULT>(0x8002000Fu);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802Bu);
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_HWND = -515;  // the standard id of a window-handle property
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;
inline constexpr IID IID_NULL = GUID_NULL;

// One member of a dispatch interface: a method, a property get or a property put (a get and a
// put of one property share the id). `call` gets the converted arguments in declaration order
// and a result VARIANT of type `result` (VT_EMPTY: none).
constexpr int kComDispatchMaxParams = 8;
struct ComDispatchMember {
  const OLECHAR* name;
  DISPID id;
  WORD kind;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT
  VARTYPE result;
  UINT param_count;
  VARTYPE params[kComDispatchMaxParams];
  HRESULT (*call)(IUnknown* object, VARIANT* args, VARIANT* result);
};

// A dispatch interface, a custom interface's dual, or an event interface described by a table.
struct ComDispatchTable {
  const IID* iid;
  const OLECHAR* name;
  const ComDispatchMember* members;
  UINT count;
};

// Names to ids: the member's name (ASCII case folded); DISP_E_UNKNOWNNAME with DISPID_UNKNOWN
// for an unknown name and for any further (parameter) name.
HRESULT ComDispatchGetIDsOfNames(const ComDispatchTable& table, LPOLESTR* names, UINT count, DISPID* ids);
// Invoke over a table: the arguments arrive last-first and are converted to the member's types
// (the failing argument's position goes to `arg_error`); a put takes its value as the one
// named argument DISPID_PROPERTYPUT. DISP_E_MEMBERNOTFOUND for an unknown id or kind,
// DISP_E_BADPARAMCOUNT for a wrong count, DISP_E_NONAMEDARGS for other named arguments. A
// failing member gives DISP_E_EXCEPTION with `exception` filled (from the thread's error
// information when set) when the caller passed one, else its own result.
HRESULT ComDispatchInvoke(const ComDispatchTable& table, IUnknown* object, DISPID id, REFIID riid, WORD flags,
                          DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* arg_error);

// Type information, just as far as hosts read it for IProvideClassInfo2 and event sinks.
enum TYPEKIND { TKIND_ENUM = 0, TKIND_RECORD, TKIND_MODULE, TKIND_INTERFACE, TKIND_DISPATCH, TKIND_COCLASS };
constexpr int IMPLTYPEFLAG_FDEFAULT = 0x1, IMPLTYPEFLAG_FSOURCE = 0x2;
using MEMBERID = DISPID;
using HREFTYPE = DWORD;
struct TYPEATTR {
  GUID guid;
  LCID lcid;
  MEMBERID memidConstructor, memidDestructor;
  TYPEKIND typekind;
  WORD cFuncs, cVars, cImplTypes;
  WORD wMajorVerNum, wMinorVerNum, wTypeFlags;
};
struct FUNCDESC {
  MEMBERID memid;
  WORD invkind;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT
  SHORT cParams;
  VARTYPE result;
  const VARTYPE* params;
};

struct ITypeInfo : IUnknown {
  virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;
  virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) = 0;
  virtual HRESULT GetNames(MEMBERID id, BSTR* names, UINT max, UINT* count) = 0;
  virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) = 0;
  virtual HRESULT GetImplTypeFlags(UINT index, INT* flags) = 0;
  virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
  virtual HRESULT Invoke(void* object, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* exception, UINT* arg_error) = 0;
  virtual HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* help_context, BSTR* help_file) = 0;
  virtual HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
};

// The type information of an interface table (TKIND_DISPATCH), and of a class that implements
// `default_table` and fires `source_table` (TKIND_COCLASS; either may be null).
HRESULT ComCreateTypeInfo(const ComDispatchTable* table, ITypeInfo** info);
HRESULT ComCreateClassTypeInfo(REFCLSID clsid, const ComDispatchTable* default_table,
                               const ComDispatchTable* source_table, ITypeInfo** info);

inline constexpr IID IID_IProvideClassInfo = {0xB196B283, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IProvideClassInfo2 = {0xA6BC3AC0, 0xDBAA, 0x11CE, {0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;
struct IProvideClassInfo : IUnknown {
  virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;
};
struct IProvideClassInfo2 : IProvideClassInfo {
  virtual HRESULT GetGUID(DWORD kind, GUID* guid) = 0;
};

// IDispatch of a dual interface `Itf` whose table is `Table`: derive from it in place of Itf.
template <class Itf, const ComDispatchTable& Table>
class ComDispatchImpl : public Itf {
 public:
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX_VALUE;
    return ComCreateTypeInfo(&Table, info);
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    return ComDispatchGetIDsOfNames(Table, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                 UINT* arg_error) override {
    return ComDispatchInvoke(Table, static_cast<Itf*>(this), id, riid, flags, params, result, exception, arg_error);
  }
  static constexpr HRESULT DISP_E_BADINDEX_VALUE = static_cast<HRESULT>(0x8002000Bu);
};

// --- Connection points ----------------------------------------------------------------
inline constexpr IID IID_IConnectionPoint = {0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IConnectionPointContainer = {0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);
constexpr HRESULT CONNECT_E_ADVISELIMIT = static_cast<HRESULT>(0x80040201u);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202u);

struct IConnectionPointContainer;
struct IEnumConnections;
struct IEnumConnectionPoints;

struct IConnectionPoint : IUnknown {
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;
};

struct IConnectionPointContainer : IUnknown {
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
  virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) = 0;
};

// A connection point held inside its object: its IUnknown calls go to `container` (the
// object). Sinks sit in an array of 4 slots that doubles when full; a new sink takes the first
// free slot and its cookie is the slot number + 1. Fire calls every sink in slot order, holes
// skipped, each held by a reference during its call and called outside the lock, so sinks may
// come and go (also from the call itself) and events may be fired from any thread.
class ComConnectionPoint final : public IConnectionPoint {
 public:
  ComConnectionPoint(IConnectionPointContainer* container, REFIID iid) : container_(container), iid_(iid) {}
  ~ComConnectionPoint();
  ComConnectionPoint(const ComConnectionPoint&) = delete;
  ComConnectionPoint& operator=(const ComConnectionPoint&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return container_->AddRef(); }
  ULONG Release() override { return container_->Release(); }
  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;
  HRESULT EnumConnections(IEnumConnections** connections) override;

  // Calls IDispatch::Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD) on every sink
  // with `args` (last-first, as Invoke takes them); results are ignored. Answers the calls made.
  int Fire(DISPID id, VARIANT* args, UINT count);
  // Drops every sink (the object's final release).
  void UnadviseAll();
  size_t capacity() const;

 private:
  IConnectionPointContainer* container_;
  IID iid_;
  mutable std::mutex mutex_;
  std::vector<IUnknown*> slots_ = std::vector<IUnknown*>(4, nullptr);
};

// --- IObjectSafety --------------------------------------------------------------------
inline constexpr IID IID_IObjectSafety = {0xCB5BDC81, 0x93C1, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_CALLER = 0x1;
constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_DATA = 0x2;

struct IObjectSafety : IUnknown {
  virtual HRESULT GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) = 0;
  virtual HRESULT SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) = 0;
};

// The options a class claims: exactly `Supported`, which the class names itself (nothing is
// claimed by default). An interface the object does not answer gives E_NOINTERFACE; asking to
// enable an option outside `Supported` gives E_FAIL and changes nothing.
template <class T, DWORD Supported>
class ComObjectSafetyImpl : public IObjectSafety {
 public:
  HRESULT GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) override {
    if (!supported || !enabled) return E_POINTER;
    *supported = *enabled = 0;
    if (!answers(riid)) return E_NOINTERFACE;
    *supported = Supported;
    *enabled = enabled_;
    return S_OK;
  }
  HRESULT SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) override {
    if (!answers(riid)) return E_NOINTERFACE;
    if (mask & enabled & ~Supported) return E_FAIL;
    enabled_ = (enabled_ & ~(mask & Supported)) | (enabled & mask & Supported);
    return S_OK;
  }

 private:
  bool answers(REFIID riid) {
    IUnknown* unk = nullptr;
    if (FAILED(static_cast<IObjectSafety*>(this)->QueryInterface(riid, reinterpret_cast<void**>(&unk))) || !unk)
      return false;
    unk->Release();
    return true;
  }
  DWORD enabled_ = 0;
};
