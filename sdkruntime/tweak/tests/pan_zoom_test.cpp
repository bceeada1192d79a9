/*
 * Runs the pan and zoom generator on a fake picture and checks the keys it emits. A test gives the
 * source a path, an orientation and target rectangles; Generate passes them through the
 * generator's setters, runs it and files the tracks by name; KeyRect then puts rectangle i
 * together again from the four coordinate tracks. The pixel size comes from a bare header in a
 * temporary folder, so a test picks its aspect freely. Many comparisons are exact, so their
 * expected values are worked out in float. Where a random draw decides the direction, the tests
 * accept both orders or compare runs of equal seed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <array>
#include <map>
#include <set>
#include <random>
#include <string>
#include <vector>

#include "TimeConverter.h"
#include "TweakParamGen.h"
#include "../../env/tests/stub_source.h"
#include "../../base/tests/assert_capture.h"
#include "win32/text.h"
#include "zandu_test/peers.h"

namespace {

// A picture source: its file, orientation and target rectangles.
class PictureSource final : public StubSource, public IZDImageInfo, public IZDTargetRect {
 public:
  std::u16string path;
  double orientation = 0;
  bool has_targets = true;
  std::vector<std::array<double, 4>> rects;
  // Starts at 1 for the test that owns the object; Release just counts down and does not delete,
  // so the source can live on the stack.
  ULONG refs = 1;

  // The casts matter: the interface bases have separate vtables, so the pointer handed out must be
  // the one of the interface asked for. IUnknown is answered through IZDSource, which keeps the
  // object's identity the same on repeated queries.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IZDSource) *ppv = static_cast<IZDSource*>(this);
    if (riid == IID_IZDImageInfo) *ppv = static_cast<IZDImageInfo*>(this);
    if (riid == IID_IZDTargetRect && has_targets) *ppv = static_cast<IZDTargetRect*>(this);
    if (!*ppv) return E_NOINTERFACE;
    ++refs;
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  // Hands out a newly allocated string on each call, which by COM custom the caller frees.
  HRESULT get_FullPathname(BSTR* p) override {
    *p = SysAllocString(path.c_str());
    return S_OK;
  }
  HRESULT GetOrientation(double* d) override {
    *d = orientation;
    return S_OK;
  }
  HRESULT GetTargetRect(ULONG i, double* a, double* b, double* c, double* d) override {
    if (i >= rects.size()) return E_INVALIDARG;
    *a = rects[i][0], *b = rects[i][1], *c = rects[i][2], *d = rects[i][3];
    return S_OK;
  }
  HRESULT get_TargetRectCount(ULONG* n) override {
    *n = static_cast<ULONG>(rects.size());
    return S_OK;
  }
// The whole signature is one macro argument, because commas inside its parentheses do not split
// it. These methods play no part in the tests and answer E_NOTIMPL.
#define ZD_NOT(sig) \
  HRESULT sig override { return E_NOTIMPL; }
  ZD_NOT(SetOrientation(double, LONG)) ZD_NOT(LoadOrientationFromDscrpFile()) ZD_NOT(LoadOrientationFromFile(BSTR))
  ZD_NOT(SaveOrientationToFile(BSTR)) ZD_NOT(get_height(LONG*)) ZD_NOT(get_width(LONG*))
  ZD_NOT(get_MinImgSegDuration(double*)) ZD_NOT(put_MinImgSegDuration(double))
  ZD_NOT(AddTargetRect(double, double, double, double)) ZD_NOT(ClearTargetRects()) ZD_NOT(LoadTargetRectsFromDscrpFile())
  ZD_NOT(LoadTargetRectsFromFile(BSTR)) ZD_NOT(SaveTargetRectsToFile(BSTR)) ZD_NOT(put_ActiveTargetRectType(ULONG))
  ZD_NOT(get_ActiveTargetRectType(ULONG*)) ZD_NOT(get_NextTargetRectType(ULONG*))
#undef ZD_NOT
};

// A BMP header of the given pixel size (the reader needs no pixels).
void WriteBmp(const std::string& file, int32_t w, int32_t h) {
  // 14 bytes of file header and 40 of info header make the 54 that the pixel offset names; four
  // zero bytes follow.
  std::vector<uint8_t> b(54 + 4, 0);
  // Copies by memcpy because the fields sit at unaligned offsets such as 2 and 10. The bytes land
  // in host order, which is the file's order on a little-endian machine.
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  b[0] = 'B', b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  b[26] = 1, b[28] = 24;
  zandu_test::write_file(file, b);
}

// Keyed by track name, so the order of the tracks is lost and a repeated name would overwrite the
// earlier track.
struct Result {
  std::map<std::u16string, std::vector<ParamKey>> floats, ints;
  std::map<std::u16string, std::u16string> strings;
};

// The defaults describe a segment of 4 s (10 to 14) that shares no time with its neighbours.
struct Inputs {
  DWORD seed = 7, index = 3;
  float start = 10, end = 14, head = 0, tail = 0;
};

// Builds a new generator for each run, so no random state carries over and equal inputs must give
// equal keys. The setters take addresses; the inputs and p outlive the generator's use of them
// here.
Result Generate(PictureSource* src, const Inputs& s = {}) {
  TweakParamGen gen(&s.seed);
  gen.SetSegmentTimes(&s.start, &s.end);
  gen.SetTransitionFractions(&s.head, &s.tail);
  gen.SetSegmentIndex(&s.index);
  IZDSource* p = src;
  gen.SetSource(&p);
  EXPECT_EQ(gen.Generate(), S_OK);
  std::vector<ParamTrack> f, i;
  std::vector<StringParamTrack> str;
  gen.GetParams(&f, &i, &str);
  Result r;
  for (auto& t : f) r.floats[t.bsName.get()] = t.keys;
  for (auto& t : i) r.ints[t.bsName.get()] = t.keys;
  for (auto& t : str) {
    EXPECT_EQ(t.keys.size(), 1u);
    r.strings[t.bsName.get()] = t.keys[0].bsValue.get();
  }
  return r;
}

// Relies on the four tracks holding their keys in step, one per rectangle. A still picture has no
// X1 track, and at() would throw for it.
NormRect KeyRect(const Result& r, size_t i) {
  return NormRect{r.floats.at(u"X1")[i].fValue, r.floats.at(u"Y1")[i].fValue, r.floats.at(u"X2")[i].fValue,
                  r.floats.at(u"Y2")[i].fValue};
}

// Exact comparison: an expected value has to be computed with the same float operations as the
// generator's, or the last bit may differ.
void ExpectRect(const NormRect& got, float x1, float y1, float x2, float y2) {
  EXPECT_EQ(got.x1, x1);
  EXPECT_EQ(got.y1, y1);
  EXPECT_EQ(got.x2, x2);
  EXPECT_EQ(got.y2, y2);
}

class PanZoom : public ::testing::Test {
 protected:
  // The size is part of the name, so pictures of different sizes stay apart and asking for the
  // same size again rewrites the same file.
  std::u16string Picture(int w, int h) {
    const std::string f = dir_.file("p" + std::to_string(w) + "x" + std::to_string(h) + ".bmp");
    WriteBmp(f, w, h);
    return platform_utf8_to_utf16(f);
  }
  AssertCapture asserts_;
  zandu_test::TempDir dir_;
};

TEST(TweakRand, SeedOneDrawsTheRuntimeSequence) {
  TweakRand r;
  r.Seed(1);
  // First draw by hand: 1 * 214013 + 2531011 = 2745024, and shifting right by 16 gives 41.
  for (int want : {41, 18467, 6334, 26500, 19169}) EXPECT_EQ(r.Next(), want);
}

TEST_F(PanZoom, NoRectanglesGiveTheStillTracks) {
  PictureSource src;
  src.path = Picture(640, 480);
  const Result r = Generate(&src);
  EXPECT_EQ(r.floats.size(), 4u);
  for (const char16_t* n : {u"PosX", u"PosY", u"AnchorX", u"AnchorY"}) {
    ASSERT_EQ(r.floats.at(n).size(), 1u);
    EXPECT_EQ(r.floats.at(n)[0].fValue, 0.5f);
    EXPECT_EQ(r.floats.at(n)[0].llTime, 0);
  }
  ASSERT_EQ(r.ints.at(u"Quality").size(), 1u);
  EXPECT_EQ(r.ints.at(u"Quality")[0].lValue, 1);
  EXPECT_EQ(r.strings.at(u"FlushCoordinates"), u"none");
  EXPECT_EQ(r.strings.at(u"ResizeMode"), u"zoomfill");
  EXPECT_TRUE(asserts_.Take().empty());
  src.has_targets = false;  // a missing interface is reported; the picture stays still
  EXPECT_EQ(Generate(&src).strings.at(u"ResizeMode"), u"zoomfill");
  EXPECT_EQ(asserts_.Take(), std::vector<std::string>{"targets != nullptr"});
}

TEST_F(PanZoom, RectanglesAtConstantSpeedWithTheTransitionsStretched) {
  PictureSource src;
  src.path = Picture(640, 480);
  src.rects = {{0.2, 0.2, 0.6, 0.5}, {0.4, 0.3, 0.8, 0.6}};
  Result r = Generate(&src);
  ASSERT_EQ(r.floats.at(u"X1").size(), 2u);
  ExpectRect(KeyRect(r, 0), 0.2f, 0.2f, 0.6f, 0.5f);
  ExpectRect(KeyRect(r, 1), 0.4f, 0.3f, 0.8f, 0.6f);
  EXPECT_EQ(r.floats.at(u"Y2")[0].llTime, 0);
  // The first key has nothing to interpolate from; the second is reached by interpolation.
  EXPECT_EQ(r.floats.at(u"Y2")[0].bInterpolated, 0);
  // Key times count from the segment's start: 14 - 10 = 4 s, not 14.
  EXPECT_EQ(r.floats.at(u"Y2")[1].llTime, Clk2RefTime(4.0f));
  EXPECT_EQ(r.floats.at(u"Y2")[1].bInterpolated, 1);
  EXPECT_EQ(r.strings.at(u"ResizeMode"), u"stretchfit");
  EXPECT_EQ(r.ints.count(u"Quality"), 0u);

  // Head 0.4: a = 0.2, d = 0.8, t = -0.25 on the first rectangle.
  Inputs s;
  s.head = 0.4f;
  r = Generate(&src, s);
  const float t = -0.25f;
  ExpectRect(KeyRect(r, 0), (1 - t) * 0.2f + t * 0.4f, (1 - t) * 0.2f + t * 0.3f, (1 - t) * 0.6f + t * 0.8f,
             (1 - t) * 0.5f + t * 0.6f);
  // The same result by hand: x1 goes from 0.2 to 0.4, so a quarter step backwards gives 0.2 - 0.05
  // = 0.15; y1 goes from 0.2 to 0.3 and gives 0.175.
  EXPECT_NEAR(KeyRect(r, 0).x1, 0.15f, 1e-7);
  EXPECT_NEAR(KeyRect(r, 0).y1, 0.175f, 1e-7);
  EXPECT_NEAR(KeyRect(r, 0).x2, 0.55f, 1e-7);
  EXPECT_NEAR(KeyRect(r, 0).y2, 0.475f, 1e-7);
  // With no tail the last rectangle is not moved.
  ExpectRect(KeyRect(r, 1), 0.4f, 0.3f, 0.8f, 0.6f);

  // Three rectangles: keys at 0, half and the whole duration; the third is left as it is.
  src.rects.push_back({0.0, 0.0, 1.0, 1.0});
  s.tail = 0.4f;
  r = Generate(&src, s);
  ASSERT_EQ(r.floats.at(u"X1").size(), 3u);
  EXPECT_EQ(r.floats.at(u"X1")[1].llTime, Clk2RefTime(2.0f));
  EXPECT_EQ(r.floats.at(u"X1")[2].llTime, Clk2RefTime(4.0f));
  ExpectRect(KeyRect(r, 2), 0, 0, 1, 1);
  // First reading of the captured asserts in this test, so it also shows that the two runs with a
  // pair raised none.
  EXPECT_EQ(asserts_.Take(), std::vector<std::string>{"rects->size() == 2"});
}

TEST_F(PanZoom, ExtrapolationStopsAtTheFirstEdge) {
  const NormRect r0{0.05f, 0.3f, 0.45f, 0.6f}, r1{0.45f, 0.3f, 0.85f, 0.6f};
  NormRect out;
  TweakParamGen::Interpolate(r0, r1, -0.5f, &out);  // x1 would reach -0.15
  // The step is shortened rather than the edge clipped: t = -0.05 / 0.4 = -0.125, which takes x1
  // to 0 and x2 from 0.45 to 0.40. Clipping x1 alone would have changed the width and so the zoom.
  const float t = (0.0f - 0.05f) / (0.45f - 0.05f);
  ExpectRect(out, (1 - t) * 0.05f + t * 0.45f, 0.3f, (1 - t) * 0.45f + t * 0.85f, 0.6f);
  EXPECT_NEAR(out.x1, 0.0f, 1e-7);
  EXPECT_NEAR(out.x2 - out.x1, 0.4f, 1e-6);  // the size is kept
}

TEST_F(PanZoom, OneRectangleBandsAndCentredBox) {
  // The default rectangle on a portrait picture gives the bands of height 0.75 A.
  PictureSource src;
  src.path = Picture(300, 400);
  src.rects = {{0.1, 0.1, 0.9, 0.75}};
  Result r = Generate(&src);
  // 0.75 * 0.75 = 0.5625: a full-width band of that height is 4:3 in pixels, 300 by 225. The two
  // bands run from 0 to 0.5625 and from 0.4375 to 1, so they overlap.
  const float hb = 0.75f * (300.0f / 400.0f);
  const NormRect a = KeyRect(r, 0), b = KeyRect(r, 1);
  const NormRect top{0, 0, 1, hb}, bottom{0, 1.0f - hb, 1, 1};
  // The draw decides which band comes first, so the order is read from the first key and the
  // second key must then be the other band.
  const bool topFirst = a.y1 == 0;
  ExpectRect(a, 0, topFirst ? top.y1 : bottom.y1, 1, topFirst ? top.y2 : bottom.y2);
  ExpectRect(b, 0, topFirst ? bottom.y1 : top.y1, 1, topFirst ? bottom.y2 : top.y2);

  // On a landscape picture it is replaced by the centred 0.8 box shaped to 4:3: every
  // rectangle of the pair has the 4:3 shape and lies inside the picture.
  src.path = Picture(800, 450);
  r = Generate(&src);
  for (size_t i = 0; i < 2; ++i) {
    const NormRect k = KeyRect(r, i);
    // Coordinates are fractions of the picture, so the width is scaled by the picture's aspect
    // before the shape is compared; at 800 by 450 a 4:3 window has a normalized width of 0.75
    // times its height.
    EXPECT_NEAR((k.x2 - k.x1) * (800.0f / 450.0f) / (k.y2 - k.y1), 4.0f / 3.0f, 1e-3) << i;
    EXPECT_GE(k.x1, -1e-6f);
    EXPECT_LE(k.x2, 1 + 1e-6f);
    EXPECT_GE(k.y1, -1e-6f);
    EXPECT_LE(k.y2, 1 + 1e-6f);
  }
}

TEST_F(PanZoom, QuarterTurnsSwapTheSize) {
  // A square-ish landscape picture turned by 90 degrees counts as portrait: the default
  // rectangle gives the bands of the turned aspect; -90 degrees turns nothing.
  PictureSource src;
  src.path = Picture(400, 300);
  src.rects = {{0.1, 0.1, 0.9, 0.75}};
  src.orientation = 90;
  Result r = Generate(&src);
  // 400 by 300 turned is 300 by 400, hence the same 0.5625 as for an upright portrait picture.
  const float hb = 0.75f * (300.0f / 400.0f);
  const NormRect a = KeyRect(r, 0);
  EXPECT_EQ(a.x1, 0.0f);
  EXPECT_EQ(a.x2, 1.0f);
  const bool topFirst = a.y1 == 0;
  EXPECT_EQ(a.y1, topFirst ? 0.0f : 1.0f - hb);
  EXPECT_EQ(a.y2, topFirst ? hb : 1.0f);
  // -90 degrees truncates to no quarter turn: the same keys as no orientation.
  src.orientation = -90;
  const Result turned = Generate(&src);
  src.orientation = 0;
  const Result plain = Generate(&src);
  for (size_t i = 0; i < 2; ++i) {
    const NormRect p = KeyRect(plain, i);
    ExpectRect(KeyRect(turned, i), p.x1, p.y1, p.x2, p.y2);
  }
  // Without this check the comparison above would also pass if both runs had wrongly used the
  // turned size.
  EXPECT_NE(KeyRect(plain, 0).y2 - KeyRect(plain, 0).y1, hb);  // and not the bands
}

TEST_F(PanZoom, ASeedRepeatsItsKeys) {
  PictureSource src;
  src.path = Picture(1024, 768);
  src.rects = {{0.3, 0.3, 0.5, 0.45}};
  std::set<std::vector<float>> seen;
  for (DWORD seed = 0; seed < 8; ++seed) {
    Inputs s;
    s.seed = seed;
    // Two separate generators with the same seed base and segment index.
    const Result r1 = Generate(&src, s), r2 = Generate(&src, s);
    std::vector<float> k1, k2;
    for (const char16_t* n : {u"X1", u"Y1", u"X2", u"Y2"})
      for (size_t i = 0; i < 2; ++i) k1.push_back(r1.floats.at(n)[i].fValue), k2.push_back(r2.floats.at(n)[i].fValue);
    EXPECT_EQ(k1, k2);
    seen.insert(k1);
  }
  // Also requires that these eight seeds reach both directions, so a generator that ignored its
  // seed would fail here.
  EXPECT_EQ(seen.size(), 2u);  // one random choice: the two directions
}

TEST_F(PanZoom, MendedCasesAndRandomInputsGiveFiniteKeys) {
  PictureSource src;
  src.path = u"/no/such/picture.bmp";  // an unreadable size counts as 4:3
  src.rects = {{0.2, 0.2, 0.6, 0.5}};
  Inputs s;
  // Half of the head and half of the tail use up the whole segment, 1 - 0.5 - 0.5 = 0, so the
  // stretch would divide by zero.
  s.start = 5, s.end = 5.5f, s.head = 1, s.tail = 1;  // a lone 0.5 s segment: d = 0
  Result r = Generate(&src, s);
  for (const char16_t* n : {u"X1", u"Y1", u"X2", u"Y2"})
    for (const ParamKey& k : r.floats.at(n)) EXPECT_TRUE(std::isfinite(k.fValue));
  s.end = s.start;  // no length: every key at time 0
  s.head = 0.3f;
  r = Generate(&src, s);
  for (const ParamKey& k : r.floats.at(u"X1")) EXPECT_EQ(k.llTime, 0);

  // A fixed seed makes a failing round repeatable; its number is printed with the failure.
  std::mt19937 rng(122);
  // Reaches beyond the picture on both sides and lets a rectangle's corners come out in reverse
  // order.
  std::uniform_real_distribution<double> u(-0.5, 1.5);
  const double specials[] = {0, 1, NAN, INFINITY, -INFINITY, 0.5, 1e-30};
  for (int n = 0; n < 3000; ++n) {
    src.rects.assign(1 + rng() % 3, {});
    // About one coordinate in eight is a special value; the others come from the range above.
    for (auto& rc : src.rects)
      for (double& v : rc) v = rng() % 8 == 0 ? specials[rng() % 7] : u(rng);
    // Gives -180 to 135 in steps of 45, so angles between the quarter turns occur too.
    src.orientation = (rng() % 8) * 45.0 - 180;
    src.path = rng() % 4 == 0 ? u"/none" : Picture(1 + static_cast<int>(rng() % 2000), 1 + static_cast<int>(rng() % 2000));
    Inputs rs;
    rs.seed = static_cast<DWORD>(rng());
    rs.index = static_cast<DWORD>(rng() % 50);
    rs.start = static_cast<float>(u(rng) * 10);
    // The length can be zero or negative, down to -2.5 s.
    rs.end = rs.start + static_cast<float>(rng() % 5 == 0 ? 0 : u(rng) * 5);
    rs.head = rng() % 6 == 0 ? 1.0f : static_cast<float>(u(rng));
    rs.tail = rng() % 6 == 0 ? 2.0f : static_cast<float>(u(rng));
    const Result rr = Generate(&src, rs);
    for (const auto& [name, keys] : rr.floats)
      for (const ParamKey& k : keys) ASSERT_TRUE(std::isfinite(k.fValue)) << n;
  }
}

}  // namespace
