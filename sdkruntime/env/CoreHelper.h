// Stateless helpers around previews and timelines, and the owner of a temporary file.
#pragma once

#include <string>

#include <vector>

#include "PreviewPlayer.h"
#include "TimelineQuery.h"
#include "ZDInterfaces.h"
#include "win32/types.h"

// A clip record of the make engine: it yields the source object it was made from.
struct ZDClipRecord {
  IZDSource* source = nullptr;  // not owned by the record
};
using ZDClipRecordList = std::vector<ZDClipRecord>;

class CoreHelper {
 public:
  virtual ~CoreHelper() = default;
  // Level 0.0 to 1.0 to attenuation in hundredths of a decibel, -10000 to 0 (0 is silent).
  LONG LevelToVolume(const double& level) const;
  // The inverse: -10000 to 0 back to a level in [0, 1].
  double VolumeToLevel(const LONG& volume) const;
  // 0 stopped or unknown, 1 paused at the start or past the end, 2 playing, 3 paused inside.
  DWORD GetRenderStatus(IZDPreviewPlayer* renderer) const;
  // The source with the unique id: in the collection, in the clip list, or in the collection
  // first and then the clip list. `source` must be empty; it receives one reference.
  HRESULT FindSourceByUID(LONG uid, IZDSourceCollection* collection, IZDSource** source) const;
  HRESULT FindSourceByUIDInVector(LONG uid, const ZDClipRecordList& clips, IZDSource** source) const;
  HRESULT GetSourceByUID(LONG uid, IZDSourceCollection* collection, const ZDClipRecordList& clips,
                         IZDSource** source) const;
  // One segment of a track (the record's index is not written).
  HRESULT GetTLSegInfo(LONG track, IZDTimelineQuery* query, LONG index, ZDSegmentRecord* record) const;
  // The segment that shows at `time` (reference time); in a transition, where two overlap,
  // the outgoing one for the first half and the incoming one after. E_FAIL when no segment
  // holds the time.
  HRESULT GetTLSegVec(LONG track, IZDTimelineQuery* query, LONGLONG time, ZDSegmentRecord* out) const;
};

// Owns a file on disk and deletes it when it goes.
class FileInstance {
 public:
  FileInstance() = default;
  FileInstance(const FileInstance&) = delete;
  FileInstance& operator=(const FileInstance&) = delete;
  virtual ~FileInstance();
  // Takes ownership of an existing file that can be read and written; false otherwise.
  bool Attach(const std::u16string& path);

 private:
  std::u16string m_path;
  bool m_ownsFile = false;
};
