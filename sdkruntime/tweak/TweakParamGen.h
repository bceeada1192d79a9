// The pan and zoom of a picture segment: a virtual 4:3 camera moved over the picture's target
// rectangles (or over rectangles it invents from one), as keyed effect-parameter tracks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ParamTrack.h"
#include "ZDInterfaces.h"

// A rectangle in picture coordinates (0..1 across, 0..1 down, after the orientation).
struct NormRect {
  float x1, y1, x2, y2;
};

// The C runtime's linear congruential generator, its state held here.
class TweakRand {
 public:
  void Seed(uint32_t seed) { state_ = seed; }
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }

 private:
  uint32_t state_ = 1;
};

// The picture's pixel size from its file; false when it cannot be read as a picture.
bool GetPictureSize(const std::u16string& path, LONG* width, LONG* height);

class TweakParamGen {
 public:
  explicit TweakParamGen(const DWORD* seedBase);
  virtual ~TweakParamGen();
  TweakParamGen(const TweakParamGen&) = delete;
  TweakParamGen& operator=(const TweakParamGen&) = delete;

  void SetSegmentTimes(const float* start, const float* end);
  void SetTransitionFractions(const float* head, const float* tail);
  void SetSegmentIndex(const DWORD* index);
  void SetSource(IZDSource* const* source);
  HRESULT Generate();
  void GetParams(std::vector<ParamTrack>* floats, std::vector<ParamTrack>* ints,
                 std::vector<StringParamTrack>* strings) const;

  // The pieces of Generate, open for tests.
  static void Interpolate(const NormRect& r0, const NormRect& r1, float t, NormRect* out);
  void CompensateTransitions(std::vector<NormRect>* rects) const;
  void MakePair(NormRect r, bool portrait, float aspect, std::vector<NormRect>* pair);
  static NormRect WindowByX(const NormRect& box, float lo, float hi, float aspect);
  static NormRect WindowByY(const NormRect& box, float lo, float hi, float aspect);
  static void Fit(NormRect* r);
  TweakRand& Rand() { return m_rand; }

 private:
  void EmitRects(const std::vector<NormRect>& rects, float duration);
  void AddFloat(const OLECHAR* name, float value);
  void AddInt(const OLECHAR* name, LONG value);
  void AddString(const OLECHAR* name, const OLECHAR* value);

  DWORD m_dwSeedBase;
  float m_fSegStart = 0, m_fSegEnd = 0;
  float m_fHeadFrac = 0, m_fTailFrac = 0;
  IZDSource* m_spSrc = nullptr;
  LONG m_lWidth = 0, m_lHeight = 0;
  DWORD m_dwSegIndex = 0xFFFFFFFF;
  std::vector<ParamTrack> m_floatTracks;
  std::vector<ParamTrack> m_intTracks;
  std::vector<StringParamTrack> m_stringTracks;
  TweakRand m_rand;
};
