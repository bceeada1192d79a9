// Motion-search workers: the search of a picture's bands, or of its rows shared by several
// workers, each worker on one of the encoder's threads (venc_pool; worker 0 on the caller).
#pragma once

#include <cstdint>

struct venc_encoder;
struct me_worker;

// The pool's job of a picture's search: worker `thread` of the encoder's motion search.
void me_pool_job(void* encoder, int32_t thread);

// Searches one band (the worker's record) and stores its results there.
void motion_estimation_band(me_worker* w);
// Takes rows of the picture's shared row record (the worker's `rows`) until none is left,
// and stores the results of the rows it searched in its record.
void motion_estimation_rows(me_worker* w);
