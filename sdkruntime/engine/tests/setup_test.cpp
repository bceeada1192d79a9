#include "queries_fixture.h"
