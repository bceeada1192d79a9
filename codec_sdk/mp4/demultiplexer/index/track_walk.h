// The walk over one read track's sample tables: for sample 1, 2, 3 ... its file offset
// (stco or co64 through the sample-to-chunk runs), size, duration, composition offset and the
// offset of the sync sample that governs it; PCM tracks one record per chunk. The records get
// their decoding and presentation indices here.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "mp4_containers.h"
#include "sample_index.h"

constexpr uint32_t kDmuxVide = MP4FourCC("vide"), kDmuxSoun = MP4FourCC("soun");
constexpr uint32_t kDmuxOdsm = MP4FourCC("odsm"), kDmuxSdsm = MP4FourCC("sdsm");

// Reads `count` bytes at a file offset for frame classification; 0 or a negative result.
using DmuxByteReader = std::function<int(uint64_t offset, uint32_t count, uint8_t* out)>;

struct DmuxTrackSummary {
  uint32_t trackId = 0;
  uint32_t handler = 0;
  uint32_t entryType = 0;
  uint32_t samples = 0;
  uint64_t bytes = 0;
  float seconds = 0;
  // The indexed samples' summed time-to-sample deltas, in the media's time scale.
  int64_t ticks = 0;
  uint32_t timeScale = 0;
};

bool DmuxKeptHandler(uint32_t handler);
// The time scale of the track's media header, 600 for 0.
uint32_t DmuxTimeScale(const CMP4TrackAtom* track);
// Appends the track's records; 0, -29 without sample entry 1 or tables, -28 for a
// sample-to-chunk run of 0 samples. `reader` set: video samples are classified I, P or B.
// Samples that would end past `fileSize` are not in the file and end the walk.
int DmuxWalkTrack(CMP4TrackAtom* track, const DmuxByteReader* reader, uint64_t fileSize, std::vector<DmuxRecord>* out,
                  DmuxTrackSummary* summary);
// Samples (chunks for PCM) the track contributes to the index, for the count before allocating.
uint64_t DmuxCountRecords(CMP4TrackAtom* track);

// Frame type of a sample from its first bytes: 1 I, 2 P, 3 B, 0 unknown; `raw` gets the coding
// type as read. entry: 'avc1' (4-byte length prefixes), 'mp4v', 's263'.
uint8_t DmuxClassifyFrame(uint32_t entry, const uint8_t* data, uint32_t size, uint8_t* raw);
