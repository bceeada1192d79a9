// AMovieDllRegisterServer2 over the calling module's factory table (its own file, so that only
// modules that call it need to define g_Templates).
#include "dshow/register.h"

HRESULT AMovieDllRegisterServer2(BOOL do_register) {
  return AMovieRegisterTemplates(g_Templates, g_cTemplates, do_register, static_cast<const void*>(g_Templates));
}
