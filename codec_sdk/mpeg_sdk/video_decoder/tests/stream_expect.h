// Checks shared by the stream tests (gtest only; the stream driver itself also serves the
// fuzz target).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "stream_driver.h"

namespace zandu::mpgvdec::test {

// Every picture of `run` has the pixels and state bits of the same picture of `single`; the
// caller has checked that both delivered as many pictures.
inline void expect_same_pictures(const DecodeRun& run, const DecodeRun& single, const std::string& name,
                                 int32_t threads) {
  for (size_t i = 0; i < run.pictures.size() && i < single.pictures.size(); ++i) {
    EXPECT_EQ(run.pictures[i].pixels, single.pictures[i].pixels)
        << name << ", picture " << i << ", " << threads << " workers";
    EXPECT_EQ(run.pictures[i].state, single.pictures[i].state) << name << ", picture " << i;
  }
}

}  // namespace zandu::mpgvdec::test
