/*
 * Moves ranges, sync-sound ranges and captions between memory and their sections of a video's user
 * descriptor file. The writers replace their section, add one element per item and save at the
 * end. The readers return anything but S_OK from FindSection before they touch the caller's
 * container. MergeRangesOutsideWindow works on memory alone.
 */
#include "VideoUserFile.h"

#include "ZDDebugLog.h"

namespace videofile {

HRESULT WriteRanges(const std::u16string& file, const std::u16string& section, const std::u16string& item,
                    const ZDKeeper& ranges) {
  userfile::WriteDoc w(file, u"video");
  // Without ranges the section is still written, only empty. Reading it back gives S_OK and clears
  // the keeper, while a missing section gives S_FALSE and leaves the keeper alone.
  XMLProperty2 s = w.ReplaceSection(section);
  for (LONG i = 0; i < ranges.Size(); ++i) {
    const ZDFreeSeg seg = ranges.GetFreeSeg(i);
    XMLProperty2 e = s.Add(item);
    e.Add(u"@start").SetDouble(seg.start);
    e.Add(u"@end").SetDouble(seg.end);
  }
  return w.Save();
}

HRESULT ReadRanges(const std::u16string& file, const std::u16string& section, bool checkOneChild, ZDKeeper& ranges) {
  XMLProperty2 s;
  const HRESULT hr = userfile::FindSection(file, u"video", section, checkOneChild, s);
  if (hr != S_OK) return hr;
  ranges.Clear();
  const long n = s.ElementCount();
  for (long i = 0; i < n; ++i) {
    // Items are taken by position and their element name is not checked, so this serves sections
    // with different item names.
    XMLProperty2 e = s[static_cast<int>(i)];
    const float start = static_cast<float>(e[u"@start"].AsDouble(0.0));
    const float end = static_cast<float>(e[u"@end"].AsDouble(0.0));
    ranges.AddFreeSeg(start, end);
  }
  return S_OK;
}

HRESULT WriteSyncRanges(const std::u16string& file, const std::vector<SyncRange>& ranges) {
  userfile::WriteDoc w(file, u"video");
  // The old section goes even when `ranges` is empty, so an empty vector clears what the file
  // held.
  XMLProperty2 s = w.ReplaceSection(u"synchighlights");
  for (const SyncRange& r : ranges) {
    XMLProperty2 e = s.Add(u"synchighlight");
    e.Add(u"@start").SetDouble(r.start);
    e.Add(u"@end").SetDouble(r.end);
    e.Add(u"@synclevel").SetDouble(r.level);
  }
  return w.Save();
}

HRESULT ReadSyncRanges(const std::u16string& file, std::vector<SyncRange>& ranges) {
  XMLProperty2 s;
  const HRESULT hr = userfile::FindSection(file, u"video", u"synchighlights", false, s);
  if (hr != S_OK) return hr;
  ranges.clear();
  const long n = s.ElementCount();
  for (long i = 0; i < n; ++i) {
    XMLProperty2 e = s[static_cast<int>(i)];
    ranges.push_back({e[u"@start"].AsDouble(0.0), e[u"@end"].AsDouble(0.0), e[u"@synclevel"].AsDouble(0.0)});
  }
  return S_OK;
}

void MergeRangesOutsideWindow(const ZDKeeper& current, ZDKeeper& fromFile, double start, double stop,
                              double duration) {
  // Works on a copy, so `current` stays as it is. With a window of 10 to 20 and a duration of 60,
  // the copy loses 0 to 10 and 20 to 60, `fromFile` loses 10 to 20, and the rest is joined.
  ZDKeeper inside(current);
  if (start > 0) inside.RemoveFreeSeg(0.0f, static_cast<float>(start));
  // The margin is added in double before the narrowing, so the cut never ends below the duration
  // as a float.
  inside.RemoveFreeSeg(static_cast<float>(stop), static_cast<float>(duration + 0.00001));
  fromFile.RemoveFreeSeg(static_cast<float>(start), static_cast<float>(stop));
  inside.AddFreeSegs(fromFile);
  fromFile = inside;
}

HRESULT WriteCaptionItems(const std::u16string& file, const std::vector<CaptionItem>& items) {
  userfile::WriteDoc w(file, u"video");
  XMLProperty2 s = w.ReplaceSection(u"captions");
  for (const CaptionItem& c : items) {
    XMLProperty2 e = s.Add(u"caption");
    // The text is the element's own content and all else is an attribute. ReadCaptionItems must
    // use the same names, as one it does not find quietly reads as zero or empty.
    e.SetString(c.text.c_str());
    e.Add(u"@start").SetDouble(c.start);
    e.Add(u"@end").SetDouble(c.end);
    e.Add(u"@logfont").SetString(c.logfont.c_str());
    e.Add(u"@color").SetInt(c.color);
    e.Add(u"@x").SetDouble(c.x);
    e.Add(u"@y").SetDouble(c.y);
    e.Add(u"@width").SetDouble(c.width);
    e.Add(u"@height").SetDouble(c.height);
    e.Add(u"@vertAlign").SetInt(c.vertAlign);
    e.Add(u"@horzAlign").SetInt(c.horzAlign);
  }
  return w.Save();
}

HRESULT ReadCaptionItems(const std::u16string& file, std::vector<CaptionItem>& items) {
  XMLProperty2 s;
  const HRESULT hr = userfile::FindSection(file, u"video", u"captions", false, s);
  if (hr != S_OK) return hr;
  items.clear();
  const long n = s.ElementCount();
  for (long i = 0; i < n; ++i) {
    XMLProperty2 e = s[static_cast<int>(i)];
    CaptionItem c;
    c.text = e.AsString(u"");
    c.start = e[u"@start"].AsDouble(0.0);
    c.end = e[u"@end"].AsDouble(0.0);
    c.logfont = e[u"@logfont"].AsString(u"");
    c.color = e[u"@color"].AsInt(0);
    c.x = e[u"@x"].AsDouble(0.0);
    c.y = e[u"@y"].AsDouble(0.0);
    c.width = e[u"@width"].AsDouble(0.0);
    c.height = e[u"@height"].AsDouble(0.0);
    c.vertAlign = e[u"@vertAlign"].AsInt(0);
    c.horzAlign = e[u"@horzAlign"].AsInt(0);
    items.push_back(c);
  }
  return S_OK;
}

}  // namespace videofile
