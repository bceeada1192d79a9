// Source queue: the pool of source buffers, the display-order ring that releases frames to
// the picture loop, and the source-queue thread that runs the loop when threading is on.
#include "source_queue.h"

#include "mpeg_v_settings.h"

#include "scene_analysis.h"
#include "status.h"

namespace {

// Hands back what a buffer still carries for its caller: preview outputs get "no picture",
// a picture's user-data record goes back through its release function (or is marked).
void hand_back_attachments(src_buffer* b) {
  // The slots are cleared as they are handed back, so a second call on the same buffer, as when
  // the queue is freed later, returns nothing twice.
  for (void** slot : {&b->preview_source, &b->preview_recon}) {
    if (*slot != nullptr) static_cast<mpeg_v_output_frame*>(*slot)->flags |= 0x100;
    *slot = nullptr;
  }
  if (b->user_data != nullptr) {
    auto* record = static_cast<mpeg_v_user_data*>(b->user_data);
    if (record->release != nullptr) record->release(record);
    else record->flags |= 0x100;
    b->user_data = nullptr;
  }
  b->scene_type_request = b->scene_flags = b->scene_value = 0;
  b->bytes_before_picture = b->bytes_stored = b->bytes_from_picture = 0;
  b->coded_word4 = 0;
}

void free_buffer(encode_reordering_buffer* q, src_buffer* b) {
  // The state word is cleared with release order and before the post: a caller woken by the
  // semaphore scans for a zero state, and its acquire load then also sees the cleared attachments.
  b->state.store(0, std::memory_order_release);
  if (q->threaded) {
    int32_t previous = 0;
    venc_semaphore_post(&q->free_buffers, &previous);
    q->in_use.store(q->count - previous, std::memory_order_relaxed);
  } else if (q->in_use.load(std::memory_order_relaxed) > 0) {
    q->in_use.fetch_sub(1, std::memory_order_relaxed);
  }
}

int32_t status_of(const encode_reordering_buffer* q) { return q->status->load(std::memory_order_acquire); }
void set_status(encode_reordering_buffer* q, int32_t s) { q->status->store(s, std::memory_order_release); }

// Codes the frames released but not yet consumed, then the flush step; stops at a failure.
void drain(encode_reordering_buffer* q) {
  // consumed_index steps past a frame before consume runs. The first frame sits in slot 1, so the
  // index reads 2 during its call. The status is tested before each frame, so frames behind a
  // failure stay uncoded.
  while (q->consumed_index.load(std::memory_order_acquire) != q->released_index.load(std::memory_order_acquire) &&
         status_of(q) == 0) {
    q->consumed_index.store(venc_ring(q->consumed_index.load(std::memory_order_relaxed) + 1),
                            std::memory_order_release);
    set_status(q, q->consume(q, 0));
  }
  if (status_of(q) == 0) set_status(q, q->consume(q, 1));
}

// Takes at most one frame per wake of `go`. A set stop flag ends the loop even if frames are still
// released, and drain then codes those and runs the flush step on this same thread.
uint32_t source_queue_thread(void* argument) {
  auto* q = static_cast<encode_reordering_buffer*>(argument);
  for (;;) {
    venc_wait_handle(&q->go, -1);
    if (q->stop.load(std::memory_order_acquire)) break;
    const uint32_t consumed = q->consumed_index.load(std::memory_order_relaxed);
    if (consumed == q->released_index.load(std::memory_order_acquire)) continue;
    // The index moves on even when the status already holds a failure, so the frame counts as
    // consumed although it is not coded.
    q->consumed_index.store(venc_ring(consumed + 1), std::memory_order_release);
    if (status_of(q) != 0) continue;  // the frame is not coded after a failure
    const int32_t s = q->consume(q, 0);
    // The status must be stored before the post below, because encode_reordering_buffer_get_free
    // reads it right after its wait returns.
    set_status(q, s);
    // A caller waiting for a free buffer wakes and sees the failure.
    if (s != 0) venc_semaphore_post(&q->free_buffers, nullptr);
  }
  drain(q);
  return 0;
}


// The scene analyser of the queue (created when the queue looks ahead): 0, or 2 when memory
// is short.
int32_t scene_init(encode_reordering_buffer* q, uint32_t feature_flags, int32_t width, int32_t height,
                   const venc_allocator& a) {
  q->analyser_kind = 0;
  q->block_mean_analyser = q->histogram_analyser = nullptr;
  if (q->look_ahead <= 0) return 0;
  // Block-mean wins when both feature bits are set. The kind is set only once its analyser exists,
  // so kind 2 or 3 implies a usable pointer.
  if (feature_flags & MPEG_V_FEATURE_SCENE_BLOCK_MEAN) {
    q->block_mean_analyser = venc_scene_ring_new(width, height, a);
    if (q->block_mean_analyser == nullptr) return VENC_FAILED;
    q->analyser_kind = 2;
  } else if (feature_flags & MPEG_V_FEATURE_SCENE_HISTOGRAM) {
    q->histogram_analyser = venc_scene_hist_new(width, height, a);
    if (q->histogram_analyser == nullptr) return VENC_FAILED;
    q->analyser_kind = 3;
  }
  return 0;
}

// A block-mean result made final goes into the record of the frame it belongs to.
void scene_ring_push(venc_scene_ring* r, mpeg_v_frame_info* info, src_buffer* frame, const venc_plane* luma) {
  // The finished result usually belongs to a frame pushed earlier, not to `frame`, so it is
  // written through the returned owner. That buffer must still hold the same frame when its result
  // arrives.
  venc_scene_release out{};
  if (venc_scene_ring_push(r, info, frame, luma, &out) == 0) return;
  auto* b = static_cast<src_buffer*>(out.owner);
  b->scene_type_request = out.decision.type_request;
  b->scene_flags = out.decision.flags;
  b->scene_value = out.decision.value;
}

void scene_flush(encode_reordering_buffer* q) {
  // The histogram analyser decided every frame when it was queued; only the block-mean
  // analyser still holds results, released by one empty push per waiting frame.
  if (q->look_ahead <= 0 || q->analyser_kind != 2) return;
  auto* r = static_cast<venc_scene_ring*>(q->block_mean_analyser);
  // The frames from scan_index up to put_index are those held back by the look-ahead. With a
  // look-ahead of 2 and five frames queued, put_index is 6 and scan_index 4, which gives two empty
  // pushes.
  for (uint32_t i = q->scan_index; i != q->put_index; i = venc_ring(i + 1)) scene_ring_push(r, nullptr, nullptr, nullptr);
  // A stream shorter than the look-ahead still hands every frame its result.
  for (int k = 0; k < 3 && venc_scene_ring_waiting(r); ++k) scene_ring_push(r, nullptr, nullptr, nullptr);
}

void scene_free(encode_reordering_buffer* q) {
  venc_scene_ring_free(static_cast<venc_scene_ring*>(q->block_mean_analyser));
  venc_scene_hist_free(static_cast<venc_scene_hist*>(q->histogram_analyser));
  q->block_mean_analyser = q->histogram_analyser = nullptr;
  q->analyser_kind = 0;
}

}  // namespace

int32_t encode_reordering_buffer_init(encode_reordering_buffer* q, void* context, encode_consumer_fn consume,
                                      uint32_t feature_flags, int32_t threaded, int32_t look_ahead, int32_t depth, int32_t width,
                                      int32_t height, int32_t chroma_format, std::atomic<int32_t>* status,
                                      const venc_allocator& allocate) {
  // The pool covers the frames held back plus `depth` more, limited to 1 ..
  // VENC_MAX_SOURCE_BUFFERS. The resulting count is the return value; 0 means failure, with the
  // planes allocated so far released again.
  int32_t n = look_ahead + depth;
  if (n > VENC_MAX_SOURCE_BUFFERS) n = VENC_MAX_SOURCE_BUFFERS;
  if (n < 1) n = 1;
  for (int32_t i = 0; i < n; ++i) {
    src_buffer* b = &q->buffers[i];
    // Must be zero before the reset, which would otherwise move plane pointers back by a leftover
    // shift.
    b->row_shift = 0;
    src_buffer_reset(b);
    b->state.store(0, std::memory_order_relaxed);
    if (venc_planes_alloc(&b->picture, allocate, width, height, chroma_format, VENC_PLANES_SOURCE) == nullptr) {
      // Only the buffers before the failing one own planes here.
      for (int32_t k = 0; k < i; ++k) venc_planes_release(&q->buffers[k].picture);
      return 0;
    }
  }
  q->count = n;
  for (auto& slot : q->ring) slot = nullptr;
  q->frames_queued.store(0, std::memory_order_relaxed);
  q->in_use.store(0, std::memory_order_relaxed);
  // Slot 0 stays null at the start, so a backward search from the first frame, as in
  // copy_from_earlier, finds an empty slot and ends.
  q->put_index = q->scan_index = 1;
  q->released_index.store(1);
  q->consumed_index.store(1);
  q->look_ahead = look_ahead;
  q->consumer_context = context;
  q->consume = consume;
  q->status = status;
  q->stop.store(0, std::memory_order_relaxed);
  q->threaded = 0;
  if (scene_init(q, feature_flags, width, height, allocate) != 0) {
    scene_free(q);
    for (int32_t k = 0; k < n; ++k) venc_planes_release(&q->buffers[k].picture);
    q->count = 0;
    return 0;
  }
  if (threaded) {
    // `go` starts at 0 because nothing is released yet, and free_buffers at n because every buffer
    // is free. The thread starts last, since it waits on `go` at once.
    if (venc_semaphore_create(&q->go, 0, VENC_PICTURE_RING) == nullptr ||
        venc_semaphore_create(&q->free_buffers, n, n) == nullptr ||
        venc_thread_start(&q->thread, source_queue_thread, q, nullptr) == nullptr) {
      if (q->go != nullptr) venc_close_handle(&q->go);
      if (q->free_buffers != nullptr) venc_close_handle(&q->free_buffers);
      scene_free(q);
      for (int32_t k = 0; k < n; ++k) venc_planes_release(&q->buffers[k].picture);
      q->count = 0;
      return 0;
    }
    // Set after the thread has started, which works because the thread stays blocked on `go` until
    // the first frame is released or the queue is stopped.
    q->threaded = 1;
  }
  return n;
}

// With a thread this blocks until a buffer is free and returns null only after a coding failure.
// Without one it never waits, and null means that all buffers are in use.
src_buffer* encode_reordering_buffer_get_free(encode_reordering_buffer* q) {
  if (q->threaded) {
    venc_wait_handle(&q->free_buffers, -1);
    if (status_of(q) != 0) return nullptr;
  }
  for (;;) {
    for (int32_t i = 0; i < q->count; ++i) {
      src_buffer* b = &q->buffers[i];
      if (b->state.load(std::memory_order_acquire) == 0) {
        // A non-zero state reserves the buffer. The test and this store are separate steps, so
        // only one thread at a time may take buffers.
        b->state.store(SRC_TAKEN, std::memory_order_relaxed);
        if (!q->threaded) q->in_use.fetch_add(1, std::memory_order_relaxed);
        return b;
      }
    }
    if (!q->threaded) return nullptr;
    // The semaphore said a buffer is free; its state word follows at once.
    venc_sleep(10);
  }
}

void src_buffer_reset(src_buffer* b) {
  if (b->row_shift != 0) {
    // Undoes a shift of the plane start: with row_shift 1 and a stride of 720, data goes back 720
    // bytes. Zeroing row_shift afterwards keeps a second reset from moving it again.
    for (venc_plane& p : b->picture.plane) p.data -= static_cast<ptrdiff_t>(b->row_shift) * p.stride;
    b->row_shift = 0;
  }
  b->queue_position = 0;
  b->flags = 0;
  b->display_number = 0;
  b->preview_source = b->preview_recon = nullptr;
  b->stats_user1 = b->stats_user2 = 0;
  b->stats_callback = nullptr;
  b->scene_type_request = b->scene_flags = b->scene_value = 0;
  b->bytes_before_picture = b->bytes_stored = b->bytes_from_picture = 0;
  b->coded_word4 = 0;
  b->picture_info = 0;
  b->user_data = nullptr;
  b->start_time = b->stop_time = 0;
  b->still = 0;
  b->steer_fullness = b->steer_floor = rc_steering{};
}

// Only enters the frame in the ring. encode_reordering_buffer_advance must follow, as it releases
// frames and steps frames_queued; without it the next frame would get the same display number.
void encode_reordering_buffer_put(encode_reordering_buffer* q, src_buffer* b, uint32_t flags, uint32_t state_bits) {
  b->display_number = q->frames_queued.load(std::memory_order_relaxed);
  b->queue_position = q->released_index.load(std::memory_order_relaxed);
  b->flags = flags;
  b->state.fetch_or(state_bits, std::memory_order_relaxed);
  q->ring[q->put_index] = b;
  q->put_index = venc_ring(q->put_index + 1);
}

// frames_queued is left alone, so the next frame put still gets number 0. All three indices jump
// to put_index, which would also skip any frame still waiting, so the queue must hold none.
void encode_reordering_buffer_put_reference(encode_reordering_buffer* q, src_buffer* b, uint32_t flags,
                                            uint32_t state_bits) {
  b->display_number = UINT32_MAX;  // the frame before display number 0
  b->queue_position = q->released_index.load(std::memory_order_relaxed);
  b->flags = flags;
  b->state.fetch_or(state_bits, std::memory_order_relaxed);
  q->ring[q->put_index] = b;
  q->put_index = venc_ring(q->put_index + 1);
  // Scanned, released and consumed at once: no analyser and no picture loop sees it as new.
  q->scan_index = q->put_index;
  q->released_index.store(q->put_index, std::memory_order_release);
  q->consumed_index.store(q->put_index, std::memory_order_release);
}

int32_t encode_reordering_buffer_advance(encode_reordering_buffer* q) {
  q->frames_queued.fetch_add(1, std::memory_order_relaxed);
  int32_t result = 0;
  // Keeps the newest look_ahead frames back. With a look-ahead of 2, the third frame makes the
  // distance 4 - 1 = 3 and releases the one in slot 1. venc_ring keeps the distance right once
  // put_index has wrapped.
  while (venc_ring(q->put_index - q->scan_index) > static_cast<uint32_t>(q->look_ahead)) {
    q->scan_index = venc_ring(q->scan_index + 1);
    while (q->released_index.load(std::memory_order_relaxed) != q->scan_index) {
      q->released_index.store(venc_ring(q->released_index.load(std::memory_order_relaxed) + 1),
                              std::memory_order_release);
      if (q->threaded) {
        venc_semaphore_post(&q->go, nullptr);
        // The thread may not have reached this frame yet, so a failure can show up only in a later
        // call.
        result = status_of(q);
      } else {
        // Without a thread the frame is coded inside this call, on the caller's thread.
        q->consumed_index.store(venc_ring(q->consumed_index.load(std::memory_order_relaxed) + 1),
                                std::memory_order_relaxed);
        // After a failure nothing more is coded; the failure is the answer from then on.
        result = status_of(q);
        if (result == 0) {
          result = q->consume(q, 0);
          if (result != 0) set_status(q, result);
        }
      }
    }
  }
  return result;
}

void mark_src_buffer_as_empty(encode_reordering_buffer* q, uint32_t ring_index) {
  const uint32_t i = venc_ring(ring_index);
  src_buffer* b = q->ring[i];
  if (b == nullptr) return;
  hand_back_attachments(b);
  // The slot is emptied before the buffer is freed, because another thread may take the buffer as
  // soon as its state is 0. An empty slot makes a repeated call do nothing.
  q->ring[i] = nullptr;
  free_buffer(q, b);
}

// For a buffer that was taken but not put in the ring, as no slot is cleared here. Attachments go
// back first, since the reset drops their pointers without telling the caller.
void src_buffer_give_back(encode_reordering_buffer* q, src_buffer* b) {
  hand_back_attachments(b);
  src_buffer_reset(b);
  free_buffer(q, b);
}

src_buffer* picture_ring_entry(encode_reordering_buffer* q, uint32_t index) { return q->ring[venc_ring(index)]; }

int32_t encode_reordering_buffer_flush(encode_reordering_buffer* q) {
  // Must run before scan_index moves, which it uses to count the waiting frames, and before the
  // release, so that the last results are in the records when those frames are coded.
  scene_flush(q);
  q->scan_index = q->put_index;
  while (q->released_index.load(std::memory_order_relaxed) != q->scan_index) {
    q->released_index.store(venc_ring(q->released_index.load(std::memory_order_relaxed) + 1),
                            std::memory_order_release);
    if (q->threaded) venc_semaphore_post(&q->go, nullptr);
  }
  // Without a thread, the frames released above are coded only here, by drain. With one, this
  // waits for the thread to end, so the status returned is final.
  encode_reordering_buffer_stop(q);
  return status_of(q);
}

void encode_reordering_buffer_stop(encode_reordering_buffer* q) {
  if (q->threaded) {
    // The flag is set before the post, so the woken thread sees it. The handles are closed only
    // after the thread has ended, because it uses both semaphores until then.
    q->stop.store(1, std::memory_order_release);
    venc_semaphore_post(&q->go, nullptr);
    venc_wait_thread(&q->thread, -1);
    venc_close_thread(&q->thread);
    venc_close_handle(&q->go);
    venc_close_handle(&q->free_buffers);
    // From here on, freeing a buffer takes the unthreaded path and no longer touches the closed
    // semaphores.
    q->threaded = 0;
    return;
  }
  drain(q);
}

// Call only after the queue has been stopped, since a running thread would still use these planes.
// The states are cleared directly, without posting to a semaphore.
void encode_reordering_buffer_free(encode_reordering_buffer* q) {
  for (int32_t i = 0; i < q->count; ++i) {
    src_buffer* b = &q->buffers[i];
    hand_back_attachments(b);
    src_buffer_reset(b);
    b->state.store(0, std::memory_order_relaxed);
    venc_planes_release(&b->picture);
  }
  for (auto& slot : q->ring) slot = nullptr;
  q->count = 0;
  scene_free(q);
}

void encode_reordering_buffer_analyse(encode_reordering_buffer* q, mpeg_v_frame_info* info, src_buffer* frame) {
  const bool pixels = (frame->state.load(std::memory_order_relaxed) & SRC_PIXELS) != 0;
  const venc_plane* luma = pixels ? &frame->picture.plane[0] : nullptr;
  if (q->look_ahead > 0) {
    if (q->analyser_kind == 2) {
      // This push may complete an earlier frame's record; the current frame gets its own result
      // from a later push or from the flush.
      scene_ring_push(static_cast<venc_scene_ring*>(q->block_mean_analyser), info, frame, luma);
    } else if (q->analyser_kind == 3 && q->histogram_analyser != nullptr) {
      frame->scene_type_request = venc_scene_hist_push(static_cast<venc_scene_hist*>(q->histogram_analyser), luma);
    }
  } else if (info != nullptr) {
    // scene_value keeps what the buffer had, since this path supplies none.
    const venc_scene_decision d = venc_scene_pass_info(info);
    frame->scene_type_request = d.type_request;
    frame->scene_flags = d.flags;
  }
}
