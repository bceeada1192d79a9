// The frame entry of PutFrame, PutFrameV and Put, and the resume step of Init.
#pragma once

#include <cstdint>

#include "mpegvout.h"

struct venc_encoder;

// Frame entry of PutFrame, PutFrameV and Put.
int32_t venc_put_frame(venc_encoder* e, uint8_t* pixels, int32_t stride, int32_t width, int32_t height,
                       uint32_t fourcc, uint32_t flags, void** option_list);
// Resume step of Init: the record's picture becomes the reference already coded and the
// picture loop and planning continue its GOP. 0, or 2 after a message (a bad record, or no
// free source buffer).
int32_t venc_resume(venc_encoder* e, const mpeg_v_resume_record* r);
