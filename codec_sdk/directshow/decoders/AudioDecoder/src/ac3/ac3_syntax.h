// Parsed A/52 syntax: bit stream information and the audio block records, and the parsers
// that fill them (syncinfo/bsi, then one block at a time into coefficients).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ac3_bits.h"

namespace l2dec_ac3 {

struct Bsi {
  int fscod = 0, frmsizecod = 0, bsid = 0, bsmod = 0, acmod = 0;
  int cmixlev = 0, surmixlev = 0, dsurmod = 0, lfeon = 0, dialnorm = 0;
  int compre = 0, compr = 0, dialnorm2 = 0, compr2e = 0, compr2 = 0;
  // The alternative syntax (bsid 6): extended downmix levels.
  int xbsi1e = 0, dmixmod = 0, ltrtcmixlev = 0, ltrtsurmixlev = 0, lorocmixlev = 0, lorosurmixlev = 0;
  int xbsi2e = 0, dsurexmod = 0, dheadphonmod = 0, adconvtyp = 0;
  int nfchans = 0;
  int frame_words = 0;
};

// Header check of the first ten words (syncinfo and the start of bsi): an L2DecAc3HeaderError.
int check_header(const uint16_t* words, Bsi* bsi);
// Parses syncinfo and bsi; false when the reader ran past the frame.
bool parse_bsi(BitReader& br, Bsi& bsi);

struct Delta {
  int mode = 2;  // 0 reuse, 1 new, 2 none
  int nseg = 0;
  int offst[8] = {}, len[8] = {}, ba[8] = {};
};

// What one channel's bit allocation needs, kept from block to block within a frame.
struct ChannelAlloc {
  bool have_exps = false;
  int start = 0, end = 0;  // mantissa bins [start, end)
  uint8_t exps[256] = {};
  uint8_t bap[256] = {};
  int fsnroffst = 0, fgaincod = 0;
  Delta delta;
  // bap holds the allocation of these exponents under the inputs in bap_key (the parser's
  // record of them); new exponents clear bap_valid.
  bool bap_valid = false;
  int bap_key[40] = {};
};

// Per-frame decoding state carried between the six blocks (and, for the dither and the
// dynamic range words, read by the later stages).
struct BlockState {
  int blksw[5] = {}, dithflag[5] = {};
  int dynrng = 0, dynrng2 = 0;  // 8-bit words of the current block
  bool dynrng_seen = false, dynrng2_seen = false;
  bool cpl_known = false, cplinu = false;
  int chincpl[5] = {}, phsflginu = 0, cplbegf = 0, cplendf = 0;
  int ncplbnd = 0, cplbnd_end[18] = {};  // end bin of each coupling band
  double cplco[5][18] = {};
  int phsflg[18] = {};
  int rematflg[4] = {};
  bool ba_known = false;
  int sdcycod = 0, fdcycod = 0, sgaincod = 0, dbpbcod = 0, floorcod = 0;
  bool snr_known = false;
  int csnroffst = 0;
  int cplfleak = 0, cplsleak = 0;
  ChannelAlloc ch[7];  // 0..4 full bandwidth, 5 LFE, 6 coupling
  uint32_t dither = 1;
};

// The most bits a block's mantissas take: five channels and the coupling channel of 253 bins
// and the LFE channel's 7, 16 bits each at most. A reader whose words stay readable that far
// past the frame (kMantissaSlackWords more) has them read without bounds checks.
constexpr size_t kMaxMantissaBits = (5 * 253 + 253 + 7) * 16;
constexpr size_t kMantissaSlackWords = kMaxMantissaBits / 16 + 2;

// Parses one audio block and leaves its transform coefficients in coef[0..4] (full bandwidth,
// coded order) and coef[5] (LFE), rematrixing and coupling done, before the dynamic range
// gain. `first` marks block 0 of a frame. False when the block is damaged.
bool parse_block(BitReader& br, const Bsi& bsi, BlockState& st, bool first, double coef[6][256]);

}  // namespace l2dec_ac3
