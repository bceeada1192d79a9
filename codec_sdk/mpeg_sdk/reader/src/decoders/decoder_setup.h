// What turns an open file's compressed data into output: the two output picture buffers, the
// captured sequence header, the video and sub-picture decoders and the audio decoder, each a
// bufstream-shaped object of a library bound from the reader's folder.
#pragma once

#include "container.h"  // capture_sequence_header
#include "reader_state.h"

// Sizes the output picture by `output_fourcc` (pitches in the record) and allocates the two
// buffers: 0, or 1 with the message printed. Caller-fed streams and external frame buffers
// allocate nothing.
int create_picture_buffers(mpegInInfo* info);
// Creates and initialises the video decoder (and the sub-picture decoder when the file has
// sub-pictures), from the stream or from a stored sequence record: 0, or 1 with the message.
int create_video_decoder(mpegInInfo* info, const mpegInInfo* stored);
// Creates the audio decoder `audio_kind` needs (none for the PCM kinds) and the audio frame
// buffer: 0, or 1 with the message.
int create_audio_decoder(mpegInInfo* info);
// Frees the video and sub-picture decoders (and the picture buffers) of a stream that is dropped.
void drop_video_decoder(mpegInInfo* info);
// Frees the audio decoder and the audio frame buffer of a stream that is dropped.
void drop_audio_decoder(mpegInInfo* info);
// Frees the decoders, picture and audio buffers and unbinds the decoder libraries.
void release_decoders(mpegInInfo* info);
