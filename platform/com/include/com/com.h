// The COM layer in one include.
#pragma once

#include "com/api.h"
#include "com/automation.h"
#include "com/bstr.h"
#include "com/object.h"
#include "com/persist.h"
#include "com/registrar.h"
#include "com/server.h"
#include "com/stream.h"
#include "com/unknown.h"
#include "com/variant.h"
