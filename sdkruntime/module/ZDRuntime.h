// The production runtime ZDRuntime.so for its hosts: the class ids, every interface of its type
// library, and the four entry points of the in-process server. A host creates the runtime's
// objects through COM by CLSID once the module is registered (DllRegisterServer), or asks the
// module itself for a class factory (DllGetClassObject).
#pragma once

#include "ZDCoreInterfaces.h"
#include "ZDInterfaces.h"
#include "ZDRenderInterfaces.h"
#include "ZDRuntimeIds.h"
#include "ZDSourceInterfaces.h"
#include "ZDStyleInterfaces.h"

extern "C" {
HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
HRESULT DllCanUnloadNow();
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
}
