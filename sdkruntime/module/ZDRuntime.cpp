// The runtime's exported entry points. Classes join the table as their objects are built; a
// class not in it is answered with CLASS_E_CLASSNOTAVAILABLE.
#include "com/server.h"

namespace {
const CFactoryTemplate* const k_classes = nullptr;
constexpr int k_classCount = 0;
}  // namespace

ZANDU_COM_SERVER_EXPORTS(k_classes, k_classCount)
