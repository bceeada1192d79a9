#include "TimeConverter.h"

#include "ZDDebugLog.h"

int64_t Clk2RefTime(float clkTime) {
  return static_cast<int64_t>(static_cast<double>(clkTime) * static_cast<double>(k_RTPerSec));
}

float RefTime2Clk(int64_t refTime) {
  ZDASSERT(k_UnitsPerSec * k_RTPerUnit == k_RTPerSec);
  ZDASSERT(refTime >= 0);
  if (refTime < 0) refTime = 0;  // a negative time is reported and read as the start
  int64_t units = refTime / k_RTPerUnit;
  if (refTime % k_RTPerUnit != 0) ++units;
  float clkTime = static_cast<float>(static_cast<double>(units) / static_cast<double>(k_UnitsPerSec));
  ZDASSERT_AS(int64_t(double(clkTime) * k_UnitsPerSec) == units, "int(clkTime * k_UnitsPerSec) == units");
  ZDASSERT(Clk2RefTime(clkTime) >= refTime);
  return clkTime;
}
