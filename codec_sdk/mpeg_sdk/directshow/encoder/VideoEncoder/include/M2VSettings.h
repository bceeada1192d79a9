// Settings of the MPEG-2 video encoder filter: the settings block (the encoder library's
// record followed by the filter's own fields), the identifiers of its parameters, and the
// module configuration that owns them, with "Set default values", the profile and level fit
// and the settings builder that turns committed parameters into the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "FilterConfig.h"
#include "mpeg_v_settings.h"

enum M2VEnum : int32_t {};

struct M2VEncSettings {
  mpeg_v_settings rec;
  uint32_t set_defaults;
  uint32_t video_format;  // choice, 0 Auto
  uint32_t frame_rate;    // choice, 0 Auto
  uint32_t is_running;
  uint32_t encoded_frames;
  double speed;  // frames per second
  uint32_t motion_quality;
  uint32_t motion_range;
  uint32_t halfpel;
  uint32_t qscale_type;
  uint32_t intra_vlc;
  uint32_t scan_type;
  uint32_t scene_change;
  double input_framerate;
  uint32_t out_sample_size;
  uint32_t pad_skipped;
  uint32_t preview;
  uint32_t aspect_ratio;  // choice, 0 Auto
  double real_bitrate;
  uint32_t bitrate;
  uint32_t max_bitrate;
  uint32_t min_bitrate;
  uint32_t bitrate_mode;
  uint32_t quant_i;
  uint32_t quant_p;
  uint32_t quant_b;
  uint32_t online_mode;
  uint32_t offline_mode;
  uint32_t original_frame_type;
  uint32_t original_color_space;
  uint32_t b_frames;
  double overall_psnr;
  M2VEnum two_pass_mode;
  WCHAR stats_file[2048];
  M2VEnum closed_caption;
};
static_assert(offsetof(M2VEncSettings, rec) == 0, "the block begins with the library's record");

constexpr ULONG kM2VStoredVersion = 3;
inline constexpr CLSID CLSID_Mpeg2VideoEncoder = {0xF4486470, 0x0ABE, 0x49A5, {0x8D, 0xC7, 0xC4, 0x6C, 0x74, 0x6E, 0x4A, 0x96}};

namespace m2v_id {
inline constexpr GUID set_defaults = {0x6B11FD92, 0xCE22, 0x4B0C, {0xBE, 0xD1, 0xE4, 0xFD, 0xCF, 0xDF, 0xDC, 0xC6}};  // "Set default values"
inline constexpr GUID is_running = {0x43CD5542, 0xDDEC, 0x4C13, {0x92, 0x76, 0xD2, 0x50, 0x59, 0xC4, 0x07, 0x60}};  // "Is running"
inline constexpr GUID encoded_frames = {0x16A9C0E0, 0x9565, 0x4AC8, {0x91, 0xC7, 0x82, 0xF5, 0xB5, 0x9A, 0x03, 0x91}};  // "Encoded frames"
inline constexpr GUID speed = {0xA1885A39, 0x275D, 0x45ED, {0x8A, 0xC1, 0xDB, 0x37, 0xFA, 0x64, 0xD7, 0xCD}};  // "Encoded frames"
inline constexpr GUID mpeg_type = {0x0D6239BD, 0xE7DC, 0x4DDB, {0xAB, 0x8D, 0xC2, 0x1E, 0x8A, 0xFD, 0xA7, 0x1C}};  // "Video type"
inline constexpr GUID video_format = {0xE54F50CD, 0xE336, 0x4872, {0x87, 0x10, 0x34, 0x19, 0x9C, 0xF7, 0x2F, 0xFA}};  // "Video format"
inline constexpr GUID profile = {0xFDD66DC1, 0xDB28, 0x4DF9, {0xAD, 0xE8, 0x1F, 0xAD, 0x17, 0x2F, 0xF0, 0x45}};  // "Profile"
inline constexpr GUID level = {0x68AB7A6D, 0xA427, 0x467B, {0xB3, 0x9D, 0x66, 0x51, 0xE5, 0x0C, 0x22, 0xC4}};  // "Level"
inline constexpr GUID i_frame_distance = {0x72EE0B12, 0xAF81, 0x41C4, {0xAA, 0xE9, 0xBF, 0xB2, 0x37, 0x25, 0xF5, 0x54}};  // "GOP length"
inline constexpr GUID b_frames = {0x3ADA1696, 0xB94D, 0x4D7E, {0xB7, 0xBF, 0x25, 0x3D, 0x11, 0x03, 0xE8, 0x35}};  // "B-frames count"
inline constexpr GUID closed_gops = {0x785F2F74, 0x898E, 0x4007, {0xBE, 0xC1, 0x90, 0xA3, 0xBD, 0x7D, 0xDF, 0x5E}};  // "Closed GOP interval"
inline constexpr GUID aspect_ratio = {0x57B6D4ED, 0x52D6, 0x4099, {0x95, 0x28, 0xC1, 0x09, 0x95, 0x46, 0x5C, 0x00}};  // "Aspect ratio"
inline constexpr GUID frame_rate = {0x56D56480, 0xBD09, 0x4F97, {0xA5, 0x9F, 0x52, 0x50, 0x86, 0xA8, 0xA7, 0x0B}};  // "Frame rate"
inline constexpr GUID input_framerate = {0x106364D3, 0x97BC, 0x41A8, {0xAA, 0x43, 0x1D, 0x0E, 0xE2, 0x61, 0x16, 0x70}};  // "Input framerate"
inline constexpr GUID scene_change = {0x4572677E, 0xB5E5, 0x4612, {0x82, 0xFD, 0xB4, 0x8F, 0x44, 0x94, 0x84, 0x03}};  // "Scene change detection"
inline constexpr GUID pulldown_flag = {0x77ABB9EA, 0xE2AA, 0x4517, {0x95, 0x01, 0x04, 0x3F, 0xBD, 0x5E, 0x5A, 0x8C}};  // "Pulldown flag"
inline constexpr GUID bitrate = {0xBDD50372, 0x38E2, 0x4A26, {0xBA, 0x15, 0x48, 0x2B, 0x70, 0xEE, 0x13, 0x6C}};  // "Bitrate"
inline constexpr GUID max_bitrate = {0x51EB9A74, 0xB317, 0x4FBB, {0x83, 0x2B, 0xCA, 0x5C, 0x2D, 0xAA, 0x19, 0x3F}};  // "Maximum bitrate (for VBR)"
inline constexpr GUID min_bitrate = {0x38A26DF5, 0xD04E, 0x4931, {0xBB, 0xC2, 0x19, 0x09, 0x7F, 0x81, 0x20, 0x69}};  // "Minimum bitrate (for VBR)"
inline constexpr GUID bitrate_mode = {0xCD701824, 0x5F65, 0x4520, {0x8D, 0xB0, 0x26, 0x54, 0x82, 0x12, 0x80, 0x8C}};  // "Bitrate mode"
inline constexpr GUID quant_i = {0x080AFC13, 0xFF7B, 0x4EC8, {0x86, 0x7D, 0x86, 0xB9, 0xDD, 0x4B, 0x72, 0x28}};  // "Quantization paramer for I-Frames"
inline constexpr GUID quant_p = {0x88B2F2B7, 0xB3D0, 0x4E11, {0xA1, 0x0E, 0x51, 0xC8, 0xE0, 0x35, 0x23, 0x71}};  // "Quantization paramer for P-Frames"
inline constexpr GUID quant_b = {0xE34C30D7, 0xC16D, 0x4A73, {0xAE, 0xE8, 0xFA, 0xBF, 0xE9, 0x7F, 0x02, 0x02}};  // "Quantization paramer for B-Frames"
inline constexpr GUID write_sequence_every_gop = {0xBF0AC217, 0x674E, 0x4E01, {0xAE, 0x02, 0x7F, 0x37, 0xF7, 0x05, 0x56, 0x14}};  // "Write a sequence header every GOP"
inline constexpr GUID write_sequence_end_code = {0x2050E529, 0x9211, 0x4004, {0x95, 0xE6, 0x3F, 0x6D, 0xED, 0xAD, 0xA3, 0xAB}};  // "Write a sequence end code"
inline constexpr GUID write_sequence_display_ext = {0xD3154625, 0x7C86, 0x4571, {0x85, 0x81, 0x16, 0xDE, 0x36, 0xBD, 0xDA, 0xE8}};  // "Write a sequence display extension"
inline constexpr GUID write_picture_display_ext = {0x1ADA1B70, 0xF561, 0x4370, {0xAF, 0x17, 0x65, 0x3C, 0xDE, 0xDE, 0xFC, 0x8D}};  // "Write a picture display extension"
inline constexpr GUID display_horizontal_size = {0x9A58E4BC, 0x1B3E, 0x4127, {0xA0, 0xDD, 0x87, 0xDB, 0xD7, 0xD2, 0xEE, 0xC6}};  // "Display horizontal size"
inline constexpr GUID display_vertical_size = {0xC77F6C0A, 0xCE41, 0x4717, {0xA5, 0x10, 0x95, 0xCC, 0xC2, 0xF9, 0x57, 0xFD}};  // "Display vertical size"
inline constexpr GUID intra_dc_precision = {0x8F8FECAC, 0x5CC1, 0x4CE7, {0x83, 0x86, 0x4C, 0xCC, 0x54, 0x25, 0x54, 0x85}};  // "Intra DC precision"
inline constexpr GUID chroma_format = {0x1406B33D, 0x21F7, 0x4A86, {0x98, 0xCD, 0xE3, 0x4B, 0x93, 0x11, 0x39, 0x01}};  // "Chroma format"
inline constexpr GUID progressive_sequence = {0xC65C2BF0, 0x9AAC, 0x4A5C, {0xB8, 0x28, 0xAC, 0xB5, 0x97, 0x5C, 0x63, 0x08}};  // "Progressive sequence"
inline constexpr GUID progressive_frame = {0x937DD7FB, 0x8D25, 0x4754, {0x8B, 0x80, 0x5B, 0x14, 0xE1, 0xF3, 0x99, 0xE2}};  // "Progressive frame"
inline constexpr GUID topfirst = {0xDD352ACE, 0x3B61, 0x4F63, {0xBC, 0x6B, 0x90, 0xA7, 0x8E, 0xEF, 0x61, 0x58}};  // "Top field first"
inline constexpr GUID repeatfirst = {0x9B52BBB7, 0xE747, 0x466F, {0xB9, 0x32, 0x4D, 0x9D, 0x56, 0x23, 0x81, 0x4F}};  // "Repeat first field"
inline constexpr GUID motion_quality = {0x02ADCA1F, 0xFE7D, 0x4487, {0xBE, 0xAD, 0x40, 0xA1, 0xB3, 0x4C, 0xBD, 0xFF}};  // "Motion search quality"
inline constexpr GUID motion_range = {0x9EB2E1BD, 0x945C, 0x4B92, {0xA5, 0xA2, 0x89, 0x4C, 0x7F, 0x6D, 0xBB, 0x37}};  // "Motion search range"
inline constexpr GUID halfpel = {0xEB66122F, 0x6933, 0x4FA5, {0x9A, 0x01, 0x59, 0x4B, 0x33, 0x41, 0x19, 0x0E}};  // "Halfpel search"
inline constexpr GUID deinterlacing_mode = {0xD80234D9, 0x804A, 0x450B, {0xA5, 0x90, 0x0A, 0xB9, 0xCD, 0x8C, 0x0B, 0xBB}};  // "Deinterlacing mode"
inline constexpr GUID qscale_type = {0xF2794BD1, 0xED9B, 0x4C15, {0x86, 0xF7, 0x3B, 0x46, 0x61, 0x5B, 0x84, 0x89}};  // "Quantization scale type"
inline constexpr GUID intra_vlc = {0x591DC293, 0xB4B7, 0x45B3, {0xB3, 0x2E, 0xD3, 0x98, 0x0B, 0x2F, 0x44, 0xEC}};  // "Intra VLC"
inline constexpr GUID scan_type = {0xF281DAD4, 0x9CFF, 0x45D4, {0x8A, 0x27, 0x1C, 0xD7, 0x55, 0x30, 0x9F, 0x9A}};  // "Scanning type"
inline constexpr GUID out_sample_size = {0x32DAF502, 0x17D2, 0x4CFD, {0xAB, 0xD9, 0xCF, 0x5C, 0x0F, 0x44, 0x7D, 0x0B}};  // "Out sample size"
inline constexpr GUID pad_skipped = {0x3A79347D, 0xCB9D, 0x43D6, {0xA5, 0x3A, 0xE1, 0x16, 0x18, 0xCB, 0xAC, 0x0C}};  // "Pad skipped frames"
inline constexpr GUID preview = {0xB5DF6FDD, 0xBD91, 0x4723, {0xB3, 0xDE, 0xA6, 0xA3, 0xFF, 0xD3, 0x44, 0x55}};  // "Preview"
inline constexpr GUID closed_caption = {0x093B53C0, 0x62DA, 0x44F5, {0x80, 0x2B, 0x61, 0x5C, 0xF0, 0x7C, 0x84, 0xD4}};  // "ClosedCaption"
inline constexpr GUID two_pass_mode = {0x9078A811, 0x26BC, 0x4BA0, {0x8A, 0xE7, 0x6F, 0xC1, 0xCC, 0xF7, 0xD6, 0xD1}};  // "Two-pass rate control mode"
inline constexpr GUID original_frame_type = {0x7EBA814A, 0x76ED, 0x4880, {0xAF, 0xBE, 0xBA, 0x27, 0x70, 0x47, 0x46, 0xC1}};  // "Original frame type"
inline constexpr GUID stats_file = {0x05E339D3, 0xC15D, 0x4928, {0xA5, 0xB7, 0xE5, 0xD1, 0x65, 0xAC, 0xD7, 0xF1}};  // "2-pass encoding statistics file"
inline constexpr GUID calc_psnr = {0x5CCB6D1B, 0xBFCC, 0x4F88, {0x92, 0xDC, 0xAD, 0xEA, 0xAD, 0xF7, 0x8B, 0x34}};  // "Calculate PSNR"
inline constexpr GUID original_color_space = {0x70078D07, 0x0159, 0x4EC4, {0xB3, 0xF1, 0x48, 0x04, 0x10, 0xC7, 0x5E, 0x7B}};  // "Original color space"
inline constexpr GUID overall_psnr = {0xF0DCB6C2, 0xF08B, 0x4C87, {0x97, 0xBF, 0xE6, 0x2E, 0x09, 0xC6, 0x4C, 0x5D}};  // "Overall PSNR"
inline constexpr GUID real_bitrate = {0x8AC75EE6, 0x7F3A, 0x4D51, {0xBE, 0x5C, 0xBC, 0xC5, 0x10, 0xEC, 0x3E, 0xB5}};  // "Real bitrate"
inline constexpr GUID online_mode = {0x810FE8A3, 0xC7D0, 0x438E, {0x8E, 0xCA, 0xD3, 0xB9, 0xE5, 0x9F, 0x32, 0x3E}};  // "Online mode"
inline constexpr GUID offline_mode = {0x616757DA, 0x667A, 0x4E3E, {0xA8, 0x4E, 0x8A, 0x8C, 0x94, 0x4F, 0xCC, 0xC3}};  // "Offline mode"
inline constexpr GUID constrained_parameters_flag = {0x884724C9, 0x9B6B, 0x4374, {0xA8, 0xF5, 0x19, 0x09, 0x6C, 0x3B, 0x85, 0x18}};  // "constrained parameters flag (MPEG-1 only)"
inline constexpr GUID drop_frame_timecode = {0xB5756AEF, 0xAC44, 0x48BB, {0xAD, 0x44, 0x15, 0xB1, 0xB9, 0x45, 0x0B, 0x37}};  // "Use Drop Frame timecode notation in GOP"
inline constexpr GUID timecode0 = {0xCA347ADF, 0xBE47, 0x4631, {0x80, 0x64, 0xBD, 0x18, 0x6F, 0x5E, 0x1F, 0x19}};  // "timecode of first frame"
inline constexpr GUID ignore_frame_interval = {0x8EDEA756, 0x53FA, 0x4B7D, {0xB0, 0x87, 0x65, 0x63, 0x5F, 0x4A, 0x18, 0x7D}};  // "Ignore frame interval"
inline constexpr GUID vbv_buffer_size = {0x98B4BCEA, 0xB6BD, 0x4835, {0x87, 0x16, 0x97, 0xCF, 0xEE, 0xEC, 0x2C, 0xC4}};  // "VBV buffer size (* 16 kbit)"
inline constexpr GUID mquant_value = {0x7237D1F2, 0x8079, 0x45FC, {0x9A, 0x7C, 0xB8, 0x52, 0x6C, 0x9A, 0xC0, 0x31}};  // "macroblock quantization value"
inline constexpr GUID color_primaries = {0xB89496DD, 0xC3B3, 0x429C, {0xBC, 0xB1, 0xF8, 0x75, 0x3E, 0x5E, 0xC3, 0x33}};  // "source primary chromaticity coordinates"
inline constexpr GUID transfer_characteristics = {0xC790FFB9, 0x4490, 0x4D01, {0x88, 0x5D, 0x38, 0xB4, 0xF7, 0xCB, 0x87, 0x95}};  // "opto-electronic transfer char. (gamma)"
inline constexpr GUID feature_flags = {0x01CCA590, 0x83DC, 0x44F0, {0x83, 0x56, 0x53, 0x9F, 0x7A, 0xE5, 0x17, 0xB1}};  // "different flags e.g. FEATURE_AUTO_GOP_PLACEMENT"
inline constexpr GUID matrix_coefficients = {0x5A2063BF, 0x3807, 0x407B, {0x87, 0xD3, 0x85, 0x01, 0x13, 0xF1, 0x36, 0xF5}};  // "Eg,Eb,Er / Y,Cb,Cr matrix coefficients"
inline constexpr GUID user_iquant = {0xCFD17D2C, 0x1920, 0x494D, {0x8E, 0xD2, 0x97, 0xDA, 0x67, 0x0A, 0xE3, 0xF3}};  // "use non-default quant. matrices"
inline constexpr GUID user_niquant = {0xD49FD03E, 0x4A78, 0x4D5F, {0x99, 0xF5, 0x64, 0x12, 0x51, 0xD7, 0x2C, 0xD2}};  // "use non-default quant. matrices"
inline constexpr GUID embed_svcd_user_blocks = {0x76C03009, 0xE4A2, 0x49B0, {0xAB, 0x95, 0x1C, 0xCB, 0xE0, 0x4A, 0xFB, 0x61}};  // "put blank SVCD scan offset blocks in the video stream"
inline constexpr GUID initial_vbv_fullness = {0x7A80B9E3, 0xBD35, 0x4B05, {0xBD, 0x83, 0x9A, 0xE5, 0x19, 0x32, 0xE7, 0xD7}};  // "initial VBV-fullnes in %"
inline constexpr GUID pad_frame_percentage = {0x528B746B, 0x320F, 0x4F69, {0x9A, 0xAE, 0x41, 0xD5, 0xF1, 0x2C, 0x5E, 0xE6}};  // "Padding limint int %"
}  // namespace m2v_id

// The frame rate of a frame-rate code (25 for codes outside 1..8).
double M2VRateOfCode(int code);
// Profile and level fitted to a picture size, a rate and the progressive flag.
void M2VFitProfileLevel(int* profile, int* level, int width, int height, double rate, bool progressive);
// Frame-rate code from an input's time per frame (100-ns units) and height; *input_rate gets
// the input's rate (0 for a time per frame of 0).
int M2VDetectFrameRate(int64_t avg_time_per_frame, int height, int pulldown, double* input_rate);
// The automatic video format of a frame-rate code and picture size.
int M2VAutoVideoFormat(int code, int width, int height);
// The automatic aspect code from the picture aspect x:y.
int M2VAutoAspect(const M2VEncSettings& s, int width, int height, uint32_t x, uint32_t y);

// What the settings builder needs of its filter: the input's state and the pin work that a
// commit brings.
class M2VEncHost {
 public:
  virtual ~M2VEncHost() = default;
  virtual bool InputConnected() = 0;
  // The frame-rate code detected from the input type (0 when none).
  virtual int DetectedFrameRateCode() = 0;
  // Picture aspect of the input type (1:1 without one).
  virtual void PictureAspect(uint32_t* x, uint32_t* y) = 0;
  // The preview pin is to exist (with its ring size) or not.
  virtual void SetPreview(bool on, int ring_size) = 0;
  virtual void Reconnect(bool input, bool closed_caption, bool output) = 0;
};

class M2VEncConfig : public FilterOwnedConfig<M2VEncSettings> {
 public:
  // `owner` (the filter, may be null) answers QueryInterface and counts references.
  explicit M2VEncConfig(M2VEncHost* host, IUnknown* owner = nullptr);
  ~M2VEncConfig() override;

  HRESULT CheckStoredVersion() override { return StoredVersion() == kM2VStoredVersion ? S_OK : E_FAIL; }
  // The settings builder (the change hook).
  HRESULT OnParamsChanged(LONG count, const GUID* ids, DWORD reason) override;
  // "Set default values" runs instead of being stored; a value without text is refused.
  HRESULT SetValue(const GUID* id, VARIANT* value) override;

  // "Set default values" with video type t and video format f: on a scratch block, or (at
  // construction) on the live block, whose record then holds the library's defaults.
  void SetDefaultValues(int type, int format, bool on_live = false);
  // Sets a parameter's pending value.
  HRESULT Pend(const GUID& id, double value);
  HRESULT PendText(const GUID& id, const std::string& text);
  // The builder's last message (the error text of a refused commit).
  const std::string& LastError() const { return last_error_; }

  // The bulk operations, value access and persistence run one at a time (a commit from a
  // page's thread meets the graph thread's commits here).
  HRESULT ApplyPending(DWORD reason) override;
  HRESULT DiscardPending() override;
  HRESULT ResetToDefaults() override;
  HRESULT GetValue(const GUID* id, VARIANT* value) override;
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clear_dirty) override;
  HRESULT SaveToRegistry(HKEY root, LPCWSTR key, BOOL readable) override;
  HRESULT LoadFromRegistry(HKEY root, LPCWSTR key, BOOL readable) override;

  // The live block, which the parameters are bound to (read it on a committing thread only).
  M2VEncSettings& Live() { return block_; }
  // The installed settings as the streaming thread reads them: a copy that the builder
  // replaces under the lock when it installs a block.
  M2VEncSettings Snapshot();
  // Changes the live block and the installed copy (input geometry from the graph thread).
  template <class F>
  void EditLive(F f) {
    std::lock_guard<std::recursive_mutex> c(config_lock_);
    std::lock_guard<std::mutex> g(live_lock_);
    f(block_);
    f(installed_);
  }
  // Changes status fields only (read-only parameters, which nothing else writes): from the
  // streaming thread, without waiting for a commit.
  template <class F>
  void EditStatus(F f) {
    std::lock_guard<std::mutex> g(live_lock_);
    f(block_);
    f(installed_);
  }

 private:
  // The printer of the library's messages during a check: into this object's buffer.
  static void* Lookup(const char* name);
  static void ErrPrintf(const char* format, ...);
  static void NoPrintf(const char*, ...) {}

  M2VEncHost* host_;
  M2VEncSettings LiveCopy();

  M2VEncSettings block_{};
  M2VEncSettings installed_{};
  std::recursive_mutex config_lock_;
  std::mutex live_lock_;
  std::string last_error_;
  // What the last installed block held: a commit writes its field before the builder runs,
  // so "changed" is judged against the last installation.
  int32_t installed_chroma_ = 1;
  uint32_t installed_out_size_ = 0;
  char message_[1024] = {};
};
