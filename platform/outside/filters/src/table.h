// The stand-in filters' default table.
#pragma once

#include <vector>

#include "filters_standin/control.h"

namespace filters_standin {

std::vector<StandinFilterRow> DefaultRows();

}  // namespace filters_standin
