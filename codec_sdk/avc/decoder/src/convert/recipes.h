// Which source rows make one destination row, by structure code: the row maps of the drivers,
// apart from the pixels so that they can be tested row by row.
#pragma once

#include <cstdint>

namespace zandu::avcdec {

// A packed destination row: `kind` 1 converts luma row luma[0] with chroma row chroma[0]; 2
// averages luma[0..1] and chroma[0..1]; 4 interpolates luma[0..3] and chroma[0..3] (top to
// bottom); 6 takes luma[0] and filters chroma[0..5] with `taps`. Chroma rows name rows of both
// chroma planes.
struct cvt_row_recipe {
  int kind;
  int32_t luma[4];
  int32_t chroma[6];
  const uint16_t* taps;
};
// Destination row `d` of a picture of `height` rows (4:2:0: (height + 1) / 2 chroma rows).
// Every row of the height is made, from rows inside the picture.
cvt_row_recipe cvt_recipe(int code, int32_t field_select, int32_t height, int32_t d);

// A row of one plane of a YV12 destination: `kind` 1 copies rows[0], 2 averages rows[0..1], 4
// interpolates rows[0..3].
struct cvt_plane_recipe {
  int kind;
  int32_t rows[4];
};
// Row `r` of a plane of `rows` rows.
cvt_plane_recipe cvt_plane_recipe_of(int code, int32_t field_select, int32_t rows, int32_t r);

}  // namespace zandu::avcdec
