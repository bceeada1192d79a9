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

inline constexpr CLSID CLSID_StandinWriter = {0xA0BE00D5, 0x29C7, 0x4C8B, {0xBE, 0xC9, 0x05, 0x83, 0xE2, 0x92, 0x65, 0x53}};
inline constexpr CLSID CLSID_StandinWriterControl = {0x27AF0DA0, 0x777B, 0x40CB, {0x8A, 0xCA, 0xC5, 0xA7, 0xA5, 0x22, 0xEA, 0x91}};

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

inline constexpr IID IID_IStandinWriter = {0x931CDEA3, 0x611C, 0x4BAF, {0x8C, 0xB1, 0xE0, 0xBA, 0x52, 0x7E, 0x09, 0x0C}};
struct IStandinWriter : IUnknown {
  virtual void SetLength(LONGLONG length) = 0;  // may be 0 or negative, as a broken writer reports
  // Moves a running writer on; at the length it finishes (event 1 queued, the file written).
  virtual void Advance(LONGLONG duration) = 0;
  virtual void QueueEvent(LONG code, LONG param1, LONG param2) = 0;
  virtual StandinWriterState State() = 0;
};

inline constexpr IID IID_IStandinWriterControl = {0xE853ADB3, 0xBC89, 0x4132, {0xA3, 0xC9, 0x80, 0x8F, 0x9B, 0xED, 0x1E, 0x66}};
struct IStandinWriterControl : IUnknown {
  // Writers made from now on: their length (10 s at first) and whether they answer
  // `IZDXmlConfig` and `IORBWriter` (both at first).
  virtual void SetDefaults(LONGLONG length, bool xmlConfig, bool orbWriter) = 0;
  // The writer made last (a reference added; null when none lives).
  virtual IStandinWriter* LastWriter() = 0;
  virtual int Live() = 0;
};
