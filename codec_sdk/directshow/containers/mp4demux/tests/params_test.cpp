// The filter object's identity and its parameters: order, defaults, read-only values filled from
// a connected file, the stored version and the per-host registry keys.
#include <cstring>

#include "mp4demux_fixture.h"

namespace mp4demux_test {
namespace {

class ParamsTest : public RegistryTest {};

// Returns the filter with one reference, which the caller gives back with NonDelegatingRelease. It
// is in no graph and has no file.
MP4Demux::CMP4SplitterFilter* NewFilter() {
  HRESULT hr = E_FAIL;
  auto* f = static_cast<MP4Demux::CMP4SplitterFilter*>(MP4Demux::CMP4SplitterFilter::CreateInstance(nullptr, &hr));
  EXPECT_EQ(hr, S_OK);
  f->NonDelegatingAddRef();
  return f;
}

// A VT_UI1 value is read from bVal, as the other bytes of the union need not be meaningful then;
// other types are read as a LONG.
LONG ValueOf(IModuleConfig* c, const GUID& id) {
  VARIANT v{};
  EXPECT_EQ(c->GetValue(&id, &v), S_OK);
  return v.vt == VT_UI1 ? LONG(v.bVal) : v.lVal;
}

TEST_F(ParamsTest, IdentityPagesAndDefaults) {
  auto* f = NewFilter();
  FILTER_INFO info{};
  // The filter has joined no graph, so info.pGraph is null and there is no reference to release.
  ASSERT_EQ(f->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.achName), u"Korvane (Zandu) MP4 Demultiplexer");
  LPWSTR vendor = nullptr;
  ASSERT_EQ(f->QueryVendorInfo(&vendor), S_OK);
  EXPECT_EQ(std::u16string(vendor), u" ");
  // The string and, further down, the page array are task memory that passes to the caller.
  CoTaskMemFree(vendor);
  CAUUID pages{};
  ASSERT_EQ(f->GetPages(&pages), S_OK);
  ASSERT_EQ(pages.cElems, 2u);
  EXPECT_EQ(pages.pElems[0], CLSID_MP4DemuxAboutPage);
  EXPECT_EQ(pages.pElems[1], CLSID_MP4DemuxPropPage);
  CoTaskMemFree(pages.pElems);
  EXPECT_EQ(f->GetPinCount(), 1);
  CLSID clsid{};
  EXPECT_EQ(f->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_MP4SplitterFilter);

  IModuleConfig* c = nullptr;
  ASSERT_EQ(f->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&c)), S_OK);
  LONG count = 0;
  // With no array the call only reports the count, and any success code will do. The second call
  // fills an array of that size and must return exactly S_OK.
  ASSERT_TRUE(SUCCEEDED(c->ListParams(&count, nullptr)));
  ASSERT_EQ(count, 17);
  std::vector<GUID> ids(17);
  ASSERT_EQ(c->ListParams(&count, ids.data()), S_OK);
  const GUID order[] = {MP4DMX_FieldRate,        MP4DMX_AnnexB,          MP4DMX_Adts,
                        MP4DMX_VideoTrackId,     MP4DMX_AudioTrackId,    MP4DMX_OdProfileLevel,
                        MP4DMX_SceneProfileLevel, MP4DMX_AudioProfileLevel, MP4DMX_VisualProfileLevel,
                        MP4DMX_VideoBufferSize,  MP4DMX_VideoMaxBitrate, MP4DMX_VideoAvgBitrate,
                        MP4DMX_AudioBufferSize,  MP4DMX_AudioMaxBitrate, MP4DMX_AudioAvgBitrate,
                        MP4DMX_OdBufferSize,     MP4DMX_BifsConfig};
  // The position of each parameter is checked as well as its presence, so a new parameter or a
  // changed order fails here.
  for (int i = 0; i < 17; ++i) EXPECT_EQ(ids[size_t(i)], order[i]) << i;
  EXPECT_EQ(ValueOf(c, MP4DMX_FieldRate), 1);
  EXPECT_EQ(ValueOf(c, MP4DMX_AnnexB), 0);
  EXPECT_EQ(ValueOf(c, MP4DMX_Adts), 0);
  // Read-only values refuse writes.
  VARIANT v{};
  v.vt = VT_I4;
  v.lVal = 5;
  IParamConfig* p = nullptr;
  ASSERT_EQ(c->GetParam(&MP4DMX_VideoTrackId, &p), S_OK);
  EXPECT_EQ(p->SetValue(&v, TRUE), E_ACCESSDENIED);
  p->Release();
  c->Release();
  f->NonDelegatingRelease();
}

TEST_F(ParamsTest, SettingsKeysPerHost) {
  const std::u16string base = u"Software\\Korvane (Zandu)\\Korvane (Zandu) MP4 Demultiplexer";
  bool perHost = false;
  // The key ends in what follows the last slash or backslash. Without a separator, or with nothing
  // after it, the shared "Default" key is used and perHost becomes false.
  EXPECT_EQ(MP4Demux::SettingsKey("/opt/bin/host.exe", &perHost), base + u"\\host.exe");
  EXPECT_TRUE(perHost);
  EXPECT_EQ(MP4Demux::SettingsKey("C:\\Apps\\player.exe", &perHost), base + u"\\player.exe");
  EXPECT_EQ(MP4Demux::SettingsKey("noslash", &perHost), base + u"\\Default");
  EXPECT_FALSE(perHost);
  EXPECT_EQ(MP4Demux::SettingsKey("/opt/bin/", &perHost), base + u"\\Default");
  EXPECT_FALSE(perHost);

  // A filter writes its settings under this program's key when it goes; the next one reads them.
  const std::u16string key = MP4Demux::SettingsKey(nullptr);
  {
    // The inner scope matters: the filter must be gone before the registry is read, because its
    // settings are written as it goes.
    auto* f = NewFilter();
    IModuleConfig* c = nullptr;
    f->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&c));
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = 1;
    ASSERT_EQ(c->SetValue(&MP4DMX_Adts, &v), S_OK);
    // Both values are set to the opposite of their defaults (Adts 0 to 1, FieldRate 1 to 0), so
    // the second filter cannot pass by showing defaults. One ApplyPending commits the two
    // together.
    v.lVal = 0;
    ASSERT_EQ(c->SetValue(&MP4DMX_FieldRate, &v), S_OK);
    ASSERT_EQ(c->ApplyPending(0), S_OK);
    EXPECT_TRUE(f->adtsOut.load());
    c->Release();
    f->NonDelegatingRelease();
  }
  HKEY hk = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &hk), ERROR_SUCCESS);
  RegCloseKey(hk);
  auto* f = NewFilter();
  IModuleConfig* c = nullptr;
  f->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&c));
  EXPECT_EQ(ValueOf(c, MP4DMX_Adts), 1);
  EXPECT_EQ(ValueOf(c, MP4DMX_FieldRate), 0);
  // The stored value has to reach the filter's working flag too, not just the parameter that
  // reports it.
  EXPECT_TRUE(f->adtsOut.load());
  EXPECT_EQ(f->Params()->CheckStoredVersion(), S_OK);
  c->Release();
  f->NonDelegatingRelease();
}

TEST_F(ParamsTest, ReadOnlyValuesFromTheConnectedFile) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  const std::string file = dir_.file("h263.3gp");
  // H.263 allows only a few fixed picture sizes, and 176x144 is one of them. With no sound input
  // the file has a single track.
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=10", "-t", "1", "-c:v", "h263", "-f",
                                  "3gp", file})
                  .ok());
  DemuxGraph g(file);
  ASSERT_EQ(g.connect, S_OK);
  IModuleConfig* c = nullptr;
  g.demux->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&c));
  // The only track has ID 1, which is also why biClrUsed is 10 below.
  EXPECT_EQ(ValueOf(c, MP4DMX_VideoTrackId), 1);
  // 3GP files carry no initial object descriptor.
  for (const GUID& id : {MP4DMX_OdProfileLevel, MP4DMX_SceneProfileLevel, MP4DMX_AudioProfileLevel,
                         MP4DMX_VisualProfileLevel})
    EXPECT_EQ(ValueOf(c, id), 255);
  c->Release();
  // The H.263 pin's format block: VIDEOINFOHEADER2 with the FourCC and the track ID x 10.
  const CMediaType& mt = g.demux->Output(0)->Type();
  ASSERT_EQ(*mt.FormatType(), FORMAT_VideoInfo2);
  const auto* v = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.Format());
  EXPECT_EQ(v->bmiHeader.biWidth, 176);
  EXPECT_EQ(v->bmiHeader.biHeight, 144);
  EXPECT_EQ(v->bmiHeader.biCompression, MakeFourCC('h', '2', '6', '3'));
  EXPECT_EQ(v->bmiHeader.biClrUsed, 10u);
  EXPECT_EQ(v->rcSource.right, 176);
  // 1/10 s is 1000000 units of 100 ns.
  EXPECT_EQ(v->AvgTimePerFrame, 1000000);
}

}  // namespace
}  // namespace mp4demux_test
