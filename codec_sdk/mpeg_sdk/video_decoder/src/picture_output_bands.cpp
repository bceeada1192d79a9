// The band converter: driver slots, the tier fallback, the band plan and the worker pool.
#include <algorithm>
#include <cstddef>
#include <new>

#include "cpu_features.h"
#include "picture_output.h"
#include "win32/sync.h"
#include "win32/system.h"

namespace zandu::mpgvdec {

// One pool thread with its go (auto reset, not signalled), done (auto reset, signalled) and
// quit (auto reset, not signalled) events and its own copy of its band.
struct band_worker {
  HANDLE thread = nullptr;
  HANDLE go_event = nullptr;
  HANDLE done_event = nullptr;
  HANDLE quit_event = nullptr;
  DWORD thread_id = 0;
  row_driver_fn driver = nullptr;
  band_job job = {};
};

namespace {

DWORD band_worker_main(void* argument) {
  band_worker* w = static_cast<band_worker*>(argument);
  const HANDLE events[2] = {w->go_event, w->quit_event};
  for (;;) {
    const DWORD r = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (r == WAIT_OBJECT_0) {
      try {
        w->driver(&w->job);
      } catch (...) {
        // A failed band still reports done, so the calling thread never waits for ever.
      }
      SetEvent(w->done_event);
    } else if (r == WAIT_OBJECT_0 + 1) {
      return 0;
    }
  }
}

void band_worker_stop(band_worker* w) {
  if (w->thread) {
    SetEvent(w->quit_event);
    WaitForSingleObject(w->thread, INFINITE);
    CloseHandle(w->thread);
  }
  for (HANDLE h : {w->quit_event, w->go_event, w->done_event})
    if (h) CloseHandle(h);
}

bool band_worker_create(band_worker* w) {
  w->go_event = CreateEvent(FALSE, FALSE);
  w->done_event = CreateEvent(FALSE, TRUE);
  w->quit_event = CreateEvent(FALSE, FALSE);
  if (!w->go_event || !w->done_event || !w->quit_event) return false;
  w->thread = CreateThread(band_worker_main, w, &w->thread_id);
  return w->thread != nullptr;
}

void band_worker_start(band_worker* w, const band_job& job, row_driver_fn driver) {
  ResetEvent(w->done_event);
  w->job = job;
  w->driver = driver;
  SetEvent(w->go_event);
}

void free_pool(frame_converter* c) {
  for (int32_t i = 0; i < c->worker_count; ++i) {
    band_worker_stop(c->workers[i]);
    delete c->workers[i];
  }
  delete[] c->workers;
  delete[] c->done_events;
  c->workers = nullptr;
  c->done_events = nullptr;
  c->worker_count = 0;
  c->planned_rows = 0;
  c->planned_width = 0;
  c->band_rows = 0;
  c->remainder_rows = 0;
}

// Bands for a job of `rows` rows of `width` pixels: one per processor, at most one per 4 rows
// and per `min_pixels` pixels, at most one per wait object. Fewer than 2 bands: none (the
// calling thread converts alone).
int32_t band_count(int32_t rows, int32_t width, int32_t processors, int64_t min_pixels) {
  int64_t wanted = rows >> 2;
  if (min_pixels > 0) wanted = std::min<int64_t>(wanted, int64_t(rows) * int64_t(width) / min_pixels);
  wanted = std::min<int64_t>(wanted, processors);
  wanted = std::min<int64_t>(wanted, int64_t(MAXIMUM_WAIT_OBJECTS));
  return wanted < 2 ? 0 : int32_t(wanted);
}

// The packed YUV and YV12 formats only move bytes (many gigapixels a second from cache): their
// bands need 16 times the pixels of the colour-converting formats to gain from a worker.
int64_t band_minimum(const frame_converter& c) {
  return c.format <= band_yv12 ? int64_t(c.min_band_pixels) * 16 : int64_t(c.min_band_pixels);
}

// Sizes the pool and the bands for `wanted` bands (at least 2) of `rows` rows. On failure no
// pool is left.
bool plan_bands(frame_converter* c, int32_t rows, int32_t wanted) {
  if (wanted != c->worker_count) {
    free_pool(c);
    c->workers = new (std::nothrow) band_worker*[size_t(wanted)]();
    c->done_events = new (std::nothrow) HANDLE[size_t(wanted)]();
    if (!c->workers || !c->done_events) {
      free_pool(c);
      return false;
    }
    for (int32_t i = 0; i < wanted; ++i) {
      band_worker* w = i == c->fail_pool_build_at ? nullptr : new (std::nothrow) band_worker();
      if (!w) {
        c->fail_pool_build_at = -1;
        free_pool(c);
        return false;
      }
      c->workers[i] = w;
      c->worker_count = i + 1;  // so free_pool stops what was built
      if (!band_worker_create(w)) {
        free_pool(c);
        return false;
      }
      c->done_events[i] = w->done_event;
    }
  }
  c->band_rows = (rows / c->worker_count) & ~3;
  c->remainder_rows = rows - c->band_rows * c->worker_count;
  return true;
}

// Moves a band's job on by b rows.
void advance(const frame_converter& c, band_job* j, int32_t b) {
  const int32_t bc = c.chroma_index == 0 ? b / 2 : b;
  j->src_y += std::ptrdiff_t(b) * j->src_pitch_y;
  j->src_u += std::ptrdiff_t(bc) * j->src_pitch_u;
  j->src_v += std::ptrdiff_t(bc) * j->src_pitch_v;
  j->dst += std::ptrdiff_t(b) * j->dst_pitch;
  if (c.format == band_yv12) {
    j->dst_u += std::ptrdiff_t(b / 2) * j->dst_pitch_u;
    j->dst_v += std::ptrdiff_t(b / 2) * j->dst_pitch_v;
  }
}

void run_bands(frame_converter* c, const band_job& job, row_driver_fn driver) {
  // One processor, no threads asked for, or too little work for two bands: the calling thread
  // alone.
  const int32_t bands = c->processor_count < 2 || !c->multithreaded
                            ? 0
                            : band_count(job.rows, job.width, c->processor_count, band_minimum(*c));
  if (bands == 0) {
    driver(&job);
    return;
  }
  if (job.rows != c->planned_rows || job.width != c->planned_width) {
    if (!plan_bands(c, job.rows, bands)) {
      // No pool: this picture on the calling thread; the next call plans again.
      driver(&job);
      return;
    }
    c->planned_rows = job.rows;
    c->planned_width = job.width;
  }
  c->job = job;
  c->job.rows = c->band_rows;
  for (int32_t i = 0; i < c->worker_count; ++i) {
    band_worker_start(c->workers[i], c->job, driver);
    advance(*c, &c->job, c->band_rows);
  }
  if (c->remainder_rows != 0) {
    c->job.rows = c->remainder_rows;
    try {
      driver(&c->job);
    } catch (...) {
      WaitForMultipleObjects(DWORD(c->worker_count), c->done_events, TRUE, INFINITE);
      throw;
    }
  }
  WaitForMultipleObjects(DWORD(c->worker_count), c->done_events, TRUE, INFINITE);
}

}  // namespace

void frame_converter_init(frame_converter* c) {
  *c = frame_converter();
  // The processors the process may run on (its affinity mask), not every one the system has:
  // bands beyond them would only wait for a processor.
  const DWORD processors = platform_processor_count(1);
  c->processor_count = processors ? int32_t(processors) : 1;
  // The processor's own features choose the instructions, whatever the tier asked for.
  c->simd = (processor_features() & cpu_sse2) != 0;
}

void frame_converter_release(frame_converter* c) {
  free_pool(c);
  std::vector<uint8_t>().swap(c->half_picture);
}

void frame_converter_set_processor_count(frame_converter* c, int32_t processors) {
  c->processor_count = processors < 1 ? 1 : processors;
  c->planned_rows = 0;
  c->planned_width = 0;
}

bool frame_converter_select_drivers(frame_converter* c, int32_t chroma_index, int32_t format, int32_t tier) {
  if (format < 0 || format >= band_format_count) return false;
  const int32_t ci = chroma_index == 1 ? 1 : 0;
  const int32_t t = (tier == row_tier_mmxext || tier == row_tier_sse2) ? tier : row_tier_mmx;
  for (int32_t s = 0; s < 3; ++s) c->drivers[s] = row_driver(ci, format, t, c->simd, s);
  c->chroma_index = ci;
  c->format = format;
  c->tier = t;
  return true;
}

bool frame_converter_setup(frame_converter* c, int32_t chroma_index, int32_t format, int32_t tier,
                           bool multithreaded) {
  c->multithreaded = multithreaded ? 1 : 0;
  return frame_converter_select_drivers(c, chroma_index, format, tier);
}

bool frame_converter_fit_alignment(frame_converter* c, const band_job& job) {
  auto aligned16 = [](const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; };
  if (c->tier == row_tier_mmxext || c->tier == row_tier_sse2) {
    const bool ok = c->format == band_yv12 ? aligned16(job.dst) && aligned16(job.dst_u) && aligned16(job.dst_v)
                                           : aligned16(job.dst);
    if (!ok && !frame_converter_select_drivers(c, c->chroma_index, c->format, row_tier_mmx)) return false;
  }
  if (c->tier == row_tier_sse2 && ((job.width | job.src_pitch_y | job.dst_pitch) & 31) != 0) {
    if (!frame_converter_select_drivers(c, c->chroma_index, c->format, row_tier_mmxext)) return false;
  }
  if (c->tier == row_tier_mmxext && ((job.width | job.src_pitch_y | job.dst_pitch) & 15) != 0) {
    if (!frame_converter_select_drivers(c, c->chroma_index, c->format, row_tier_mmx)) return false;
  }
  return true;
}

void frame_converter_convert(frame_converter* c, const band_job& job) {
  if (!c->drivers[0] || job.rows <= 0 || job.width <= 0) return;
  frame_converter_fit_alignment(c, job);
  if (job.flags & BAND_DEINTERLACE) {
    c->drivers[slot_deinterlaced](&job);
  } else {
    run_bands(c, job, c->drivers[(job.flags & BAND_INTERLACED) ? slot_interlaced : slot_progressive]);
  }
}

}  // namespace zandu::mpgvdec
