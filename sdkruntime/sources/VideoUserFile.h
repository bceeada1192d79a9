// The sections of a video clip's user descriptor file: usrDscrp/video/file holds one section
// per kind of range ("highlights", "exclusions", "captions", "synchighlights"), each item an
// element with its values as attributes. Every write reads the whole document, replaces its
// own section (appended last) and saves the document whole; other content stays.
#pragma once

#include <string>
#include <vector>

#include "UserDescriptorFile.h"
#include "ZDKeeper.h"
#include "win32/types.h"

namespace videofile {

// One sync-sound range.
struct SyncRange {
  double start = 0, end = 0, level = 0;
};

// Ranges with "start" and "end" (highlights, exclusions).
HRESULT WriteRanges(const std::u16string& file, const std::u16string& section, const std::u16string& item,
                    const ZDKeeper& ranges);
// Empties `ranges` and adds every item of the section (overlaps join; reversed or negative
// ranges are dropped by the keeper). S_FALSE without the section, nothing changed.
HRESULT ReadRanges(const std::u16string& file, const std::u16string& section, bool checkOneChild, ZDKeeper& ranges);

HRESULT WriteSyncRanges(const std::u16string& file, const std::vector<SyncRange>& ranges);
HRESULT ReadSyncRanges(const std::u16string& file, std::vector<SyncRange>& ranges);

// The file's ranges outside the window [start, stop] joined with the current ranges inside it
// (cut to the window); the result goes into `fromFile`.
void MergeRangesOutsideWindow(const ZDKeeper& current, ZDKeeper& fromFile, double start, double stop,
                              double duration);

// Caption items as the file holds them.
struct CaptionItem {
  std::u16string text, logfont;
  double start = 0, end = 0;
  int color = 0;
  double x = 0, y = 0, width = 0, height = 0;
  int vertAlign = 0, horzAlign = 0;
};
HRESULT WriteCaptionItems(const std::u16string& file, const std::vector<CaptionItem>& items);
HRESULT ReadCaptionItems(const std::u16string& file, std::vector<CaptionItem>& items);

// The file's captions that end strictly before `start`, then `current`, then the file's
// captions that start strictly after `stop`; captions over an edge of the window are dropped.
template <class Record>
std::vector<Record> MergeCaptionsOutsideWindow(const std::vector<Record>& current, const std::vector<Record>& fromFile,
                                               double start, double stop) {
  std::vector<Record> result;
  for (const Record& r : fromFile)
    if (r.end < start) result.push_back(r);
  for (const Record& r : current) result.push_back(r);
  for (const Record& r : fromFile)
    if (r.start > stop) result.push_back(r);
  return result;
}

}  // namespace videofile
