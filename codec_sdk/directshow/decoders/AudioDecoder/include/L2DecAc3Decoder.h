// The Layer II decoder filter's own AC-3 (ATSC A/52) decoder: header check, CRC, frame
// decoding into interleaved PCM with downmix, dual mono, karaoke, dynamic range and the
// output conversion. Computes in doubles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Configuration of the decoder (112 bytes as the filter fills it; 32-bit words unless noted).
struct L2DecAc3Config {
  int32_t output_bits = 16;      // 8, 16, 17..24 or 32
  int32_t output_channels = 6;   // interleaved channels written per sample time
  int32_t lfe_output = 1;        // 1: the LFE channel is output
  int32_t output_mode = 7;       // acmod style: 1 = 1/0, 2 = 2/0, 3 = 3/0, 4 = 2/1, 5 = 3/1, 6 = 2/2, 7 = 3/2
  double pcm_scale = 1.0;        // output gain
  int32_t stereo_mode = 0;       // 0 automatic (by dsurmod), 1 Lt/Rt, 2 Lo/Ro
  int32_t dual_mono_mode = 0;    // 0 stereo, 1 left to both, 2 right to both, 3 mix of both
  int32_t routing[6] = {0, 2, 1, 4, 5, 3};  // output slot of L, C, R, Ls, Rs, LFE; -1 drops
  int32_t reserved[6] = {1, 1, 1, 1, 1, 1};
  int32_t karaoke_mode = 3;      // 0 no vocal, 1 left vocal (V1), 2 right vocal (V2), 3 both
  int32_t panning_mode = 0;      // 0 centre, 1 left, 2 right
  int32_t compression_mode = 2;  // 0 custom analog, 1 custom digital, 2 line, 3 RF
  double dcr_high = 1.0;         // scale of gain words above 0
  double dcr_low = 1.0;          // scale of gain words of 0 or below
};
static_assert(sizeof(L2DecAc3Config) == 112, "L2DecAc3Config holds 112 bytes");

// What the last valid header said.
struct L2DecAc3HeaderInfo {
  int32_t sample_rate = 0;  // 48000, 44100 or 32000
  int32_t bit_rate = 0;     // nominal, kbit/s
  int32_t bsid = 0;
  int32_t acmod = 0;
  int32_t lfeon = 0;
  int32_t dsurmod = 0;
  int32_t frame_words = 0;  // frame length in 16-bit words
};

// Results of Command(1) and of a frame's header check.
enum L2DecAc3HeaderError {
  L2DEC_AC3_OK = 0,
  L2DEC_AC3_BAD_SYNC = 1,
  L2DEC_AC3_BAD_FSCOD = 2,
  L2DEC_AC3_BAD_FRMSIZECOD = 3,
  L2DEC_AC3_BAD_BSID = 4,
  L2DEC_AC3_SHORT_FRAME = 5,   // fewer bytes than the header's frame length
  L2DEC_AC3_SHORT_OUTPUT = 6   // the output area is too small for the frame
};

// The decoded channels of one audio block, as the channel step sees them: index 0..4 the
// full-bandwidth channels in coded order, 5 the LFE channel.
struct L2DecAc3Block {
  double ch[6][256];
};

// The channel step's view of the stream.
struct L2DecAc3StreamLayout {
  int acmod = 7;
  int lfeon = 1;
  int bsmod = 0;
  int dsurmod = 0;
  double clev = 0.7071067811865476;  // centre mix level
  double slev = 0.7071067811865476;  // surround mix level
};

// Mixes one decoded block into the six output slots L, C, R, Ls, Rs, LFE of the configured
// output mode: downmix (Lo/Ro, Lt/Rt, or by dsurmod), dual mono and karaoke, with the
// README's overload scaling. Exposed for the tests.
void L2DecAc3ChannelStep(const L2DecAc3Block& in, const L2DecAc3StreamLayout& layout, const L2DecAc3Config& cfg,
                         double out[6][256]);
// The mixing matrix the step uses: out[slot] = sum over coded channel c of m[slot][c] x in[c].
// `unscaled_peak` receives the largest sum of magnitudes of an output row before the overload
// scaling (above 1: the downmix could overload).
void L2DecAc3MixMatrix(const L2DecAc3StreamLayout& layout, const L2DecAc3Config& cfg, double m[6][6],
                       double* unscaled_peak = nullptr);

// One sample in -1..1 (clipped to -1.0 .. 0.999999999 first) in the output form of `bits`
// (8, 16, 17..24, 32), little-endian; returns the bytes written (1 to 4).
int L2DecAc3ConvertSample(double x, int bits, uint8_t* out);

class L2DecAc3Decoder {
 public:
  L2DecAc3Decoder();
  ~L2DecAc3Decoder();
  L2DecAc3Decoder(const L2DecAc3Decoder&) = delete;
  L2DecAc3Decoder& operator=(const L2DecAc3Decoder&) = delete;

  // 0 reset; 1 header check of `count` (>= 10) words in stream order; 2 CRC over the words
  // (0 means correct); 3 decode the next block of the current frame (error flag in the high
  // half of `code`). Negative for a bad call.
  int Command(uint32_t code, const uint16_t* words, size_t count);
  L2DecAc3HeaderInfo HeaderInfo() const;
  void Configure(const L2DecAc3Config& config);
  void GetConfig(L2DecAc3Config& config) const;
  void Reset();
  // Decodes `count` consecutive frames of `frame` (A/52 byte order; swapped in place) into
  // `output`: 1536 sample times of the configured channels per frame, interleaved, in the
  // configured width. Returns the bytes written, or minus an L2DecAc3HeaderError.
  long DecodeFrame(uint8_t* frame, size_t frame_bytes, uint8_t* output, size_t output_bytes, int count = 1);

  // Bytes one decoded frame takes in the current configuration.
  size_t FrameOutputBytes() const;
  // Number of blocks of the last frame decoded by concealment (0 when it was clean).
  int ConcealedBlocks() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};
