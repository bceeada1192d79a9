// The runtime's COM module: its identity, the class table (in registration order), the
// interfaces its type library names, and the registration the four exports perform.
#pragma once

#include <string>
#include <vector>

#include "com/automation.h"
#include "com/server.h"

inline constexpr GUID APPID_ZDRuntime = {0x61A1C364, 0x0536, 0x494E, {0x89, 0x9A, 0xEC, 0x64, 0x98, 0xD5, 0xBC, 0x3E}};
inline constexpr GUID LIBID_ZDRuntimeLib = {0x641AEA3A, 0x6948, 0x4A33, {0x87, 0x16, 0x71, 0x05, 0x97, 0x99, 0x4F, 0x7B}};
inline constexpr CLSID CLSID_ZDSourceCollection_Music = {0x227D7651, 0x1D96, 0x4780, {0x96, 0xF9, 0x2E, 0x68, 0x86, 0x6D, 0x3F, 0x85}};
inline constexpr CLSID CLSID_ZDSourceCollection_Visual = {0xCBD21ABE, 0x95ED, 0x4C23, {0xB6, 0x8D, 0x07, 0xD0, 0xC0, 0x90, 0xD8, 0xCB}};
inline constexpr CLSID CLSID_ZDStyleCollection = {0x12229371, 0xEAE7, 0x4BD5, {0x89, 0x74, 0x72, 0x54, 0x78, 0x94, 0x33, 0x4E}};
inline constexpr CLSID CLSID_ZDCore = {0x30A8E5D8, 0xA4BD, 0x4038, {0x98, 0x1E, 0xAD, 0x2B, 0x7A, 0xD7, 0x81, 0xEA}};
inline constexpr CLSID CLSID_ZDRenderer_HX = {0xB445C3E4, 0xC988, 0x4923, {0xB4, 0x4A, 0xE3, 0xA3, 0x81, 0xC0, 0x35, 0xB3}};
inline constexpr CLSID CLSID_ZDSource_Image = {0x6314831A, 0x45A6, 0x4077, {0x97, 0x35, 0xF5, 0xA3, 0x07, 0xC9, 0x04, 0xFD}};
inline constexpr CLSID CLSID_ZDSource_Music = {0xCB2D3258, 0x5E35, 0x4DF7, {0x83, 0xA0, 0xF7, 0xB3, 0xCA, 0x29, 0xB5, 0xD3}};
inline constexpr CLSID CLSID_ZDSource_Video = {0x26366CB0, 0x183B, 0x43B7, {0x8A, 0xAF, 0xF7, 0xCC, 0x9C, 0x05, 0xC4, 0xCC}};
inline constexpr CLSID CLSID_ZDStyleGroup = {0xFE3FBF78, 0xAF05, 0x426D, {0x8B, 0x73, 0x4B, 0x6E, 0x24, 0x9D, 0x64, 0x29}};
inline constexpr CLSID CLSID_ZDWnd = {0xCFD84CB1, 0xB2DE, 0x4BA1, {0x87, 0x1F, 0xCC, 0x45, 0xF2, 0x2C, 0xC8, 0x1F}};
inline constexpr CLSID CLSID_ZDTextFormat = {0xC372F2F8, 0x8B15, 0x49C1, {0x97, 0x84, 0x3D, 0x9C, 0xB2, 0x3D, 0x31, 0x40}};

// One creatable class. `create` is null until the class is built; such a class is still
// registered, and DllGetClassObject answers CLASS_E_CLASSNOTAVAILABLE for it.
struct ZDClassEntry {
  const char* name;  // the description is name + " Class", the ProgID "ZDRuntime." + name (+ ".1")
  const CLSID* clsid;
  const char* clsid_text;
  int script;  // the registration script the class belongs to (102 ... 112)
  ComCreateFunction create;
};
const ZDClassEntry* ZDClassTable(int* count);

// An interface of the type library. Members are listed in slot order, comma separated:
// "Name" a method, "Name:g" a property get, "Name:p" a put, "Name:gp" a get then its put,
// "Name:pg" a put then its get, "Name=N" an event with the fixed id N. A member's dispatch id
// is `dispid_base` plus its position (a get/put pair takes two positions and one id);
// `first_slot` is the vtable slot of the first member (3 after IUnknown, 7 after IDispatch).
struct ZDInterfaceEntry {
  const char* name;
  IID iid;
  DISPID dispid_base;  // 0x60010000 below IUnknown, 0x60020000 one level further; 0: events
  int first_slot;
  const char* members;
};
const ZDInterfaceEntry* ZDTypeLibInterfaces(int* count);

// One member of an interface as the type library describes it.
struct ZDTypeLibMember {
  std::u16string name;
  DISPID id;
  WORD kind;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT
  int slot;   // vtable slot; -1 for events
};
// The members of an interface (null for an IID the library does not hold), in slot order.
const std::vector<ZDTypeLibMember>* ZDTypeLibMembers(REFIID iid);
// The dispatch table of an interface, names and ids filled; each class binds its calls and
// parameter types when it is built. Null for an unknown IID.
const ComDispatchTable* ZDDispatchTable(REFIID iid);

// The registrar text of a script: 101 (the module's AppID) or one of the class scripts, which
// register every class of the table that belongs to them. Empty for an unknown id.
std::string ZDRegistrationScript(int script);

// The work of the exports, for the module whose path registration writes.
HRESULT ZDRegisterServer(const std::string& module_path);
HRESULT ZDUnregisterServer();
HRESULT ZDGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
// A class built in a stage above the module gives its creator here; the library's export file
// provides them while it is loaded, before any class is asked for.
void ZDProvideClassCreator(REFCLSID clsid, ComCreateFunction create);
