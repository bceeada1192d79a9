// The stream information messages to the output: what the streams are (video and audio
// information, pulldown and audio frame duration) and where each picture and audio frame
// landed, for the index side files of an output that knows the identifiers.
#pragma once

#include <cstdint>

#include "mux_object.h"

// The video information record and the pulldown message of a video input.
void mux_send_video_info(mpeg_mux* mux, const mux_video_input* v);
// The audio information record of an audio input and, when asked, its frame duration message.
void mux_send_audio_info(mpeg_mux* mux, const mux_audio_input* a, bool with_duration);
// A picture of a video input began in the pack at `position` as its `mark`-th picture: its
// record leaves in display order (one record may wait for the pictures shown before it).
void mux_picture_begun(mpeg_mux* mux, mux_video_input* v, int64_t position, int32_t mark, int64_t pts);
// Sends the record still waiting, if any.
void mux_flush_picture_index(mpeg_mux* mux, mux_video_input* v);
// A new file part counts its pictures from 0 again.
void mux_restart_picture_index(mux_video_input* v);
// An audio frame of `size` bytes began in the pack at `position`, the `value`-th frame begun in
// its packet: its index record, and its side record when the output options ask for them.
void mux_audio_frame_begun(mpeg_mux* mux, int64_t position, uint32_t value, int64_t pts, uint32_t size);
// Sends an identifier without data.
void mux_send_mark(mpeg_mux* mux, uint32_t id);
