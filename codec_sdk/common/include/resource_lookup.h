// The caller's service lookup that every codec library's New receives: maps a service name
// ("malloc", "free", "err_printf", "wrn_printf", "inf_printf", "prg_printf", "dbg_printf",
// "yield", ...) to a function, or null when the caller does not offer it; the library then
// uses its own allocator and printers.
#pragma once

typedef void* (*resource_lookup)(const char* name);
