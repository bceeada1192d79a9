// Worked-value cases of the row converters, run from the scaler's table of cases.
#pragma once

namespace scaler_cases {
void rgb_to_yuv_values();
void yuv_to_rgb_values();
void term_table_values();
void repack_and_blend_values();
}  // namespace scaler_cases
