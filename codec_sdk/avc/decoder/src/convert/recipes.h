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

// The same for a 4:2:2 source (one chroma row a luma row, `height` of them): each chroma row
// is its luma row's own. Codes 1, 4 and 5 make the frame's rows; codes 2, 3 and 6 take the luma
// rows of the 4:2:0 maps, every row of the height made from rows inside the picture.
cvt_row_recipe cvt422_recipe(int code, int32_t field_select, int32_t height, int32_t d);

// A row of one plane of a YV12 destination: `kind` 1 copies rows[0], 2 averages rows[0..1], 4
// interpolates rows[0..3].
struct cvt_plane_recipe {
  int kind;
  int32_t rows[4];
};
// Row `r` of a plane of `rows` rows.
cvt_plane_recipe cvt_plane_recipe_of(int code, int32_t field_select, int32_t rows, int32_t r);

// Chroma row `j` of a YV12 destination of a 4:2:2 source of `height` rows ((height + 1) >> 1 chroma
// rows) as the average of two source chroma rows (upper, lower): code 0 rows 2j and 2j + 1;
// codes 1 to 6 two rows of one field, 4q and 4q + 2 for row 2q, 4q + 1 and 4q + 3 for row
// 2q + 1, a row past its field's last being that last.
cvt_plane_recipe cvt422_yv12_chroma_of(int code, int32_t height, int32_t j);

}  // namespace zandu::avcdec
