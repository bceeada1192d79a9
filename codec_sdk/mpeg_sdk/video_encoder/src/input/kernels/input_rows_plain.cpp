// The plain form of the row stage: the reference the SSE2 form is checked against.
#include "input_rows_plain_impl.h"

namespace zandu::mpgv_input {

namespace {
using F = input_format;
#define IK_FORMATS(X) X(F::bgr4), X(F::r32c), X(F::bgr3), X(F::r24c), X(F::vuya), X(F::yuy2), X(F::yuy2raw), \
                      X(F::uyvy), X(F::uyvyraw)
#define IK_PAIR(f) plain::pair_rows<f>
#define IK_SINGLE(f) plain::single_row<f>
const input_row_kit kPlain = {{IK_FORMATS(IK_PAIR)}, {IK_FORMATS(IK_SINGLE)}};
#undef IK_PAIR
#undef IK_SINGLE
#undef IK_FORMATS
}  // namespace

const input_row_kit& plain_input_rows() { return kPlain; }

}  // namespace zandu::mpgv_input
