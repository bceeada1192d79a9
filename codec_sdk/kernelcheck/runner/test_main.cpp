// Runs every registered kernel check as one test case: <family>.<kernel>/<form>.
// ZANDU_KERNELCHECK_SEED replays a run with another seed; ZANDU_KERNELCHECK_SCALE multiplies
// the number of random cases.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "kernelcheck/kernelcheck.h"

namespace {

using zandu::kernelcheck::check_entry;

// Registers a GoogleTest case for each entry that has a check, then runs them. A case holds a
// pointer to its registry entry; when it runs, it takes seed and scale from the environment, runs
// the check and turns the recorded failures into test failures. Forms that the processor cannot
// run are still registered but report as skipped.
uint64_t env_number(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  // Base 0 accepts decimal, 0x hex and leading-zero octal, so 010 reads as 8. An unset or empty
  // variable gives the fallback, but text without digits gives 0.
  return v && *v ? std::strtoull(v, nullptr, 0) : fallback;
}

class kernel_check_test : public testing::Test {
 public:
  explicit kernel_check_test(const check_entry* entry) : entry_(entry) {}
  void TestBody() override {
    if (entry_->available && !entry_->available()) GTEST_SKIP() << "this processor cannot run the " << entry_->form << " form";
    const uint64_t seed = env_number("ZANDU_KERNELCHECK_SEED", 0x5EED0001);
    const int scale = static_cast<int>(env_number("ZANDU_KERNELCHECK_SCALE", 1));
    const auto ctx = zandu::kernelcheck::run_check(*entry_, seed, scale);
    for (const std::string& f : ctx.failures()) ADD_FAILURE() << f;
    EXPECT_TRUE(ctx.ok()) << ctx.failure_count() << " failing cases (seed " << seed << ")";
  }

 private:
  const check_entry* entry_;
};

std::string test_name(const check_entry& e) {
  std::string s = e.kernel + "_" + e.form;
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (const check_entry& e : zandu::kernelcheck::registered_checks()) {
    if (!e.check) continue;
    std::string suite = e.family;
    for (char& c : suite)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    // The factory runs later, inside RUN_ALL_TESTS, and keeps this pointer into the registry
    // vector, so the registry must not grow in between.
    const check_entry* entry = &e;
    testing::RegisterTest(suite.c_str(), test_name(e).c_str(), nullptr, nullptr, __FILE__, __LINE__,
                          [entry]() -> testing::Test* { return new kernel_check_test(entry); });
  }
  return RUN_ALL_TESTS();
}
