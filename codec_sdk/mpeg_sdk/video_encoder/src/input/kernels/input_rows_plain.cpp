// The plain form of the row stage: the reference the SSE2 form is checked against.
#include "input_rows_plain_impl.h"

namespace zandu::mpgv_input {

namespace {
struct plain_form {
  template <input_format F>
  static constexpr auto rgb_pair = plain::rgb_pair<F>;
  template <input_format F>
  static constexpr auto rgb_single = plain::rgb_single<F>;
  template <input_format F>
  static constexpr auto yuv_pair = plain::yuv_pair<F>;
  template <input_format F>
  static constexpr auto yuv_single = plain::yuv_single<F>;
  static constexpr auto vuya_pair = plain::vuya_pair;
  static constexpr auto vuya_single = plain::vuya_single;
};
constexpr input_row_kit kPlain = row_kit_of<plain_form>::kit();
}  // namespace

const input_row_kit& plain_input_rows() { return kPlain; }

}  // namespace zandu::mpgv_input
