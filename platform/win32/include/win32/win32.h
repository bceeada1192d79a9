// The whole platform layer in one include.
#pragma once

#include "win32/module.h"
#include "win32/profile.h"
#include "win32/sync.h"
#include "win32/system.h"
#include "win32/text.h"
#include "win32/types.h"
