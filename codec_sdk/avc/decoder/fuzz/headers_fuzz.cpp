// Fuzz target over NAL assembly and the header parsers: any bytes are cut into units in
// pieces of a size the input chooses, and every unit goes through the parser of its type
// with the parameter sets it names. Nothing may read outside a unit or crash; damage is
// reported through the parsers' results.
#include <cstddef>
#include <cstdint>

#include "nal.h"
#include "params.h"
#include "sei.h"
#include "slice_header.h"

using namespace zandu::avcdec;

namespace {

void decode_unit(avcdec_param_sets& sets, avcdec_sei_state& sei, const uint8_t* u, size_t n) {
  if (n < 1) return;
  const avcdec_nal_header h = avcdec_nal_assembler::header(u[0]);
  avcdec_bitreader br(u + 1, n - 1);
  switch (h.nal_unit_type) {
    case 7: avcdec_parse_sps(sets, br); break;
    case 8: avcdec_parse_pps(sets, br); break;
    case 6: {
      const avcdec_sps* active = sets.last_sps >= 0 ? &sets.sps[sets.last_sps] : nullptr;
      for (int i = 0; i < 64 && br.bits_left() > 16; ++i) {
        sei.caption_count = 0;
        if (!avcdec_parse_sei_message(sei, br, sets, active)) break;
      }
      break;
    }
    case 1: case 5: {
      avcdec_slice_header sh;
      if (!avcdec_parse_slice_header_1(&sh, br, h.nal_unit_type, h.nal_ref_idc)) break;
      const avcdec_pps& pps = sets.pps[sh.pic_parameter_set_id];
      if (!pps.valid || !sets.sps[pps.seq_parameter_set_id].valid) break;
      avcdec_parse_slice_header_2(&sh, br, sets.sps[pps.seq_parameter_set_id], pps);
      break;
    }
    default: break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = 1 + data[0] % 64;
  avcdec_nal_assembler nal(1 << 16);
  static avcdec_param_sets sets;  // large: kept between inputs, as a stream's would be
  sets = {};
  avcdec_sei_state sei;
  size_t at = 1;
  while (at < size) {
    const size_t n = size - at < piece ? size - at : piece;
    size_t off = 0;
    while (off < n) {
      size_t taken = 0;
      const bool done = nal.feed(data + at + off, n - off, &taken);
      off += taken;
      if (!done) break;
      decode_unit(sets, sei, nal.unit(), nal.unit_size());
      nal.unit_done();
    }
    at += n;
  }
  if (nal.flush()) decode_unit(sets, sei, nal.unit(), nal.unit_size());
  return 0;
}
