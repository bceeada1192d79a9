// Init's set-up of the working memory.
#pragma once

#include <cstdint>

struct venc_encoder;
struct venc_bitwriter;

// Set-up of the working memory (Init, after the writer is bound and the queue exists).
int32_t venc_init_encoder(venc_encoder* e, venc_bitwriter* writer);
