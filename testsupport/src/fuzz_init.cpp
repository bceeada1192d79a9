// Linked into every fuzz target built with libFuzzer. libFuzzer checks for leaks after each
// input that allocated more than it freed; the platform's handle slots, reused only after
// thousands of others were closed, made every input that opens a handle look like that, and
// the check after each input (all threads stopped, the heap scanned) cost most of the run.
// Priming the slots first leaves the check to inputs that really keep memory.
//
// A target may also name libFuzzer flags of its own by defining `zandu_fuzz_target_flags`
// (a null-terminated list). They go in front of the command line's, so a flag given there
// still wins.
#include <vector>

#include "win32/sync.h"

extern "C" const char* const* zandu_fuzz_target_flags();
extern "C" __attribute__((weak)) const char* const* zandu_fuzz_target_flags() { return nullptr; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  platform_prime_handle_slots();
  const char* const* flags = zandu_fuzz_target_flags();
  if (flags && *flags && argc && argv && *argc > 0) {
    static std::vector<char*> args;
    args.assign(*argv, *argv + 1);
    for (; *flags; ++flags) args.push_back(const_cast<char*>(*flags));
    args.insert(args.end(), *argv + 1, *argv + *argc);
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size() - 1);
    *argv = args.data();
  }
  return 0;
}
