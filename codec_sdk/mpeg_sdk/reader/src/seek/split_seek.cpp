// The byte search of split readers: the time of the picture at a byte position and, where the
// picture carries no time stamp of its own, the access point decoding it would start from.
#include "frame_seek.h"

#include "es_bit_reader.h"
#include "video_stream.h"

namespace {

// A picture with the GOP time it was parsed under.
struct timed_picture {
  parsed_picture pic{};
  int64_t gop_time = -1;
  bool found = false;
};

int no_timestamp(mpegInInfo* info, int64_t position) {
  reader_error(info, "Unable to find timestamp for byte 0x%08X%08X", uint32_t(uint64_t(position) >> 32),
               uint32_t(position));
  return 1;
}

// Walks from `from` to the first picture that begins at or after `position`, keeping the last
// picture with a time and the last I picture with a time that begin before it (or, with
// `first_access_point`, stops at the first I picture with a time). 0, or 1 when the input
// ended before anything was found.
int walk(mpegInInfo* info, int64_t from, int64_t position, bool first_access_point, timed_picture* target,
         timed_picture* access_point) {
  mpegin_reader_state* s = reader_state(info);
  seek_stream(info, &s->video_reader, from, 0);
  forget_times(&s->timing);
  parsed_picture pic{};
  // Bounded: a damaged stream whose positions never pass `position` stops after this many.
  for (int k = 0; k < 1 << 16; ++k) {
    if (parse_picture(info, &pic)) break;
    const int64_t gop_time = s->timing.gop_time;
    if (first_access_point) {
      if (pic.type == 1 && pic.time >= 0) {
        *access_point = {pic, gop_time, true};
        *target = *access_point;
        return 0;
      }
      continue;
    }
    if (file_position(info, pic.access_offset, pic.access_packet) >= position) break;
    if (pic.time >= 0) *target = {pic, gop_time, true};
    if (pic.type == 1 && pic.time >= 0) *access_point = {pic, gop_time, true};
  }
  return access_point->found ? 0 : 1;
}

}  // namespace

int time_for_byte(mpegInInfo* info, int64_t position, int32_t choice) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_video_timing* t = &s->timing;
  const bool multiplexed = info->system_stream_type != 0 && t->video_data_packet >= 0;
  const int64_t data_start = multiplexed ? t->video_data_packet : t->video_data_start;
  const int64_t data_end = int64_t(info->file_size);
  if (position > data_end) {
    reader_error(info, "Seek position is past the end of the file");
    return 2;
  }
  s->decode_error = 0;
  const int64_t chunk = s->read_chunk ? s->read_chunk : 1048576;
  const int64_t quarter = chunk / 4 ? chunk / 4 : 1;
  // The first picture from the position, stepping back a read chunk while none follows.
  int64_t P = position;
  parsed_picture pic{};
  for (int guard = 0;; ++guard) {
    if (P >= data_end) P = data_end - chunk;
    if (P < data_start) P = data_start;
    seek_stream(info, &s->video_reader, P, 0);
    forget_times(t);
    if (parse_picture(info, &pic) == 0) break;
    if (P <= data_start || guard > 4096) return no_timestamp(info, position);
    P -= chunk;
  }
  // A picture with its own time stamp (multiplexed input) answers directly.
  if (pic.time > 0) {
    s->play.target_time = pic.time;
    info->target_gop_time = t->gop_time;
    return 0;
  }
  // Pictures timed by their GOP (elementary streams): the last picture beginning before the
  // position, and the I picture decoding would start from, found by stepping back.
  timed_picture target, access_point;
  const bool one = choice >= 2;
  for (int guard = 0;; ++guard) {
    target = timed_picture{};
    access_point = timed_picture{};
    const int rc = walk(info, P, position, one, &target, &access_point);
    if (rc == 0 && target.found) break;
    if (P <= data_start || guard > 4096) {
      // At the start of the data the first I picture with a time stands for both.
      if (!one && walk(info, data_start, 0, true, &target, &access_point) == 0) break;
      return no_timestamp(info, position);
    }
    P = P - quarter > data_start ? P - quarter : data_start;
  }
  s->play.access_point_time = access_point.pic.time;
  info->access_point_gop_time = access_point.gop_time;
  s->play.access_point_pos = file_position(info, access_point.pic.access_offset, access_point.pic.access_packet);
  s->play.target_time = target.pic.time;
  info->target_gop_time = target.gop_time;
  s->play.target_pos = file_position(info, target.pic.access_offset, target.pic.access_packet);
  move_to_access_unit(info, access_point.pic.access_offset, access_point.pic.access_packet);
  return 0;
}
