// Motion-search worker threads: each further band of a picture runs on a thread of its own,
// started on the first picture that needs it and kept for the encoder's life; a go and a
// done semaphore hand each band over and back.
#pragma once

#include <cstdint>

struct venc_encoder;
struct me_worker;

// Starts the worker's thread unless it runs already; false when it could not be started
// (the caller then searches that band itself).
bool me_worker_start(me_worker* w);
// Hands the worker its band.
void me_worker_go(me_worker* w);
// Waits until the worker has finished its band.
void me_worker_wait(me_worker* w);
// Thread procedure: one band per go until the run flag is cleared.
uint32_t motion_estimation_worker(void* worker);
// Ends every worker thread of the encoder.
void me_workers_stop(venc_encoder* e);

// Searches one band (the worker's record) and stores its results there.
void motion_estimation_band(me_worker* w);
// Takes rows of the picture's shared row record (the worker's `rows`) until none is left,
// and stores the results of the rows it searched in its record.
void motion_estimation_rows(me_worker* w);
