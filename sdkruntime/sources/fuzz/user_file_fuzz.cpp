// The sources' user-file readers on any bytes: the video's four sections (with a write of each
// back into the same file) and the picture's target rectangle sets.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "TargetRectSets.h"
#include "UserDescriptorFile.h"
#include "VideoUserFile.h"
#include "win32/files.h"
#include "win32/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = platform_private_temp_dir() + "fuzz_sources_user.zvd";
  const std::u16string file = platform_utf8_to_utf16(path);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  ZDKeeper ranges;
  if (videofile::ReadRanges(file, u"highlights", true, ranges) == S_OK) {
    ZDKeeper merged;
    videofile::ReadRanges(file, u"exclusions", false, merged);
    videofile::MergeRangesOutsideWindow(ranges, merged, 1.0, 5.0, 10.0);
  }
  std::vector<videofile::CaptionItem> captions;
  videofile::ReadCaptionItems(file, captions);
  std::vector<videofile::SyncRange> sync;
  videofile::ReadSyncRanges(file, sync);
  TargetRectSets sets;
  XMLProperty2 rects;
  if (userfile::FindSection(file, u"image", u"targetrectsets", false, rects) == S_OK) sets.ReadXml(rects);
  (void)sets.Next();
  // Writing each section back keeps the rest of whatever the file held.
  videofile::WriteRanges(file, u"highlights", u"highlight", ranges);
  videofile::WriteCaptionItems(file, captions);
  videofile::WriteSyncRanges(file, sync);
  std::remove(path.c_str());
  return 0;
}
