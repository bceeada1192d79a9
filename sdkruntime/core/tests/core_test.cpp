// The core object through the runtime module.
#include <gtest/gtest.h>
