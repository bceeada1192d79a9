// The runtime's COM module: its identity, the class table (in registration order), the
// interfaces its type library names, and the registration the four exports perform.
#pragma once

#include <string>
#include <vector>

#include "com/automation.h"
#include "com/server.h"
#include "ZDRuntimeIds.h"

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
