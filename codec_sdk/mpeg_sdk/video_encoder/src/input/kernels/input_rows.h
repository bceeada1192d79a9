// Row stage of the input kernels: the routines the structure walk (input_members.cpp) calls
// for one pass. A form (plain, SSE2) is an `input_row_kit`: per source format one routine for
// two source rows into two luma rows and one 4:2:0 chroma row (the first row as the member
// table names it, for the RGB formats' rounding), and one for a source row into a luma row and
// a 4:2:2 chroma row. All forms write the same bytes.
#pragma once

#include <cstdint>

#include "input_kernels.h"

namespace zandu::mpgv_input {

using pair_rows_fn = void (*)(const uint8_t* first, const uint8_t* second, uint8_t* y0, uint8_t* y1, uint8_t* cb,
                              uint8_t* cr, int32_t pairs);
using single_row_fn = void (*)(const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t pairs);

struct input_row_kit {
  pair_rows_fn pair[input_format_count];
  single_row_fn single[input_format_count];
};

const input_row_kit& plain_input_rows();
const input_row_kit& sse2_input_rows();

}  // namespace zandu::mpgv_input
