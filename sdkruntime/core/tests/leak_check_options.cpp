// The leak checker's settings for the core's test programs. Each loads the runtime and up to
// seven stand-in modules with thread-local data after start-up; with that many dynamically
// allocated thread-local blocks this toolchain's leak checker now and then reads a stale record
// of the main thread's blocks at exit and crashes ("Tracer caught signal 11") after every test
// has passed. Thread-local storage is therefore not a root of the leak search here, and the one
// allocation that only thread-local data keeps, glib's per-thread record (the picture decoder's
// library), is suppressed by its module.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() { return "use_tls=0"; }
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so\n"; }
