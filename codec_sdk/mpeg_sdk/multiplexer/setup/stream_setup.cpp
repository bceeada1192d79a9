/*
 * Builds the list of inputs a multiplexing job works on and sets the defaults they draw from.
 * mux_derive_defaults has to run first, because it marks the stream ids free and, for transport,
 * reserves PIDs before inputs take theirs. File, caller-stream and pushed inputs all pass through
 * mux_add_input, which snapshots the shared tables, runs the add for the kind and, on failure,
 * removes the half-built input and puts the tables back. File and caller streams are analysed at
 * once, while a pushed input only gets its fifo and handler here. An input leaves by being
 * destroyed directly, or is parked in the left-out list and destroyed later.
 */
#include "stream_setup.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "header_analysis.h"
#include "input_streams.h"
#include "scanners.h"

namespace {

// What a failed add must give back: the id and PID tables and the values an analysis changes.
struct setup_snapshot {
  // Four tables of 8 entries at offsets 0, 8, 16 and 24, then the 32 subpicture entries at offset
  // 32, 64 bytes in all. The constructor and restore must use the same offsets.
  uint8_t ids[8 * 4 + 32];
  uint8_t pids[MUX_PID_COUNT];
  // This and the three values below are changed for the whole job while one input is being added,
  // so undoing the add has to reset them as well as the tables.
  int32_t svcd_offsets;
  int64_t audio_packet_span;
  int32_t aes3_unit, aes3_padding;

  explicit setup_snapshot(const mpeg_mux* m) {
    std::memcpy(ids, m->free_video_ids, 8);
    std::memcpy(ids + 8, m->free_mpeg_audio_ids, 8);
    std::memcpy(ids + 16, m->free_ac3_ids, 8);
    std::memcpy(ids + 24, m->free_lpcm_ids, 8);
    std::memcpy(ids + 32, m->free_subpic_ids, 32);
    std::memcpy(pids, m->pid_in_use, sizeof(pids));
    svcd_offsets = m->shared.settings.muxSVCDScanOffsets;
    audio_packet_span = m->audio_packet_span;
    aes3_unit = m->aes3_unit;
    aes3_padding = m->aes3_padding;
  }
  // Copies back whole tables, not single entries, so it is only right while nothing else has taken
  // an id or PID since the snapshot.
  void restore(mpeg_mux* m) const {
    std::memcpy(m->free_video_ids, ids, 8);
    std::memcpy(m->free_mpeg_audio_ids, ids + 8, 8);
    std::memcpy(m->free_ac3_ids, ids + 16, 8);
    std::memcpy(m->free_lpcm_ids, ids + 24, 8);
    std::memcpy(m->free_subpic_ids, ids + 32, 32);
    std::memcpy(m->pid_in_use, pids, sizeof(pids));
    m->shared.settings.muxSVCDScanOffsets = svcd_offsets;
    m->audio_packet_span = audio_packet_span;
    m->aes3_unit = aes3_unit;
    m->aes3_padding = aes3_padding;
  }
};

// The count comes back as a pointer into the multiplexer, so a caller that keeps it sees later
// additions and removals. The casts treat each typed pointer as a mux_input pointer, which relies
// on the common part standing at the start of every input type.
mux_input** list_of(mpeg_mux* m, int32_t kind, int32_t** count) {
  switch (kind) {
    case MUX_INPUT_VIDEO: *count = &m->video_count; return reinterpret_cast<mux_input**>(m->video);
    case MUX_INPUT_AUDIO: *count = &m->audio_count; return reinterpret_cast<mux_input**>(m->audio);
    default: *count = &m->other_count; return reinterpret_cast<mux_input**>(m->other);
  }
}

// A cleared state block from the caller's allocator, appended to the kind's list.
template <typename T>
T* new_input(mpeg_mux* m, int32_t kind, const stream_settings* set, int32_t bit_rate) {
  // The caller must have checked the kind's limit, because the append below does not. From the
  // append on, the list owns the block: a later failure in the add just returns, and mux_add_input
  // removes the input.
  T* t = static_cast<T*>(m->shared.cb.malloc_fn(sizeof(T)));
  if (!t) return nullptr;
  std::memset(static_cast<void*>(t), 0, sizeof(T));
  mux_input& in = t->in;
  // The input keeps its own copy, so filling in a default delay later does not alter the caller's
  // settings.
  std::memcpy(&in.settings, set, sizeof(stream_settings));
  in.kind = kind;
  // Points at the shared part, which begins the mpeg_mux object; mux_of casts it back to the whole
  // object.
  in.mux = &m->shared;
  in.known_bit_rate = bit_rate > 0 ? bit_rate : 0;
  int32_t* count;
  mux_input** list = list_of(m, kind, &count);
  in.index = *count;
  list[(*count)++] = &in;
  return t;
}

int32_t attach_streams(mux_input* in, const char* file_name, bufstream* data, bufstream* scan) {
  // A file name takes precedence: data and scan are then ignored.
  if (file_name) return mux_open_file_input(in, file_name);
  mux_take_caller_streams(in, data, scan);
  return 0;
}

// A given id inside a table's range is taken from it.
void take_given_id(uint8_t* table, int32_t count, int32_t base, int32_t id) {
  // With base 0xE0 and count 8, id 0xE3 clears entry 3. An id outside the range, such as 0 for
  // none given, leaves the table alone, so callers need not test it first.
  if (id >= base && id < base + count) table[id - base] = 0;
}

// A PID the caller chose must be free; it is marked in use.
bool take_given_pid(mpeg_mux* m, int32_t pid) {
  // Zero or a negative value means that the caller chose no PID, and outside transport PIDs have
  // no use, so both count as success.
  if (!m->shared.transport || pid <= 0) return true;
  // The range test comes first because it guards the table index; a PID of 8192 or more gets the
  // same message as a taken one.
  if (pid >= MUX_PID_COUNT || m->pid_in_use[pid]) {
    m->shared.cb.err("PID 0x%04X already in use", pid);
    return false;
  }
  m->pid_in_use[pid] = 1;
  return true;
}

// A pushed input's record fifo and handler, in place of the file streams and the analysis, which
// the writer runs on the first access unit.
int32_t attach_pushed(mux_input* in, bufstream* data, bufstream_aux_fn handler) {
  // The record fifo holds at least one chunk: a smaller ring could not be made at all.
  const uint32_t size = std::max<uint32_t>(mux_record_fifo_size(in->kind, in->settings.fifo_size), 4097);
  return mux_open_pushed_input(in, data, size, handler);
}

// HDV HD2: the queues of the held access-unit records and the AUX-V records.
int32_t hd2_video_queues(mpeg_mux* m, mux_video_input* v) {
  // If the second queue fails, the first is not released here: the add fails, and destroy_input
  // frees both.
  if (m->shared.settings.programStreamType == MPGMUX_TYPE_HDV_HD2 &&
      (hd2_queue_init(&m->shared.cb, &v->hd2_units, HD2_QUEUE_VIDEO_AU) ||
       hd2_queue_init(&m->shared.cb, &v->hd2_aux, HD2_QUEUE_AUX_V)))
    return 16;
  return 0;
}

int32_t add_video(mpeg_mux* m, const stream_settings* set, const char* name, bufstream* data, bufstream* scan,
                  int32_t bit_rate, bufstream_aux_fn handler) {
  const uint32_t flags = set->flags;
  // Both refusals come before new_input, so the list has not grown and mux_add_input finds nothing
  // to remove.
  if (m->video_count >= MUX_MAX_VIDEO) return 16;
  // The still-size and own-scan-info flags are accepted only together with the still flag.
  if ((flags & (MPGMUX_VIDEO_STILL_SIZE | MPGMUX_VIDEO_OWN_SCAN_INFO)) && !(flags & MPGMUX_VIDEO_STILL)) return 16;
  auto* v = new_input<mux_video_input>(m, MUX_INPUT_VIDEO, set, bit_rate);
  if (!v) return 16;
  mux_input& in = v->in;
  // Zero stands for "not given", so a caller cannot ask for no delay when the job has a default
  // video delay.
  if (in.settings.delay == 0) in.settings.delay = m->shared.settings.videoDelay;
  v->first_vbv_delay = 0xFFFF;  // until the first picture record says otherwise
  if (flags & MPGMUX_VIDEO_OWN_SCAN_INFO) {
    // This switches the scan offsets off for the whole job, not just this input; the snapshot
    // brings the setting back if the add fails.
    m->shared.settings.muxSVCDScanOffsets = 0;
    v->own_scan_info = 1;
  }
  mux_set_payload_sizes(m, &in);
  v->push.origin = -1;
  if (handler) {
    // The pushed path returns before the analysis and the scanner, so the caller's id and PID are
    // taken here and the first video period is not set.
    if (attach_pushed(&in, data, handler)) return 16;
    take_given_id(m->free_video_ids, 8, 0xE0, set->stream_id);
    if (!take_given_pid(m, set->pid)) return 16;
    return hd2_video_queues(m, v);
  }
  if (attach_streams(&in, name, data, scan)) return 16;
  if (mux_analyse_video(m, v)) {
    m->shared.cb.err("M009:Unable to get the first video header from file");
    return 16;
  }
  // The analysis has to come first: whether the stream is H.264 decides which scanner is
  // installed.
  mux_install_scanner(&in, v->h264 ? h264_video_scan : mpeg_video_scan);
  take_given_id(m->free_video_ids, 8, 0xE0, set->stream_id);
  if (!take_given_pid(m, set->pid)) return 16;
  if (in.index == 0) m->shared.first_video_period = v->period;
  return hd2_video_queues(m, v);
}

int32_t add_audio(mpeg_mux* m, const stream_settings* set, const char* name, bufstream* data, bufstream* scan,
                  int32_t bit_rate, bufstream_aux_fn handler) {
  // Unlike the video limit, which is also silent, a failed allocation below prints a message. Both
  // leave with 16.
  if (m->audio_count >= MUX_MAX_AUDIO) return 16;
  auto* a = new_input<mux_audio_input>(m, MUX_INPUT_AUDIO, set, bit_rate);
  if (!a) {
    m->shared.cb.err("Unable to allocate %d bytes for an audio stream instance", static_cast<int32_t>(sizeof(mux_audio_input)));
    return 16;
  }
  mux_input& in = a->in;
  if (in.settings.delay == 0) in.settings.delay = m->shared.settings.audioDelay;
  mux_set_payload_sizes(m, &in);
  if (handler) {
    if (attach_pushed(&in, data, handler)) return 16;
  } else {
    if (attach_streams(&in, name, data, scan)) return 16;
    if (mux_analyse_audio(m, a)) {
      m->shared.cb.err("M011:Unable to get the first audio header from file");
      return 16;
    }
    mux_install_scanner(&in, audio_scan);
  }
  if (set->stream_id != 0) {
    // The two ranges, 0x80-0x87 and 0xA0-0xA7, do not overlap, so at most one of these calls
    // changes a table: sub-stream id 0x81 clears AC-3 entry 1 and leaves the LPCM table alone.
    take_given_id(m->free_ac3_ids, 8, 0x80, set->sub_stream_id);
    take_given_id(m->free_lpcm_ids, 8, 0xA0, set->sub_stream_id);
  }
  if (!take_given_pid(m, set->pid)) return 16;
  if (m->shared.settings.programStreamType == MPGMUX_TYPE_HDV_HD2 &&
      hd2_queue_init(&m->shared.cb, &a->hd2_aux, HD2_QUEUE_AUX_A))
    return 16;
  return 0;
}

int32_t add_other(mpeg_mux* m, const stream_settings* set, const char* name, bufstream* data, bufstream* scan,
                  bufstream_aux_fn handler) {
  const int32_t type = m->shared.settings.programStreamType;
  // Other inputs are accepted for program stream types 2, 3 and 4 only.
  if ((type != 2 && type != 3 && type != 4) || m->other_count >= MUX_MAX_OTHER) return 16;
  // The other scanner times its units by the first video input's frame period.
  if (m->video_count == 0) {
    m->shared.cb.err("M011:Unable to get the first subpic header from file, a video stream must be added first");
    return 16;
  }
  auto* o = new_input<mux_other_input>(m, MUX_INPUT_OTHER, set, 0);
  if (!o) return 16;
  mux_input& in = o->in;
  // These inputs take the video delay as their default, not the audio delay.
  if (in.settings.delay == 0) in.settings.delay = m->shared.settings.videoDelay;
  mux_set_payload_sizes(m, &in);
  if (handler) {
    if (attach_pushed(&in, data, handler)) return 16;
  } else {
    if (attach_streams(&in, name, data, scan)) return 16;
    if (mux_analyse_other(m, o)) {
      m->shared.cb.err("M011:Unable to get the first subpic header from file");
      return 16;
    }
    mux_install_scanner(&in, other_scan);
  }
  take_given_id(m->free_subpic_ids, 32, 0x20, set->sub_stream_id);
  return 0;
}

int32_t kind_of(uint32_t flags) {
  // The order matters when several flags are set: video wins over audio, and audio over other.
  // With none set the result is -1, which callers turn into 16.
  if (flags & MPGMUX_STREAM_VIDEO) return MUX_INPUT_VIDEO;
  if (flags & MPGMUX_STREAM_AUDIO) return MUX_INPUT_AUDIO;
  if (flags & MPGMUX_STREAM_OTHER) return MUX_INPUT_OTHER;
  return -1;
}

// One transport type's default PIDs and periods. A PID of 0 means that the row names none, and
// other_period serves the SDT, EIT and TDT alike.
struct ts_row {
  int32_t type;
  int32_t video_base, audio_base, pmt, nit, sdt, eit, tdt, pcr;
  int64_t pat_period, nit_period, other_period, pcr_period, pcr_limit;
};
// The last row serves every other transport type.
const ts_row kTsRows[] = {
    {8, 0x810, 0x814, 0x81, 0x10, 0x11, 0x12, 0x14, 0x810, 2700000, 2700000, 2700000, 675000, 2700000},
    {9, 0x810, 0x814, 0x81, 0x1F, 0x20, 0x21, 0x22, 0x814, 2700000, 2700000, 2700000, 675000, 1080000},
    {10, 0x1000, 0x1002, 0x6E, 0x1F, 0x11, 0x12, 0x14, 0xFFF, 2700000, 2700000, 2700000, 675000, 2700000},
    {18, 0x1000, 0x1002, 0x6E, 0x1F, 0x11, 0x12, 0x14, 0xFFF, 2700000, 2700000, 2700000, 675000, 2700000},
    {19, 0x810, 0x814, 0x81, 0x1F, 0x11, 0x12, 0x14, 0x134, 2700000, 2700000, 2700000, 675000, 2700000},
    {11, 0x11, 0x14, 0x10, 0, 0, 0, 0, 0x11, 2700000, 0, 0, 675000, 2700000},
    {12, 0x11, 0x14, 0x10, 0, 0, 0, 0, 0x11, 2700000, 0, 0, 675000, 2700000},
    {24, 0x1E1, 0x1E2, 0x1E0, 0, 0, 0, 0, 0x1E1, 3375000, 0, 0, 999000, 2700000},
    {38, 0x1011, 0x1100, 0x100, 0x1F, 0, 0, 0, 0x1001, 2673000, 27000000, 0, 675000, 2700000},
    {-1, 0x1E1, 0x1E2, 0x1E0, 0, 0, 0, 0, 0x1E1, 3375000, 0, 0, 999000, 2700000},
};

// The row with type -1 matches everything, so it must stay last: a row placed after it would never
// be found.
const ts_row& ts_row_of(int32_t type) {
  for (const ts_row& r : kTsRows)
    if (r.type == type || r.type == -1) return r;
  return kTsRows[sizeof(kTsRows) / sizeof(kTsRows[0]) - 1];
}

void ts_defaults(mpeg_mux* m) {
  const int32_t type = m->shared.settings.programStreamType;
  const mux_output_options& o = m->shared.options;
  const ts_row& r = ts_row_of(type);
  // A caller's PID counts only from 1 to 8191; zero, negative or larger values fall back to the
  // row.
  auto pick = [](int32_t given, int32_t row) { return given > 0 && given < MUX_PID_COUNT ? given : row; };
  m->video_pid_base = r.video_base;
  m->audio_pid_base = r.audio_base;
  m->pmt_pid = pick(o.PidPmt, r.pmt);
  m->nit_pid = pick(o.PidNit, r.nit);
  m->sdt_pid = pick(o.PidSdt, r.sdt);
  m->eit_pid = pick(o.PidEit, r.eit);
  m->tdt_pid = pick(o.PidTdt, r.tdt);
  m->pcr_pid = pick(o.PidPcr, r.pcr);
  m->pat_period = o.PatLimit > 0 ? o.PatLimit : r.pat_period;
  m->nit_period = r.nit_period;
  m->sdt_period = m->eit_period = m->tdt_period = r.other_period;
  m->pcr_period = r.pcr_period;
  // PcrLimit is scaled by 27000, while PatLimit above is used as it is given. The product is
  // formed in 64 bits because a large limit would overflow 32.
  m->pcr_limit = o.PcrLimit > 0 ? int64_t{o.PcrLimit} * 27000 : r.pcr_limit;
  // The period must not exceed the limit. A PcrLimit of 20 gives 540000, which lowers the usual
  // 675000 to 540000; a limit of 100 gives 2700000 and leaves the period unchanged.
  m->pcr_period = std::min(m->pcr_period, m->pcr_limit);
  const int32_t ext = o.MuxExtFeatureFlags;
  // The extension flags tell a given value from an unset one, so a caller can also ask for 0 here
  // and in the two ids below.
  m->program_number = (ext & MUX_EXT_PROGRAM_NUMBER) ? o.TSProgramNumber : (type == 19 ? 100 : 1);
  m->network_id = (ext & MUX_EXT_NETWORK_ID) ? o.TSNetworkId : 0;
  m->ts_id = (ext & MUX_EXT_TS_ID) ? o.TSId
                                   : (type == 9 || type == 19)                                  ? 255
                                     : (type == 10 || type == 11 || type == 12 || type == 18) ? 1
                                                                                                : 0;
  // Reserved before any input is added, so that no elementary stream is given PID 0, which carries
  // the PAT, or the PMT's PID. The PCR PID is not marked: in several rows it equals the video or
  // audio base, which has to stay free for an input.
  m->pid_in_use[0] = 1;
  m->pid_in_use[m->pmt_pid] = 1;
  if (type == 11 || type == 12) {
    m->pid_in_use[0x1FFB] = 1;
    for (int32_t pid = 0x1D00; pid <= 0x1D03; ++pid) m->pid_in_use[pid] = 1;
  } else if (type == 38) {
    m->pid_in_use[m->nit_pid] = 1;
  } else if (type != 5 && type != 24) {
    // When the row has 0 for these and the caller gave none, this only marks entry 0 again.
    m->pid_in_use[m->nit_pid] = 1;
    m->pid_in_use[m->sdt_pid] = 1;
    m->pid_in_use[m->eit_pid] = 1;
  }
}

}  // namespace

// Needs the input's kind, so it runs after new_input. For transport with 188-byte packets,
// payload_l is 184 and payload_w is 154 for video and 159 for the other kinds.
void mux_set_payload_sizes(const mpeg_mux* m, mux_input* in) {
  const int32_t s = m->shared.settings.sectorSize;
  // At least one packet per pack, because n is a divisor below.
  const int32_t n = std::max(m->shared.settings.packetsPerPack, 1);
  const int32_t type = m->shared.settings.programStreamType;
  int32_t l, w;
  if (m->shared.transport) {
    l = s - 4;
    w = in->kind == MUX_INPUT_VIDEO ? s - 34 : in->kind == MUX_INPUT_AUDIO ? s - 34 + 5 : s - 29;
  } else {
    const bool mpeg1 = type == 0 || type == 1;
    // The pack's 12 or 14 bytes come off once and the per-packet bytes n times, then the rest is
    // shared evenly. A 2048-byte sector with one MPEG-2 packet gives 2025 here and a base of 2012,
    // so 2012 for video and 2017 for audio.
    l = mpeg1 ? (s - 7 * n - 12) / n : (s - 9 * n - 14) / n;
    const int32_t base = mpeg1 ? (s - 18 * n - 12) / n : (s - 22 * n - 14) / n;
    w = in->kind == MUX_INPUT_VIDEO ? base : base + 5;
    if (type == 1 && in->kind == MUX_INPUT_AUDIO) {
      // Replaces the base + 5 set just above. With 2324-byte sectors and one packet the base is
      // 2294, so audio gets 2279, and payload_l drops from 2305 to 2285.
      w = base - 15;
      l -= 20;
    }
  }
  in->payload_l = l;
  in->payload_w = w;
}

uint32_t mux_record_fifo_size(int32_t kind, int32_t f) {
  const uint32_t size = f > 0 ? static_cast<uint32_t>(f) : 0;
  switch (kind) {
    // The division comes first so that the fifo holds whole records: a size of 5400 gives room for
    // 100. A size under 54 yields 0, which attach_pushed raises to its minimum. Zero or negative
    // sizes take the fixed default.
    case MUX_INPUT_VIDEO: return size ? size / 54 * MUX_VIDEO_RECORD_SIZE : 32768;
    case MUX_INPUT_AUDIO: return size ? size / 32 * MUX_AUDIO_RECORD_SIZE : 262144;
    default: return size ? size / 8 * MUX_AUDIO_RECORD_SIZE : 32768;
  }
}

int32_t mux_add_file_input(mpeg_mux* m, const stream_settings* set, const char* name, bufstream* data, bufstream* scan,
                           int32_t bit_rate) {
  return mux_add_input(m, set, name, data, scan, bit_rate, nullptr);
}

int32_t mux_add_pushed_input(mpeg_mux* m, const stream_settings* set, bufstream* in, const mux_push_handlers* handlers) {
  const int32_t kind = kind_of(set->flags);
  if (kind < 0) return 16;
  // The handler also marks the input as pushed from here on, so the entry for this kind must be
  // set: with null, mux_add_input would treat the stream as an ordinary one and analyse it now.
  const bufstream_aux_fn handler = kind == MUX_INPUT_VIDEO   ? handlers->video
                                   : kind == MUX_INPUT_AUDIO ? handlers->audio
                                                             : handlers->other;
  return mux_add_input(m, set, nullptr, in, nullptr, 0, handler);
}

int32_t mux_add_input(mpeg_mux* m, const stream_settings* set, const char* name, bufstream* data, bufstream* scan,
                      int32_t bit_rate, bufstream_aux_fn handler) {
  const int32_t kind = kind_of(set->flags);
  if (kind < 0) return 16;
  // Taken before anything can change, as the adds alter the tables and settings step by step and
  // do not undo them. It holds more than 8 KB on the stack.
  const setup_snapshot before(m);
  int32_t* count;
  list_of(m, kind, &count);
  const int32_t index = *count;
  int32_t rc;
  switch (kind) {
    case MUX_INPUT_VIDEO: rc = add_video(m, set, name, data, scan, bit_rate, handler); break;
    case MUX_INPUT_AUDIO: rc = add_audio(m, set, name, data, scan, bit_rate, handler); break;
    default: rc = add_other(m, set, name, data, scan, handler); break;
  }
  if (rc != 0) {
    // The count has grown only if the add got as far as new_input. An add refused earlier leaves
    // it equal to index, and removing anything then would be wrong.
    if (*count > index) mux_remove_input(m, kind, index, 1);
    before.restore(m);
    return rc;
  }
  mux_input* in = list_of(m, kind, &count)[index];
  // Zero could be a real slot, so the cleared block is not enough to say that none is assigned.
  in->nav_slot = -1;
  in->newest_place = -1;
  if (kind == MUX_INPUT_VIDEO && index == 0) {
    // Only the first video input turns the tables on. Audio and other inputs added later register
    // themselves in the branch below.
    mux_nav_enable_tables(m);
    // A pushed first video input opens the first cell itself.
    if (handler && m->nav_tables) m->out->auxinfo(m->out, 1, BS_AUX_NAV_CELL_START, nullptr, 0);
  } else if (kind != MUX_INPUT_VIDEO) {
    mux_nav_register(m, in);
  }
  return rc;
}

void mux_nav_enable_tables(mpeg_mux* m) {
  const int32_t type = m->shared.settings.programStreamType;
  // The first test makes a second call harmless. The output is checked here, so mux_nav_register
  // can rely on nav_tables and call auxinfo without testing it again.
  if (m->nav_tables || (type != MPGMUX_TYPE_DVD && type != MPGMUX_TYPE_DVD_MPEG1) || !m->shared.settings.usePrivateStream2 ||
      !m->out || !m->out->auxinfo)
    return;
  m->out->auxinfo(m->out, 0, BS_AUX_NAV_ENABLE, nullptr, 0);
  m->nav_tables = 1;
  m->cell_fifo_open = 1;
  // Audio inputs added before the first video found the tables off and got slot -1, so they are
  // registered now. Other inputs need no such pass, as add_other refuses them until a video input
  // exists.
  for (int32_t k = 0; k < m->audio_count; ++k) mux_nav_register(m, &m->audio[k]->in);
}

void mux_nav_register(mpeg_mux* m, mux_input* in) {
  in->nav_slot = -1;
  if (!m->nav_tables) return;
  const uint32_t id = in->kind == MUX_INPUT_AUDIO ? BS_AUX_NAV_AUDIO_TABLE : BS_AUX_NAV_SUBPIC_TABLE;
  in->nav_slot = m->out->auxinfo(m->out, 0, id, nullptr, 0);
}

namespace {
// Takes the input out of its list (the later ones move up); the input itself is the caller's.
mux_input* detach_input(mpeg_mux* m, int32_t kind, int32_t index) {
  int32_t* count;
  mux_input** list = list_of(m, kind, &count);
  // An index outside the list yields null, which makes both removal and leaving out do nothing.
  if (index < 0 || index >= *count) return nullptr;
  mux_input* in = list[index];
  for (int32_t i = index; i + 1 < *count; ++i) {
    list[i] = list[i + 1];
    // An input's index must match its place in the list: taking out input 1 of three turns input 2
    // into input 1. Indexes saved by a caller are stale after this.
    list[i]->index = i;
  }
  list[--*count] = nullptr;
  return in;
}

void destroy_input(mpeg_mux* m, mux_input* in, int32_t abort) {
  // The block itself is freed last, because the streams, buffers and queues are all reached
  // through it.
  mux_release_input_streams(in, abort);
  mux_release_buffers(m, in);
  if (in->kind == MUX_INPUT_VIDEO) {
    // Runs for every video input, including those of other stream types, whose queues are still
    // zeroed from new_input.
    hd2_queue_free(&m->shared.cb, &reinterpret_cast<mux_video_input*>(in)->hd2_units);
    hd2_queue_free(&m->shared.cb, &reinterpret_cast<mux_video_input*>(in)->hd2_aux);
  } else if (in->kind == MUX_INPUT_AUDIO) {
    hd2_queue_free(&m->shared.cb, &reinterpret_cast<mux_audio_input*>(in)->hd2_aux);
  }
  m->shared.cb.free_fn(in);
}
}  // namespace

void mux_remove_input(mpeg_mux* m, int32_t kind, int32_t index, int32_t abort) {
  if (mux_input* in = detach_input(m, kind, index)) destroy_input(m, in, abort);
}

void mux_leave_out_input(mpeg_mux* m, int32_t kind, int32_t index) {
  // Only detaches the input; its streams and memory stay alive for producers still on their way
  // into a handler. The left_out array has room for all three lists when full.
  if (mux_input* in = detach_input(m, kind, index)) m->left_out[m->left_out_count++] = in;
}

// The count drops before each input is destroyed, so a second call finds nothing left to free.
void mux_release_left_out(mpeg_mux* m, int32_t abort) {
  while (m->left_out_count > 0) destroy_input(m, m->left_out[--m->left_out_count], abort);
}

int32_t mux_derive_defaults(mpeg_mux* m) {
  mpeg_m_settings& s = m->shared.settings;
  const int32_t type = s.programStreamType;
  // The program tables are written by default in transport; feature bit 0x02 turns them off.
  m->tables_due = m->shared.transport && !(s.MuxFeatureFlags & 0x02);
  m->vobu_length = 10800000;
  m->vob_id = 1;
  m->cell_number = 1;
  m->shared.dvd_navigation = type == 4 || (type >= 13 && type <= 17);
  // Clears the option in the stored settings, so later code can test the bit without checking the
  // stream type too.
  if (!m->shared.dvd_navigation) m->shared.options.MuxExtFeatureFlags &= ~MUX_EXT_DVD_NAV_OPTION;
  const mux_output_options& o = m->shared.options;
  if (m->shared.transport && o.descriptorCount > 0 && o.descriptorBlock && o.descriptorBlock->length > 0 &&
      o.descriptorBlock->data) {
    const int32_t length = o.descriptorBlock->length;
    // A copy is kept, so the descriptors no longer depend on the caller's memory. If the
    // allocation fails, the function returns before the id tables are filled, and the set-up
    // cannot go on.
    m->descriptors = static_cast<uint8_t*>(m->shared.cb.malloc_fn(static_cast<size_t>(length)));
    if (!m->descriptors) return 16;
    std::memcpy(m->descriptors, o.descriptorBlock->data, static_cast<size_t>(length));
    m->descriptor_length = length;
  }
  // 1 means free. In a zeroed object every id would look taken, so these fills must come before
  // the first add.
  std::fill(std::begin(m->free_video_ids), std::end(m->free_video_ids), 1);
  std::fill(std::begin(m->free_mpeg_audio_ids), std::end(m->free_mpeg_audio_ids), 1);
  std::fill(std::begin(m->free_ac3_ids), std::end(m->free_ac3_ids), 1);
  std::fill(std::begin(m->free_lpcm_ids), std::end(m->free_lpcm_ids), 1);
  std::fill(std::begin(m->free_subpic_ids), std::end(m->free_subpic_ids), 1);
  if (m->shared.transport) ts_defaults(m);
  m->hdmv_rate = 3000000;
  m->avchd_rate = 3000000;
  return 0;
}
