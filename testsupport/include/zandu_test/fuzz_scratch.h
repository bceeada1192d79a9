// A scratch folder for a fuzz target's files (its own registry, the files it writes for the
// code under test): one folder of this process under TMPDIR (else /tmp), made on the first call
// and removed with everything in it when the process exits.
#pragma once

#include <string>

namespace zandu_test {

// The folder; on the first call `name` starts its name. A process that cannot make one stops
// with a message.
const std::string& fuzz_scratch_dir(const char* name);

}  // namespace zandu_test
