// Linked into every fuzz target built with libFuzzer. libFuzzer checks for leaks after each
// input that allocated more than it freed; the platform's handle slots, reused only after
// thousands of others were closed, made every input that opens a handle look like that, and
// the check after each input (all threads stopped, the heap scanned) cost most of the run.
// Priming the slots first leaves the check to inputs that really keep memory.
#include "win32/sync.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform_prime_handle_slots();
  return 0;
}
