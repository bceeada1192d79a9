// Random reader descriptions through the derivation of settings from a file, with the real
// siblings beside the program bound. Input: a flags byte, then the bytes of the description's
// fields that the derivation reads (the rest stays as the reader's Init leaves it).
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "defaults.h"
#include "fuzz_lookup.h"
#include "settings_from_file.h"
#include "sibling_binding.h"

namespace {

// The ranges of the description the derivation reads.
struct span {
  size_t from, to;
};
const span kSpans[] = {
    {offsetof(mpegInInfo, system_stream_type), offsetof(mpegInInfo, reserved_80)},
    {offsetof(mpegInInfo, has_audio), offsetof(mpegInInfo, reserved_168)},
    {offsetof(mpegInInfo, first_repeat_first_field), offsetof(mpegInInfo, frame_descriptor)},
    {offsetof(mpegInInfo, first_top_field_first), offsetof(mpegInInfo, sequential_only)},
    {offsetof(mpegInInfo, max_reference_distance), offsetof(mpegInInfo, reserved_624)},
    {offsetof(mpegInInfo, channels), offsetof(mpegInInfo, reserved_3344)},
    {offsetof(mpegInInfo, lpcm_id_mask), offsetof(mpegInInfo, ac3_byte_swapped)},
    {offsetof(mpegInInfo, sequence_header_length), offsetof(mpegInInfo, reserved_19918)},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sibling_libraries libs = [] {
    sibling_libraries l{};
    bind_sibling_libraries(&l, sibling_own_folder().c_str());
    return l;
  }();
  if (size == 0 || !libs.reader_info_init()) return 0;
  auto info = std::make_unique<mpegInInfo>();
  libs.reader_info_init()(info.get());
  auto* bytes = reinterpret_cast<uint8_t*>(info.get());
  size_t at = 1;
  for (const span& s : kSpans) {
    const size_t n = std::min(s.to - s.from, size - at);
    std::memcpy(bytes + s.from, data + at, n);
    at += n;
  }
  static const uint32_t kFlags[4] = {MPGDLG_PAGE_VIDEO | MPGDLG_PAGE_AUDIO | MPGDLG_PAGE_MUX,
                                     MPGDLG_PAGE_VIDEO | MPGDLG_PAGE_AUDIO | MPGDLG_PAGE_MUX | MPGDLG_FRAME_SIZE,
                                     MPGDLG_PAGE_AUDIO | MPGDLG_SAMPLE_RATE, MPGDLG_PAGE_VIDEO | MPGDLG_SD_ONLY};
  mpeg_dialog_params record{};
  record.flags = kFlags[data[0] & 3];
  mpeg_all_settings block;
  std::memset(&block, 0, sizeof(block));
  InitSettingsForType(libs, &record, &block, 4, 1);
  const mpeg_all_settings before = block;
  const int r = settings_from_mpeg_info(fuzz_lookup, libs, &record, &block, info.get(), "/fuzz/source.mpg", data[0] & 4);
  if (r < 0 || r > 2) __builtin_trap();
  if (r != 0 && std::memcmp(&before, &block, sizeof(block)) != 0) __builtin_trap();
  return 0;
}
