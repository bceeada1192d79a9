/*
 * Turns the target rectangles of a picture into keyed tracks that move a window across it for the
 * length of a segment. The setters supply source, times, transition shares and index; Generate
 * then builds the tracks, and GetParams copies them out. Two or more rectangles are used as they
 * are, while a single one goes through MakePair, which invents a start and an end window.
 * CompensateTransitions then stretches the movement for the transitions, and EmitRects writes the
 * keys. Rectangles are in fractions of the picture's width and height, so shapes must be corrected
 * by the picture's aspect ratio.
 */
#include "TweakParamGen.h"

#include <algorithm>
#include <cmath>

#include "TimeConverter.h"
#include "ZDDebugLog.h"
#include "image/image.h"
#include "win32/text.h"

namespace {

constexpr float kTolerance = 0.001f;
constexpr float kFourThirds = 1.3333334f;
constexpr float kElongation = 1.51f;
constexpr float kElongationLimit = 1.5f;
constexpr float kNearFull = 0.95f;
constexpr float kBoxHalf = 0.4f;
constexpr float kSweepMargin = 0.1f;
constexpr float kSweepExtra = 0.2f;
constexpr float kCentredFactor = 0.43f;

float W(const NormRect& r) { return r.x2 - r.x1; }
float H(const NormRect& r) { return r.y2 - r.y1; }

bool Finite(const NormRect& r) {
  return std::isfinite(r.x1) && std::isfinite(r.y1) && std::isfinite(r.x2) && std::isfinite(r.y2);
}

// One coordinate's share in limiting an extrapolation to [lower, upper].
void ClampedStep(float a, float b, float lower, float upper, float* t) {
  if (!(lower < upper)) {
    const float lowerY = lower, upperY = upper;
    ZDASSERT(lowerY < upperY);
  }
  // Lowers or raises t just enough to keep the mixed coordinate inside the limits, provided both
  // ends lie inside them. With a = 0.2, b = 0.8 and t = 1.5 the value would be 1.1, so t becomes
  // 0.8 / 0.6 = 1.33, where it is exactly 1.
  const float v = (1.0f - *t) * a + *t * b;
  const float d = std::fabs(b - a);
  // A coordinate that hardly moves is skipped, as the division by b - a would blow up.
  if (d <= kTolerance) return;
  if (v < lower && lower < a + kTolerance && lower < b + kTolerance)
    *t = (lower - a) / (b - a);
  else if (v > upper && a < upper + kTolerance && b < upper + kTolerance)
    *t = (upper - a) / (b - a);
}

}  // namespace

bool GetPictureSize(const std::u16string& path, LONG* width, LONG* height) {
  PlatformImageInfo info;
  if (!platform_image_info(platform_utf16_to_utf8(path), &info)) return false;
  *width = info.width;
  *height = info.height;
  return true;
}

TweakParamGen::TweakParamGen(const DWORD* seedBase) : m_dwSeedBase(*seedBase) {}

TweakParamGen::~TweakParamGen() {
  if (m_spSrc) m_spSrc->Release();
}

void TweakParamGen::SetSegmentTimes(const float* start, const float* end) {
  m_fSegStart = *start;
  m_fSegEnd = *end;
}

void TweakParamGen::SetTransitionFractions(const float* head, const float* tail) {
  m_fHeadFrac = *head;
  m_fTailFrac = *tail;
}

void TweakParamGen::SetSegmentIndex(const DWORD* index) { m_dwSegIndex = *index; }

void TweakParamGen::SetSource(IZDSource* const* source) {
  IZDSource* src = *source;
  ZDASSERT(src != nullptr);
  // Taken before the old reference is released, so setting the same source again is harmless.
  if (src) src->AddRef();
  if (m_spSrc) m_spSrc->Release();
  m_spSrc = src;
  if (!src) return;
  BSTR path = nullptr;
  if (SUCCEEDED(src->get_FullPathname(&path)) && path) {
    LONG w = 0, h = 0;
    // If the path or the size cannot be read, the stored width and height stay as they were.
    if (GetPictureSize(std::u16string(path, SysStringLen(path)), &w, &h)) {
      m_lWidth = w;
      m_lHeight = h;
    }
  }
  SysFreeString(path);
}

void TweakParamGen::AddFloat(const OLECHAR* name, float value) {
  // The zeroed key is a first key at time 0, so a track made here has one value for the whole
  // segment.
  ParamKey k{};
  k.fValue = value;
  m_floatTracks.push_back(ParamTrack{OwnedBstr(name), {k}});
}

void TweakParamGen::AddInt(const OLECHAR* name, LONG value) {
  ParamKey k{};
  k.lValue = value;
  m_intTracks.push_back(ParamTrack{OwnedBstr(name), {k}});
}

void TweakParamGen::AddString(const OLECHAR* name, const OLECHAR* value) {
  StringParamTrack t{OwnedBstr(name), {}};
  t.keys.push_back(StringParamKey{0, 0, OwnedBstr(value)});
  m_stringTracks.push_back(std::move(t));
}

HRESULT TweakParamGen::Generate() {
  m_floatTracks.clear();
  m_intTracks.clear();
  m_stringTracks.clear();
  ZDASSERT(m_spSrc != nullptr);

  double orientation = 0;
  if (m_spSrc) {
    IZDImageInfo* info = nullptr;
    if (SUCCEEDED(m_spSrc->QueryInterface(IID_IZDImageInfo, reinterpret_cast<void**>(&info))) && info) {
      if (FAILED(info->GetOrientation(&orientation))) orientation = 0;
      info->Release();
    }
  }
  float duration = m_fSegEnd - m_fSegStart;
  // A segment of no length (or of no readable length) keys everything at 0.
  if (!std::isfinite(duration) || duration < 0) duration = 0;
  bool portrait = m_lWidth < m_lHeight;
  const double quarter = (orientation + 45) / 90;
  // Rounds the angle to quarter turns: 90 gives 1.5, cut to 1, and 180 gives 2.5, cut to 2. An odd
  // number swaps width and height. The range test comes first because casting a double that does
  // not fit a long long is undefined.
  const long long q = std::isfinite(quarter) && std::fabs(quarter) < 1e15 ? static_cast<long long>(quarter) : 0;
  if (q % 2 != 0) {
    std::swap(m_lWidth, m_lHeight);
    portrait = !portrait;
  }
  // An unreadable size counts as a 4:3 picture.
  const float aspect = m_lWidth > 0 && m_lHeight > 0
                           ? static_cast<float>(m_lWidth) / static_cast<float>(m_lHeight)
                           : kFourThirds;

  // The same seed and segment index give the same movement on every run, while neighbouring
  // segments start from different seeds. The first number is thrown away, so removing that call
  // would change the choices made below.
  m_rand.Seed(m_dwSeedBase + m_dwSegIndex);
  m_rand.Next();

  AddString(u"FlushCoordinates", u"none");

  std::vector<NormRect> rects;
  IZDTargetRect* targets = nullptr;
  if (m_spSrc) m_spSrc->QueryInterface(IID_IZDTargetRect, reinterpret_cast<void**>(&targets));
  ZDASSERT(targets != nullptr);
  if (targets) {
    ULONG count = 0;
    if (FAILED(targets->get_TargetRectCount(&count))) count = 0;
    for (ULONG i = 0; i < count; ++i) {
      double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      // A failing read ends the loop but keeps the rectangles already collected.
      if (FAILED(targets->GetTargetRect(i, &x1, &y1, &x2, &y2))) break;
      rects.push_back(NormRect{static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                               static_cast<float>(y2)});
    }
    targets->Release();
  }

  AddFloat(u"PosX", 0.5f);
  AddFloat(u"PosY", 0.5f);
  // One rectangle gives no movement by itself, so a pair is made from it. With none, no window
  // tracks are written and the picture is set to zoomfill around its centre.
  if (rects.size() >= 2) {
    CompensateTransitions(&rects);
    EmitRects(rects, duration);
  } else if (rects.size() == 1) {
    std::vector<NormRect> pair;
    MakePair(rects[0], portrait, aspect, &pair);
    CompensateTransitions(&pair);
    EmitRects(pair, duration);
  }
  if (!rects.empty()) {
    AddString(u"ResizeMode", u"stretchfit");
  } else {
    AddInt(u"Quality", 1);
    AddFloat(u"AnchorX", 0.5f);
    AddFloat(u"AnchorY", 0.5f);
    AddString(u"ResizeMode", u"zoomfill");
  }
  return S_OK;
}

void TweakParamGen::EmitRects(const std::vector<NormRect>& input, float duration) {
  std::vector<NormRect> rects = input;
  // A rectangle the arithmetic could not keep finite (a degenerate or non-finite input) shows
  // the whole picture instead: no NaN or infinity reaches the editor.
  for (NormRect& r : rects)
    if (!Finite(r)) r = NormRect{0, 0, 1, 1};
  const size_t n = rects.size();
  float NormRect::*const fields[] = {&NormRect::x1, &NormRect::y1, &NormRect::x2, &NormRect::y2};
  const OLECHAR* const names[] = {u"X1", u"Y1", u"X2", u"Y2"};
  for (int c = 0; c < 4; ++c) {
    ParamTrack track{OwnedBstr(names[c]), {}};
    for (size_t i = 0; i < n; ++i) {
      ParamKey k{};
      k.bInterpolated = i == 0 ? 0 : 1;
      if (i > 0) {
        // Spreads the keys evenly from the start to the end of the segment: three rectangles over
        // 6 s get keys at 0, 3 and 6 s. The division is reached only for i > 0, so n is at least 2
        // here.
        const float f = (static_cast<float>(i) / static_cast<float>(n - 1)) * duration;
        k.llTime = Clk2RefTime(f);
      }
      k.fValue = rects[i].*fields[c];
      track.keys.push_back(k);
    }
    m_floatTracks.push_back(std::move(track));
  }
}

void TweakParamGen::Interpolate(const NormRect& r0, const NormRect& r1, float t, NormRect* out) {
  // The four calls narrow the same t one after another, and all corners are then mixed with the
  // final value. The window therefore stays on the straight path between r0 and r1 instead of
  // being distorted by separate limits.
  ClampedStep(r0.x1, r1.x1, 0.0f, 1.0f, &t);
  ClampedStep(r0.x2, r1.x2, 0.0f, 1.0f, &t);
  ClampedStep(r0.y1, r1.y1, 0.0f, 1.0f, &t);
  ClampedStep(r0.y2, r1.y2, 0.0f, 1.0f, &t);
  auto mix = [t](float a, float b) -> float { return (1.0f - t) * a + t * b; };
  *out = NormRect{mix(r0.x1, r1.x1), mix(r0.y1, r1.y1), mix(r0.x2, r1.x2), mix(r0.y2, r1.y2)};
}

void TweakParamGen::CompensateTransitions(std::vector<NormRect>* rects) const {
  ZDASSERT(rects->size() == 2);
  if (rects->size() < 2) return;
  // A segment of no length has no transitions to compensate for.
  if (!(m_fSegEnd - m_fSegStart > 0)) return;
  // The movement should reach r0 in the middle of the head transition and r1 in the middle of the
  // tail one, so half of each share counts.
  const float a = m_fHeadFrac * 0.5f, b = m_fTailFrac * 0.5f;
  if (!std::isfinite(a) || !std::isfinite(b)) return;
  const float d = 1.0f - a - b;
  // Transitions covering the whole segment (a lone short segment) leave the movement as it is.
  if (!(d > 0)) return;
  // Copied because the first result overwrites an input of the second.
  const NormRect r0 = (*rects)[0], r1 = (*rects)[1];
  // Extends the path backwards and forwards past its ends. With head and tail of 0.2, a and b are
  // 0.1 and d is 0.8, so t0 is -0.125 and t1 is 1.125; running evenly between them, the mix is 0
  // at 10% of the segment and 1 at 90%.
  const float t0 = -a / d, t1 = 1.0f + b / d;
  Interpolate(r0, r1, t0, &(*rects)[0]);
  Interpolate(r0, r1, t1, &(*rects)[1]);
}

// Moves the window into the picture, limiting each side to 1, and then shrinks one side to restore
// the proportions. For {-0.2, 0.1, 1, 0.7} the ratio is 2; the width is cut to 1, so the height
// drops from 0.6 to 0.5, giving {0, 0.1, 1, 0.6}.
void TweakParamGen::Fit(NormRect* r) {
  const float ar = W(*r) / H(*r);
  const float w = std::min(W(*r), 1.0f), h = std::min(H(*r), 1.0f);
  if (r->x1 < 0) r->x1 = 0, r->x2 = w;
  if (r->x2 > 1) r->x2 = 1, r->x1 = 1.0f - w;
  if (r->y1 < 0) r->y1 = 0, r->y2 = h;
  if (r->y2 > 1) r->y2 = 1, r->y1 = 1.0f - h;
  const float ar2 = W(*r) / H(*r);
  if (ar < ar2) {
    const float nw = H(*r) * ar;
    // The edge nearer to the picture's border stays in place and the opposite one moves in.
    if (1.0f - r->x2 <= r->x1)
      r->x1 = r->x2 - nw;
    else
      r->x2 = r->x1 + nw;
  } else if (ar > ar2) {
    const float nh = W(*r) / ar;
    if (1.0f - r->y2 <= r->y1)
      r->y1 = r->y2 - nh;
    else
      r->y2 = r->y1 + nh;
  }
}

NormRect TweakParamGen::WindowByX(const NormRect& box, float lo, float hi, float aspect) {
  const float cy = box.y1 + (box.y2 - box.y1) * 0.5f;
  // Half the height that makes a window of this width 4:3 on the real picture. For an aspect of 1
  // and a width of 0.8 the full height is 0.6, centred on the box.
  const float half = aspect * (hi - lo) * 0.75f * 0.5f;
  NormRect r{lo, cy - half, hi, cy + half};
  Fit(&r);
  return r;
}

NormRect TweakParamGen::WindowByY(const NormRect& box, float lo, float hi, float aspect) {
  const float cx = box.x1 + (box.x2 - box.x1) * 0.5f;
  // The inverse of WindowByX: for an aspect of 1.5 and a height of 0.9 the width is 3.6 / 4.5 =
  // 0.8.
  const float half = ((hi - lo) * 4.0f / (3.0f * aspect)) * 0.5f;
  NormRect r{cx - half, lo, cx + half, hi};
  Fit(&r);
  return r;
}

void TweakParamGen::MakePair(NormRect r, bool portrait, float A, std::vector<NormRect>* pair) {
  pair->clear();
  // The draw only decides the direction, so the same two windows can run either way.
  auto ordered = [&](const NormRect& first, const NormRect& second, int draw) {
    if (draw == 0) {
      pair->push_back(first);
      pair->push_back(second);
    } else {
      pair->push_back(second);
      pair->push_back(first);
    }
  };
  auto bands = [&] {
    // The height of a 4:3 band over the full width. An aspect of 0.6 gives 0.45, so the bands are
    // 0 to 0.45 and 0.55 to 1.
    const float hb = 0.75f * A;
    ordered(NormRect{0, 0, 1, hb}, NormRect{0, 1.0f - hb, 1, 1}, m_rand.Next() % 2);
  };

  bool isDefault = false;
  // This particular rectangle is treated as no real choice and widened to the whole picture. A
  // portrait picture then gets the two bands, and another gets a centred window further down.
  if (std::fabs(r.x1 - 0.1f) < kTolerance && std::fabs(r.y1 - 0.1f) < kTolerance &&
      std::fabs(r.x2 - 0.9f) < kTolerance && std::fabs(r.y2 - 0.75f) < kTolerance) {
    r = NormRect{0, 0, 1, 1};
    isDefault = true;
  }
  float w = W(r), h = H(r);
  // rA is the rectangle's true width-to-height ratio. hr is the width a 4:3 window needs to cover
  // its height, and wr the height one needs to cover its width; above 1 such a window does not fit
  // in the picture.
  const float rA = A * w / h;
  const float hr = 4.0f * h / (3.0f * A);
  const float wr = 0.75f * w * A;
  if (isDefault && portrait) return bands();

  if (hr > 1 && 1.0f / rA < kElongationLimit) {
    const float dy = (kElongation * w * A - h) * 0.5f;
    r.y1 -= dy;
    r.y2 += dy;
    h = H(r);
  }
  if (wr > 1 && rA < kElongationLimit) {
    const float dx = (kElongation * h / A - w) * 0.5f;
    r.x1 -= dx;
    r.x2 += dx;
    w = W(r);
  }
  // A rectangle that nearly fills the picture leaves no room to move, so a 4:3 window inside a box
  // of 0.8 by 0.8 around its centre takes its place. The side that spans the box is chosen so the
  // other stays within it: an aspect of 1.5 gives height 0.8 and width 0.71.
  if (w > kNearFull || h > kNearFull || hr > kNearFull || wr > kNearFull || isDefault) {
    const float cx = r.x1 + w * 0.5f, cy = r.y1 + h * 0.5f;
    const NormRect box{cx - kBoxHalf, cy - kBoxHalf, cx + kBoxHalf, cy + kBoxHalf};
    r = A < kFourThirds ? WindowByX(box, cx - kBoxHalf, cx + kBoxHalf, A) : WindowByY(box, cy - kBoxHalf, cy + kBoxHalf, A);
    w = W(r);
    h = H(r);
  }
  // Computed afresh because r may have been replaced. inv tells how many times the rectangle's
  // area goes into the picture: 0.5 by 0.5 gives 4.
  const float rA2 = A * w / h;
  const float inv = 1.0f / (w * h);
  const float hr2 = 4.0f * h / (3.0f * A);

  auto horizontal = [&] {
    const NormRect b{std::max(0.0f, r.x1 - kSweepMargin), r.y1, 1, r.y2};
    // The window is somewhat wider than needed to cover the rectangle's height, but no wider than
    // a 4:3 window of full picture height. With aspect 2 and h = 0.4, hr2 is 0.27 and z is 0.47,
    // so the sweep ends on 0.53 to 1.
    const float z = std::min(hr2 + kSweepExtra, 4.0f / (3.0f * A));
    ordered(WindowByX(b, b.x1, b.x1 + z, A), WindowByX(b, 1.0f - z, 1, A), m_rand.Next() % 2);
  };
  auto vertical = [&] {
    const NormRect b{r.x1, std::max(0.0f, r.y1 - kSweepMargin), r.x2, r.y2};
    // This height makes a 4:3 window exactly as wide as the picture, so the sweep only moves up or
    // down, from just above the rectangle to its lower edge.
    const float z = 0.75f * A;
    ordered(WindowByY(b, b.y1, b.y1 + z, A), WindowByY(b, r.y2 - z, r.y2, A), m_rand.Next() % 2);
  };
  auto centred = [&] {
    float hh, hw;
    NormRect wide;
    // hw and hh are half sizes of a window 0.86 times the largest 4:3 window that fits. The wide
    // window spans the picture's full width or height, whichever limits that largest window.
    if (A < kFourThirds) {
      hh = kCentredFactor * (0.75f * A);
      hw = hh * 4.0f / (3.0f * A);
      wide = NormRect{0, r.y1, 1, r.y2};
    } else {
      hw = kCentredFactor * (4.0f / (3.0f * A));
      hh = 0.75f * hw * A;
      wide = NormRect{r.x1, 0, r.x2, 1};
    }
    const float cx = r.x1 + w * 0.5f, cy = r.y1 + h * 0.5f;
    // A small rectangle is not zoomed in on tightly: at aspect 1.5, one of 0.3 by 0.3 becomes a
    // close window of about 0.76 by 0.86. A larger one is used as it is.
    const NormRect close = w / 2 <= hw && h / 2 <= hh ? NormRect{cx - hw, cy - hh, cx + hw, cy + hh} : r;
    ordered(close, wide, m_rand.Next() % 2);
    for (NormRect& p : *pair)
      p = A * W(p) / H(p) > kFourThirds ? WindowByX(r, p.x1, p.x2, A) : WindowByY(r, p.y1, p.y2, A);
  };

  // A wide rectangle on a picture that is not portrait is swept sideways only if it covers between
  // a quarter and half of the area. On a portrait one the longer side picks the sweep from a
  // quarter upwards, and below a twelfth the bands ignore the rectangle. For example, 0.25 by 0.25
  // gives inv = 16 and so bands.
  if (!portrait) {
    if (2 <= inv && inv <= 4 && rA2 >= kElongationLimit)
      horizontal();
    else
      centred();
  } else if (inv <= 4) {
    if (1.0f / rA2 >= kElongationLimit)
      vertical();
    else if (rA2 >= kElongationLimit)
      horizontal();
    else
      centred();
  } else if (inv > 12) {
    bands();
  } else {
    centred();
  }
}

// Replaces what the caller's vectors held; the generator keeps its own tracks until the next
// Generate.
void TweakParamGen::GetParams(std::vector<ParamTrack>* floats, std::vector<ParamTrack>* ints,
                              std::vector<StringParamTrack>* strings) const {
  *floats = m_floatTracks;
  *ints = m_intTracks;
  *strings = m_stringTracks;
}
