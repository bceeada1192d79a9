// Done's finishing.
#pragma once

#include <cstdint>

struct venc_encoder;

// Closes the output writer, reports and releases the working memory.
// 0, or 2 when the end of the stream could not be handed to the output.
int32_t venc_finish(venc_encoder* e);
