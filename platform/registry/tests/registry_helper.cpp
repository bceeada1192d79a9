// A second process for the registry tests.
//   registry_helper read <key> <value>        prints "<type> <hex bytes>" or "error <code>"
//   registry_helper write <key> <prefix> <n>  writes REG_DWORD values <prefix>0 … <prefix>n-1 = index
// Keys are below HKEY_CURRENT_USER of the folder in ZANDU_REGISTRY_DIR.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "registry/registry.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "read") == 0) {
    HKEY k = nullptr;
    LONG r = RegOpenKeyExA(HKEY_CURRENT_USER, argv[2], 0, KEY_READ, &k);
    DWORD type = 0, size = 0;
    if (r == ERROR_SUCCESS) r = RegQueryValueExA(k, argv[3], nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size);
    if (r == ERROR_SUCCESS) r = RegQueryValueExA(k, argv[3], nullptr, &type, data.data(), &size);
    if (r != ERROR_SUCCESS) {
      std::printf("error %ld\n", static_cast<long>(r));
      return 0;
    }
    std::printf("%u ", type);
    for (BYTE b : data) std::printf("%02x", b);
    std::printf("\n");
    RegCloseKey(k);
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "write") == 0) {
    HKEY k = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, argv[2], 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr)) return 2;
    const int n = std::atoi(argv[4]);
    for (int i = 0; i < n; ++i) {
      const DWORD v = static_cast<DWORD>(i);
      const std::string name = argv[3] + std::to_string(i);
      if (RegSetValueExA(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4)) return 3;
    }
    RegCloseKey(k);
    return 0;
  }
  std::fprintf(stderr, "usage: registry_helper read <key> <value> | write <key> <prefix> <count>\n");
  return 1;
}
