// The plain form of the row stage: the reference the SSE2 form is checked against.
#include "input_rows_plain_impl.h"

namespace zandu::mpgv_input {

namespace {
ZANDU_INPUT_ROW_FORM(plain_form, plain);
constexpr input_row_kit kPlain = row_kit_of<plain_form>::kit();
}  // namespace

const input_row_kit& plain_input_rows() { return kPlain; }

}  // namespace zandu::mpgv_input
