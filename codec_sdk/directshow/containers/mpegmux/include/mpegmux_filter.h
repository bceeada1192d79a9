// The MPEG multiplexer filter's control interfaces (zandumuxmpeg): its settings record, its
// numbered options and its type mask. The filter also answers IModuleConfig (its parameters),
// IFileSinkFilter and ICodecAPI.
#pragma once

#include <cstdint>

#include "dshow/interfaces.h"
#include "mpgmux.h"

inline constexpr CLSID CLSID_MpegMuxFilter = {0xAA5A6180, 0x7314, 0x4AF3, {0xAE, 0x62, 0x66, 0x91, 0xC5, 0x16, 0x4F, 0xAD}};
inline constexpr CLSID CLSID_MpegMuxPropPage = {0xAA5A6188, 0x7314, 0x4AF3, {0xAE, 0x62, 0x66, 0x91, 0xC5, 0x16, 0x4F, 0xAD}};
inline constexpr IID IID_IMpegMuxSettings = {0xAA5A6153, 0x7314, 0x4AF3, {0xAE, 0x62, 0x66, 0x91, 0xC5, 0x16, 0x4F, 0xAD}};
inline constexpr IID IID_IMpegMuxOptions = {0xAA5A6156, 0x7314, 0x4AF3, {0xAE, 0x62, 0x66, 0x91, 0xC5, 0x16, 0x4F, 0xAD}};
inline constexpr IID IID_IMpegMuxTypeMask = {0xF77A786D, 0x5487, 0x4E2A, {0xBE, 0xEC, 0xBF, 0xBE, 0xDB, 0xFD, 0x90, 0xB5}};

// "Active" below means paused or running.
struct IMpegMuxSettings : IUnknown {
  virtual HRESULT GetMuxType(int32_t* type) = 0;
  // E_UNEXPECTED when active; E_INVALIDARG unless 0..5, 8..12 or 38.
  virtual HRESULT SetMuxType(int32_t type) = 0;
  virtual HRESULT GetSettings(mpeg_m_settings* settings) = 0;
  virtual HRESULT SetSettings(const mpeg_m_settings* settings) = 0;
  virtual HRESULT GetDefaults(int32_t type, mpeg_m_settings* settings) = 0;
  virtual HRESULT SetDefaults(int32_t type) = 0;
  virtual HRESULT GetOptions(mux_output_options* options) = 0;
  // VFW_E_FILTER_ACTIVE when active; null clears the options in use.
  virtual HRESULT SetOptions(const mux_output_options* options) = 0;
};

// Option values are pointer-wide: ids 66 and 67 carry a `bufstream*`, 112 a `resource_lookup`;
// numeric ids use the low 32 bits.
struct IMpegMuxOptions : IUnknown {
  virtual HRESULT GetOption(uint32_t id, intptr_t* value) = 0;
  virtual HRESULT SetOption(uint32_t id, intptr_t value) = 0;
};

struct IMpegMuxTypeMask : IUnknown {
  virtual HRESULT GetMaskValue(uint32_t* mask) = 0;
};

// Option ids.
enum : uint32_t {
  MPEGMUX_OPT_STATISTICS = 16,  // GetOption: a caller's record, its first word its size
  MPEGMUX_OPT_SPLIT_MODE = 32,
  MPEGMUX_OPT_MAX_FILE_SIZE = 33,
  MPEGMUX_OPT_LIST_FILE = 34,
  MPEGMUX_OPT_SHOW_SPLIT = 35,
  MPEGMUX_OPT_SPLIT_NOW = 36,
  MPEGMUX_OPT_SYNC_ON_INPUT = 37,
  MPEGMUX_OPT_TIME_LIMIT = 48,
  MPEGMUX_OPT_INDEX_FILES = 64,
  MPEGMUX_OPT_65 = 65,
  MPEGMUX_OPT_VIDEO_INDEX_STREAM = 66,
  MPEGMUX_OPT_AUDIO_INDEX_STREAM = 67,
  MPEGMUX_OPT_68 = 68,
  MPEGMUX_OPT_DISPLAY_MODE = 80,
  MPEGMUX_OPT_RESOURCE_LOOKUP = 112,
  MPEGMUX_OPT_VIDEO_FIFO_KB = 129,
  MPEGMUX_OPT_AUDIO_FIFO_KB = 130,
  MPEGMUX_OPT_OUTPUT_CONNECTED = 0x8000
};
