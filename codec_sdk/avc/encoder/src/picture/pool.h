// The worker pool and the wavefront over macroblock rows.
//
// The pool runs the items of one job at a time on its threads and on the thread that hands
// the job in (so a pool of 0 threads codes everything on the caller). Items are taken in
// index order. A worker checks for work under the pool's lock before it sleeps and every
// hand-in releases the semaphore once per worker it needs (one fewer than its items, at most
// all: the caller takes items too), so no wake-up is lost.
#pragma once

#include <cstdint>

namespace avcenc {

struct avcenc_pool;
using avcenc_pool_job = void (*)(void* arg, int32_t item);

// A pool of `threads` workers (0..64). Null when a thread, lock or event cannot be made.
avcenc_pool* avcenc_pool_create(int32_t threads);
void avcenc_pool_destroy(avcenc_pool* pool);
int32_t avcenc_pool_threads(const avcenc_pool* pool);
// Runs job(arg, i) for every i in [0, count) and returns when all have finished. A null pool
// runs them in order on the caller.
void avcenc_pool_run(avcenc_pool* pool, int32_t count, avcenc_pool_job job, void* arg);

// Every macroblock of a `width` x `height` picture through mb(arg, index): macroblock x of a
// row starts once the row above has finished x + 1 (its upper-right neighbour), so every
// macroblock sees the same finished neighbours whatever the pool size. Rows are not bound to
// threads: a row that must wait is parked and continued later by whichever thread is free, so
// waiting rows hold no thread. At most one thread per two columns runs (more would only wait).
// With `rows`, finished rows are handed on while the wavefront continues: rows(rows_arg,
// first, end) for rows [first, end), every row once, in order, one call at a time, each after
// every macroblock of its rows has finished (on whichever thread finished the last of them).
// With `after`, a second stage takes the rows the first has handed on: after(rows_arg, first,
// end), every row once, in order, one call at a time, each once `rows` has returned for them,
// and beside the first stage's later calls (a thread that finds the stage busy leaves its rows
// to the one in it). Every call has returned when the wavefront returns. `threads` (the caller's included) caps
// the threads of this wavefront below the most it can use (0: the most); every count codes the
// same macroblocks in the same order of neighbours, so only the speed differs.
using avcenc_rows_job = void (*)(void* arg, int32_t first_row, int32_t end_row);
void avcenc_wavefront(avcenc_pool* pool, int32_t width, int32_t height, avcenc_pool_job mb, void* arg,
                      avcenc_rows_job rows = nullptr, void* rows_arg = nullptr, int32_t threads = 0,
                      avcenc_rows_job after = nullptr);
// The most threads (the caller's included, at least 1) a wavefront over `width` x `height`
// can use on `pool`: one per two columns, one per row, one per pool thread and the caller.
int32_t avcenc_wavefront_threads(const avcenc_pool* pool, int32_t width, int32_t height);

}  // namespace avcenc
