// The sample index: per-track statistics and numbering, and the exact dump text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mp4_samples_table.h"

namespace {

// Exercises CMP4SamplesTable in two halves. The first feeds samples through AccumulateSample and
// reads the per-track getters back; the second compares what Dump writes, byte for byte, with
// literal text. Record builds the input samples and the local Dump helper turns the FILE output
// into a string. AccumulateSample updates the track's statistics on each call, while its second
// argument decides whether the sample also appears in Records(), so the totals taken from
// statistics and those taken from records can differ.
constexpr uint32_t kVide = 0x76696465, kSoun = 0x736F756E, kOdsm = 0x6F64736D;

MP4SampleRecord Record(uint32_t track, uint32_t handler, uint32_t size, double duration, uint64_t offset = 0) {
  MP4SampleRecord r;
  r.trackId = track;
  r.handlerType = handler;
  // Marks the number as unassigned: AccumulateSample then writes the track's next number into the
  // record, starting from 1.
  r.sampleNumber = 0xFFFFFFFFu;
  r.size = size;
  r.duration = duration;
  r.offset = offset;
  r.keyFrameOffset = offset;
  return r;
}

std::string Dump(const CMP4SamplesTable& t) {
  char* text = nullptr;
  size_t n = 0;
  FILE* f = open_memstream(&text, &n);
  t.Dump(f);
  // open_memstream sets text and n reliably only after a flush or close, so the close must come
  // before the string is built; the buffer is then the caller's to free.
  fclose(f);
  std::string s(text, n);
  free(text);
  return s;
}

TEST(SamplesTable, StatisticsAndFlags) {
  // Durations compare at microsecond precision: 0.0333333 s and 0.0333334 s both give 33333, so
  // they count as constant, while 0.033333 and 0.034 do not. Once a flag is false it stays false,
  // even when later samples agree again.
  struct Row {
    const char* name;
    std::vector<std::pair<uint32_t, double>> samples;  // size, seconds
    bool constantDuration, constantSize;
  } rows[] = {
      {"one sample", {{100, 0.04}}, true, true},
      {"same microsecond", {{100, 0.0333333}, {100, 0.0333334}}, true, true},
      {"durations change once", {{100, 0.033333}, {100, 0.034}, {100, 0.034}}, false, true},
      {"sizes 100 100 101 100", {{100, 0.04}, {100, 0.04}, {101, 0.04}, {100, 0.04}}, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CMP4SamplesTable t;
    uint32_t n = 0;
    for (auto [size, seconds] : row.samples) {
      MP4SampleRecord r = Record(1, kVide, size, seconds);
      ASSERT_EQ(t.AccumulateSample(&r, false), 0);
      // The increment moves the expected number along, leaving n equal to the sample count for the
      // checks after the loop.
      EXPECT_EQ(r.sampleNumber, ++n);
    }
    bool d = false, s = false;
    ASSERT_EQ(t.GetConstantFlags(1, &d, &s), 0);
    EXPECT_EQ(d, row.constantDuration);
    EXPECT_EQ(s, row.constantSize);
    EXPECT_EQ(t.GetSampleCount(1), n);
    EXPECT_EQ(t.GetNextSampleNumber(1), n + 1);
  }
  CMP4SamplesTable t;
  // The two flags start with different values so that the checks below can show that a failed
  // lookup leaves both outputs untouched.
  bool d = true, s = false;
  EXPECT_EQ(t.GetConstantFlags(4, &d, &s), -30);
  EXPECT_TRUE(d);
  EXPECT_FALSE(s);
  EXPECT_EQ(t.GetSampleCount(4), 0u);
  EXPECT_EQ(t.GetTotalDuration(4), 0.0);
  EXPECT_EQ(t.GetAverageBitrate(4, 1000), 0u);
  for (int i = 0; i < 8; ++i) {
    MP4SampleRecord r = Record(2, kSoun, 125000, 1.0);
    t.AccumulateSample(&r, false);
  }
  EXPECT_EQ(t.GetTotalBytes(2), 1000000u);
  EXPECT_EQ(t.GetTotalDuration(2), 8.0);
  // 8 x 125000 bytes is 8,000,000 bits; over 8 s that is 1,000,000 bits per second, and the
  // divisor 1000 makes it 1000.
  EXPECT_EQ(t.GetAverageBitrate(2, 1000), 1000u);
  // A given sample number is kept; kept records are keyed by offset, the first one wins.
  MP4SampleRecord a = Record(3, kVide, 10, 0.1, 500), b = Record(3, kVide, 20, 0.1, 500);
  a.sampleNumber = 7;
  t.AccumulateSample(&a, true);
  t.AccumulateSample(&b, true);
  EXPECT_EQ(a.sampleNumber, 7u);
  // The eight samples of track 2 were passed with false, so they add nothing here.
  ASSERT_EQ(t.Records().size(), 1u);
  EXPECT_EQ(t.Records().begin()->second->size, 10u);
  t.Clear();
  EXPECT_TRUE(t.Records().empty());
  EXPECT_EQ(t.GetSampleCount(2), 0u);
}

const std::string kSep = "----------------------------------\n";

TEST(SamplesTable, DumpText) {
  CMP4SamplesTable empty;
  EXPECT_EQ(Dump(empty), "\n" + kSep + "\tTrack samples count\n" + kSep + "\n\n" + kSep + "Total video count \t0\n" +
                             "Total audio count \t0\n" + kSep + "\n" + kSep + "\t   Track size\n" + kSep + "\n" + kSep +
                             "Total video size \t0\n" + "Total audio size \t0\n" + kSep + "\n" + kSep +
                             "\tTrack data flag\n" + kSep + "\n\n" + kSep + "\tShuffled with tracks\n" + kSep);

  CMP4SamplesTable t;
  for (int i = 0; i < 300; ++i) {
    MP4SampleRecord r = Record(1, kVide, 5000, 0.04);
    t.AccumulateSample(&r, false);
  }
  // Kept records: a video sample past 4 GB (its low 32 bits in hexadecimal) and an object
  // descriptor sample.
  MP4SampleRecord v = Record(1, kVide, 1234, 0.04, 0x100000010ull);
  // Record had set this equal to the offset; 2^32 has zero low bits, hence the "(0)" expected
  // below.
  v.keyFrameOffset = 0x100000000ull;
  v.codec = 0x61766320;  // 'avc '
  v.frameType = 3;
  v.startTime = 0.08;
  v.endTime = 0.12;
  v.skipped = 1;
  t.AccumulateSample(&v, true);
  MP4SampleRecord o = Record(2, kOdsm, 9, 0.0, 48);
  t.AccumulateSample(&o, true);
  t.Statistics(2)->shuffledWith = {2, 3};
  t.Statistics(2)->dataFlag = 2;
  const std::string text = Dump(t);
  // Records print in offset order, so the descriptor at 48 precedes the video sample although it
  // was added later. The video sample is number 301 because the 300 unkept ones were numbered too.
  const std::string records = kSep + kSep + "Type\t\tObject descriptor\n" + "Track ID \t2\n" + "Number \t\t1\t\n" +
                              "Offset \t\t48\t(30)\n" + "Size   \t\t9\n" + "Duration \t0.000000\n" +
                              "Time \t\t(0.000000, 0.000000)\n" + "FrameType\tUnknown\n" + kSep + "Type\t\tVideo\n" +
                              "Sybtype\t\tH.264/AVC\n" + "Track ID \t1\n" + "Number \t\t301\t\n" +
                              "Offset \t\t4294967312\t(10)\n" + "KFOffset \t4294967296\t(0)\n" + "Size   \t\t1234\n" +
                              "Duration \t0.040000\n" + "Time \t\t(0.080000, 0.120000)\n" + "Skipped \tTrue\n" +
                              "FrameType\tB\n" + "\n";
  // The per-track figures 302 and 2 are one above the samples accumulated, the same value
  // GetNextSampleNumber gives. Track 1's size is 300 x 5000 + 1234 = 1501234, whereas the video
  // totals cover just the kept record: 1 sample, 1234 bytes.
  const std::string tracks = kSep + "\tTrack samples count\n" + kSep + "Track[1]\t\t302\n" + "Track[2]\t\t2\n" + "\n" +
                             "\n" + kSep + "Total video count \t1\n" + "Total audio count \t0\n" + kSep + "\n" + kSep +
                             "\t   Track size\n" + kSep + "Track[1]\t\t1501234\n" + "Track[2]\t\t9\n" + "\n" + kSep +
                             "Total video size \t1234\n" + "Total audio size \t0\n" + kSep + "\n" + kSep +
                             "\tTrack data flag\n" + kSep + "Track[1] Unknown\n" + "Track[2] Solid\n" + "\n" + "\n" +
                             kSep + "\tShuffled with tracks\n" + kSep + "Track[1] None\n" + "Track[2] 2,3\n";
  EXPECT_EQ(text, records + tracks);
}

}  // namespace
