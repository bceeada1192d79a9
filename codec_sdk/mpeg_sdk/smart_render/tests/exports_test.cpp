// The deliverable's exports, found by name as callers bind them, and its inert entries.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "srwrap.h"
#include "zandu_test/peers.h"

// Loads the built library at run time and looks each entry up by its plain name, so a renamed,
// mangled or unexported function shows up as a null dlsym result. The second test calls the
// entries as linked functions instead.
TEST(SrExports, EveryEntryByName) {
  const std::string path = zandu_test::bin_dir() + "/zandusr_wrap.so";
  // RTLD_NOW resolves the library's function references during the load, so an unresolved one
  // fails here with dlerror's text rather than at a later call.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  // The table of the README, in the order of the ordinals 1 to 35.
  for (const char* name :
       {"srWrapperDefaults", "srWrapperCheckSettings", "srWrapperPerformance", "srWrapperGetLastErrString",
        "srWrapperNew", "srWrapperFree", "srWrapperInit", "srWrapperInputOpen", "srWrapperDone",
        "srWrapperPutFrame", "srWrapperPut", "srWrapperGetMaxBitrate", "srWrapperPutFrameV", "srWrapperInputCheck",
        "srWrapperInputClose", "srWrapperInputAttach", "srWrapperInputDetach", "srWrapperVideoNew",
        "srWrapperVideoInit", "srWrapperVideoDefaults", "srWrapperVideoCheckSettings", "srWrapperVideoPerformance",
        "srWrapperVideoGetLastErrString", "srWrapperVideoPutFrame", "srWrapperVideoPut",
        "srWrapperVideoGetMaxBitrate", "srWrapperVideoPutFrameV", "srWrapperVideoCheckFirst",
        "srWrapperVideoCheckNext", "srWrapperAudioNew", "srWrapperAudioInit", "srWrapperAudioDefaults",
        "srWrapperAudioChkSettings", "srWrapperAudioPutBytes", "srWrapperVideoChkSettings"}) {
    // EXPECT rather than ASSERT, so one run reports every absent name.
    EXPECT_NE(dlsym(lib, name), nullptr) << name;
  }
  EXPECT_EQ(dlsym(lib, "sr_input_check"), nullptr) << "internals stay hidden";
  EXPECT_EQ(dlsym(lib, "sr_default_lookup"), nullptr) << "internals stay hidden";
  dlclose(lib);
}

TEST(SrExports, ForwardersAndInertEntries) {
  mpeg_v_settings v{};
  EXPECT_NE(srWrapperVideoDefaults(&v, MPEG_V_PRESET_DVD, 1), nullptr);
  EXPECT_EQ(+v.horizontal_size, 720);
  // The expected value comes from calling the encoder directly with the same record, so the test
  // holds no result codes of its own.
  EXPECT_EQ(srWrapperVideoCheckSettings(&v), mpegOutVideoChkSettings(nullptr, &v, 0, 0));
  EXPECT_EQ(srWrapperCheckSettings(&v), srWrapperVideoCheckNext(&v));
  EXPECT_EQ(srWrapperVideoCheckSettings(nullptr), 2);
  // Two copies of one record go through the wrapper and the encoder separately; equal bytes
  // afterwards show that the forwarder changed nothing else.
  mpeg_v_settings a = v, b = v;
  srWrapperVideoPerformance(&a, 0, 10);
  mpegOutVideoPerformance(&b, 0, 10);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  mpeg_a_settings audio{};
  EXPECT_STREQ(srWrapperAudioDefaults(&audio, MPEG_TYPE_DVD), mpegOutAudioDefaults(&audio, MPEG_TYPE_DVD));
  EXPECT_EQ(srWrapperAudioChkSettings(nullptr, &audio, MPEG_TYPE_DVD, 48000, 0, 0),
            mpegOutAudioChkSettings(nullptr, &audio, MPEG_TYPE_DVD, 48000, 0, 0));
  EXPECT_STREQ(srWrapperVideoGetLastErrString(), "");
  EXPECT_STREQ(srWrapperGetLastErrString(), "");
  EXPECT_EQ(srWrapperAudioNew(nullptr), nullptr);
  EXPECT_EQ(srWrapperAudioInit(nullptr, 1, 2), 2);
  // Even a valid settings record gets the failure value 2 here.
  EXPECT_EQ(srWrapperAudioPutBytes(&audio, nullptr, 0), 2);
  // The failure value comes back through the unsigned rate result, so a caller must not read 2 as
  // a bit rate.
  EXPECT_EQ(srWrapperGetMaxBitrate(nullptr), 2u);
}
