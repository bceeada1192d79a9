// A stand-in for the outside writer of the saving path: not a real writer, only an object that
// answers the writer interface, its configuration interface and its engine-output interface,
// logs each call (outside/recording.h, objects "ZDWriter", "ZDWriterConfig" and "ORBWriter", by
// slot; a test can make any call fail there) and moves on a clock the test drives through its
// own interface.
//
// Once running (`Run`) the writer's position moves only by `Advance`; reaching the length
// finishes it: event 1 is queued and `CheckGraphProgress` reads 0x7FFFFFFFFFFFFFFF as the
// current position. A finished writer writes a small text file to its output path (its
// configuration file's name and the timeline form it was given), so tests see what it wrote.
#pragma once

#include <string>

#include "WriterInterfaces.h"

inline constexpr CLSID CLSID_StandinWriter = {0x5A7D0C30, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x90}};
inline constexpr CLSID CLSID_StandinWriterControl = {0x5A7D0C31, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x91}};

struct StandinWriterState {
  bool running = false, finished = false, stopped = false;
  LONGLONG position = 0, length = 0;
  std::u16string outputFile, configFile;
  bool hasTimeline = false;
  LONGLONG rangeStart = 0, rangeStop = 0;
  bool attached = false, prepared = false;
  int32_t outputInfo[4] = {0, 0, 0, 0};
  LONGLONG duration = 0;
  LONG noWindow = 0, visible = 0;
  LONG x = 0, y = 0, width = 0, height = 0;
  DWORD_PTR owner = 0;
};

inline constexpr IID IID_IStandinWriter = {0x5A7D0C32, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x92}};
struct IStandinWriter : IUnknown {
  virtual void SetLength(LONGLONG length) = 0;  // may be 0 or negative, as a broken writer reports
  // Moves a running writer on; at the length it finishes (event 1 queued, the file written).
  virtual void Advance(LONGLONG duration) = 0;
  virtual void QueueEvent(LONG code, LONG param1, LONG param2) = 0;
  virtual StandinWriterState State() = 0;
};

inline constexpr IID IID_IStandinWriterControl = {0x5A7D0C33, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x93}};
struct IStandinWriterControl : IUnknown {
  // Writers made from now on: their length (10 s at first) and whether they answer
  // `IZDXmlConfig` and `IORBWriter` (both at first).
  virtual void SetDefaults(LONGLONG length, bool xmlConfig, bool orbWriter) = 0;
  // The writer made last (a reference added; null when none lives).
  virtual IStandinWriter* LastWriter() = 0;
  virtual int Live() = 0;
};
