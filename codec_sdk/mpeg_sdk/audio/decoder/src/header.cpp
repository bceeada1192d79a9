// MPEG audio frame header parsing.
#include "header.h"

#include "mpga_header_tables.h"
#include "tables.h"

namespace mpgadec {

namespace {

// Turns a 32-bit header word into the header record and the frame layout. Both parse functions
// check the split fields first and call take only for an accepted word, so a refusal leaves the
// record and layout untouched. Later headers are compared with the record itself, so a first
// header must have been accepted before parse_next_header can work.
struct Fields {
  int32_t id, layer_code, protection, bitrate_index, sampling_frequency, padding, private_bit, mode,
      mode_extension, copyright, original, emphasis;
};

// Unpacks the low 20 bits without judging them; the callers test the 12 sync bits above.
Fields split(uint32_t w) {
  Fields f;
  f.id = (w >> 19) & 1;
  f.layer_code = (w >> 17) & 3;
  f.protection = (w >> 16) & 1;
  f.bitrate_index = (w >> 12) & 15;
  f.sampling_frequency = (w >> 10) & 3;
  f.padding = (w >> 9) & 1;
  f.private_bit = (w >> 8) & 1;
  f.mode = (w >> 6) & 3;
  f.mode_extension = (w >> 4) & 3;
  f.copyright = (w >> 3) & 1;
  f.original = (w >> 2) & 1;
  f.emphasis = w & 3;
  return f;
}

// Takes the per-frame fields and derives rate, bitrate, channels, frame size and layout.
void take(uint32_t w, const Fields& f, mpegin_audio_header& h, FrameLayout& layout) {
  h.header_word = static_cast<int32_t>(w);
  h.id = f.id;
  h.layer_code = f.layer_code;
  h.protection_bit = f.protection;
  h.bitrate_index = f.bitrate_index;
  h.sampling_frequency = f.sampling_frequency;
  h.padding_bit = f.padding;
  h.private_bit = f.private_bit;
  h.mode = f.mode;
  h.mode_extension = f.mode_extension;
  h.copyright = f.copyright;
  h.original = f.original;
  h.emphasis = f.emphasis;
  h.sample_rate = int32_t(mpga_header::mpeg1_sample_rate(f.sampling_frequency));
  // Codes 3, 2 and 1 mean layers I, II and III. Code 0 would index past the bitrate rows below, so
  // it must be refused earlier.
  h.layer = 4 - f.layer_code;
  h.kbps = int32_t(mpga_header::kMpeg1Kbps[h.layer - 1][f.bitrate_index]);
  h.channels = f.mode == 3 ? 1 : 2;
  if (h.layer == 1) {
    h.samples_per_frame = 384;
    h.frame_length = 4 * (12000 * h.kbps / h.sample_rate + f.padding);
    layout.sblimit = 32;
  } else {
    h.samples_per_frame = 1152;
    // 128 kbps at 44100 Hz gives 417 bytes, or 418 with padding.
    h.frame_length = 144000 * h.kbps / h.sample_rate + f.padding;
    if (h.layer == 2) {
      // The table is chosen by the bitrate per channel, so channels must be set by now.
      layout.alloc_table = choose_alloc_table(h.kbps / h.channels, h.sample_rate);
      layout.sblimit = alloc_table(layout.alloc_table).sblimit;
    } else {
      layout.sblimit = 32;
    }
  }
  // Joint stereo codes subbands from the bound 4, 8, 12 or 16 on once for both channels.
  layout.jsbound = layout.sblimit;
  if (f.mode == 1) {
    const int32_t bound = 4 * (f.mode_extension + 1);
    // The bound never exceeds the coded subbands: extension 3 asks for 16, but a sblimit of 8
    // keeps it at 8.
    if (bound < layout.jsbound) layout.jsbound = bound;
  }
}

bool coded_bitrate(const Fields& f) { return f.bitrate_index != 0 && f.bitrate_index != 15; }

}  // namespace

bool parse_first_header(uint32_t word, mpegin_audio_header& h, FrameLayout& layout) {
  if (word == 0 || !is_sync(word)) return false;
  const Fields f = split(word);
  if (f.id == 0 || f.layer_code == 0 || f.sampling_frequency == 3 || !coded_bitrate(f)) return false;
  take(word, f, h, layout);
  return true;
}

// Bitrate, padding and mode may change from frame to frame, so channels and frame_length can
// differ after each call.
bool parse_next_header(uint32_t word, mpegin_audio_header& h, FrameLayout& layout) {
  if (word == 0 || !is_sync(word)) return false;
  const Fields f = split(word);
  if (f.id != h.id || f.layer_code != h.layer_code || f.sampling_frequency != h.sampling_frequency ||
      !coded_bitrate(f))
    return false;
  take(word, f, h, layout);
  return true;
}

}  // namespace mpgadec
