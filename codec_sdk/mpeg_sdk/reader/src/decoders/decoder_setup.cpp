// Picture buffers, sequence capture and decoder creation.
#include "decoder_setup.h"

#include <math.h>
#include <string.h>

#include "decoder_calls.h"
#include "dolby_probe.h"
#include "es_bit_reader.h"

namespace {

// Turns an open stream's settings into picture buffers, a video decoder, an optional sub-picture
// decoder and an audio decoder, all kept in the reader state. The create functions first release
// what an earlier call left, then bind a library, open a decoder through its entry table, send
// flags, feed it a header and ask it to initialise its parser. A failed step prints a message and
// returns 1 without undoing earlier steps; what was already stored in the state stays there until
// a drop function or release_decoders frees it. Decoders are closed before their library is
// unbound.
typedef bufstream* (*video_open_fn)(void* lookup, int32_t flags, int32_t reserved);
typedef bufstream* (*subpicture_open_fn)(resource_lookup lookup, int32_t pal_flag);
typedef int32_t (*version_fn)(void);
typedef bufstream* (*mpeg_audio_open_fn)(resource_lookup lookup, int32_t reserved0, int32_t reserved1);
typedef bufstream* (*aac_open_fn)(resource_lookup lookup);

// Output layout of a FourCC: bytes of one picture and the record's pitches, or 0 when the
// FourCC is not supported.
uint64_t picture_layout(mpegInInfo* info, uint32_t code) {
  // 64-bit sizes keep the products below from wrapping, so the caller can compare the true byte
  // count with its limit.
  const uint64_t w = info->horizontal_size, h = info->vertical_size;
  switch (code) {
    case fourcc("I420"):
    case fourcc("YV12"):
      info->luma_pitch = uint32_t(w);
      info->luma_height = uint32_t(h);
      info->chroma_pitch = uint32_t(w / 2);
      info->chroma_height = uint32_t(h / 2);
      return w * h + 2 * (w / 2) * (h / 2);
    case fourcc("R565"):
    case fourcc("R555"):
      // Rounds the row up to a multiple of four bytes: width 5 needs 10 bytes, and (10 + 2) & ~3
      // gives 12.
      info->rgb_pitch = uint32_t((2 * w + 2) & ~uint64_t(3));
      return h * info->rgb_pitch;
    case fourcc("BGR3"):
      // Also a four-byte multiple that holds the row: width 5 needs 15 bytes, and 3 * 6 = 18 is
      // cut to 16; width 4 gives 15, cut to 12.
      info->rgb_pitch = uint32_t((3 * (w + 1)) & ~uint64_t(3));
      return h * info->rgb_pitch;
    case fourcc("BGR4"):
    case fourcc("BGRA"):
    case fourcc("R32C"):
      info->rgb_pitch = uint32_t(4 * w);
      return h * info->rgb_pitch;
    case fourcc("VUYA"):
      info->luma_pitch = uint32_t(4 * w);
      info->luma_height = uint32_t(h);
      info->chroma_pitch = info->chroma_height = 0;
      return uint64_t(info->luma_pitch) * h;
    case fourcc("YUY2"):
    case fourcc("YUYV"):
    case fourcc("UYVY"):
    case fourcc("YuYv"):
      info->luma_pitch = uint32_t(2 * w);
      info->luma_height = uint32_t(h);
      info->chroma_pitch = info->chroma_height = 0;
      return uint64_t(info->luma_pitch) * h;
    default:
      return 0;
  }
}

bool planar(uint32_t code) { return planar_fourcc(code); }

// Works on a copy because picture_layout writes pitches into the record it is given. An unknown
// size is replaced by 16 x 16, since a zero size would make a known FourCC return 0 and look
// unsupported.
bool supported(mpegInInfo* info, uint32_t code) {
  mpegInInfo probe = *info;
  if (info->horizontal_size == 0) probe.horizontal_size = probe.vertical_size = 16;
  if (picture_layout(&probe, code)) return true;
  reader_error(info, "Unsupported fourcc type: 0x%08X", code);
  return false;
}

// A missing decoder or slot answers 1, so callers that test for nonzero take it as a failed
// request.
int32_t aux(bufstream* b, uint32_t offs, uint32_t id, void* ptr = nullptr, uint32_t size = 0) {
  return decoder_aux(b, offs, id, ptr, size, 1);
}

// Returns the number of bytes the decoder took. 0 also stands for a missing decoder or slot, and
// the callers treat it as a rejected header.
uint32_t feed(bufstream* b, const uint8_t* data, uint32_t n) {
  return b && b->copy_bytes ? b->copy_bytes(b, const_cast<uint8_t*>(data), n) : 0;
}

// Runs done before free and then clears the caller's pointer, so closing twice does nothing the
// second time.
void close_decoder(bufstream** b, int32_t done_flag) {
  if (!*b) return;
  if ((*b)->done) (*b)->done(*b, done_flag);
  if ((*b)->free) (*b)->free(*b);
  *b = nullptr;
}

// entries[0] marks a library as bound, so repeated calls return at once. After a failed bind the
// library record is reset, which leaves the next call free to try again.
int bind(mpegInInfo* info, sibling_library* lib, const sibling_entry_table& table, void** entries) {
  mpegin_reader_state* s = reader_state(info);
  if (entries[0]) return 0;
  if (sibling_bind(lib, s->library_folder, table, entries) == 0) return 0;
  sibling_library_reset(lib);
  return 1;
}

void unbind(sibling_library* lib, void** entries, int count) {
  if (!lib->module && !entries[0]) return;
  sibling_unbind(lib, entries, count);
  sibling_library_reset(lib);
}

// Only plane 0 is an allocation; planes 1 and 2 point into it and must not be freed. Clearing vro
// as a whole also zeroes its byte count, so the next scaled picture allocates a new staging
// buffer.
void free_picture_buffers(mpegin_reader_state* s) {
  for (auto& picture : s->picture_buffer) {
    if (picture[0]) s->free_fn(picture[0]);
    picture[0] = picture[1] = picture[2] = nullptr;
  }
  s->picture_buffer_bytes = 0;
  if (s->vro.buffer) s->free_fn(s->vro.buffer);
  s->vro = {};
}

}  // namespace

int create_picture_buffers(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  // Registered before anything is allocated, so the state already carries its cleanup function if
  // a later step fails.
  s->release_decoders = &release_decoders;
  if (!info->is_mpeg2) {
    // MPEG-1 pictures are progressive frames in 4:2:0.
    if (!info->is_h264) {
      info->progressive_sequence = 1;
      info->progressive_frame = 1;
      info->picture_structure = 3;
    }
    info->chroma_format = 1;
    info->matrix_coefficients = 5;
  }
  s->pictures_decoded = 0;
  // Old buffers go before the early return below, so a switch to an external frame buffer leaves
  // none behind.
  free_picture_buffers(s);
  if (s->open_mode == 1 || info->external_frame_buffer) return 0;
  const uint32_t code = info->output_fourcc;
  const uint64_t bytes = picture_layout(info, code);
  if (!bytes) {
    reader_error(info, "Unsupported fourcc type: 0x%08X", code);
    return 1;
  }
  if (bytes > 0x7FFFFFFFu) {
    reader_error(info, "pic_buffer[0]%s malloc failed", planar(code) ? "[0]" : "");
    return 1;
  }
  for (int i = 0; i < 2; ++i) {
    s->picture_buffer[i][0] = static_cast<uint8_t*>(s->malloc_fn(size_t(bytes)));
    if (!s->picture_buffer[i][0]) {
      reader_error(info, "pic_buffer[%d]%s malloc failed", i, planar(code) ? "[0]" : "");
      return 1;
    }
    // Planes share one block. At 720 x 480 luma takes 345600 bytes and each chroma plane 86400, so
    // plane 1 starts at 345600, plane 2 at 432000, and the block is 518400 bytes.
    if (planar(code)) {
      const size_t luma = size_t(info->luma_pitch) * info->luma_height;
      const size_t chroma = size_t(info->chroma_pitch) * info->chroma_height;
      s->picture_buffer[i][1] = s->picture_buffer[i][0] + luma;
      s->picture_buffer[i][2] = s->picture_buffer[i][1] + chroma;
    }
  }
  // Set only once both buffers exist; after a failed allocation it stays 0.
  s->picture_buffer_bytes = uint32_t(bytes);
  return 0;
}

int create_video_decoder(mpegInInfo* info, const mpegInInfo* stored) {
  mpegin_reader_state* s = reader_state(info);
  s->release_decoders = &release_decoders;
  void* lookup = reinterpret_cast<void*>(s->lookup);
  // Closes the old decoders but keeps their libraries bound, so bind returns early when the same
  // codec is opened again.
  close_decoder(&s->video_decoder, 0);
  close_decoder(&s->subpicture_decoder, 1);
  if (s->overlay.reader.output) close_es_stream(info, &s->overlay.reader);
  s->overlay = mpegin_overlay{};
  bufstream* dec = nullptr;
  if (!info->is_h264) {
    // Version 1 stands when the library offers no version entry.
    s->decoder_version = 1;
    if (bind(info, &s->mpgvdec_lib, kMpgvdecTable, s->mpgvdec_fn)) {
      reader_error(info, "Unable to create video decoder");
      return 1;
    }
    dec = reinterpret_cast<video_open_fn>(s->mpgvdec_fn[0])(lookup, 0, 0);
    if (s->mpgvdec_fn[2]) s->decoder_version = reinterpret_cast<version_fn>(s->mpgvdec_fn[2])();
  } else {
    // GOP mode (use_all_frames) converts H.264 pictures into the reader's own buffers.
    if (!info->external_frame_buffer && !info->use_all_frames) {
      reader_error(info, "An external frame buffer must be used with H264 video");
      return 1;
    }
    if (bind(info, &s->h264dec_lib, kH264decTable, s->h264dec_fn)) {
      reader_error(info, "Unable to create video decoder");
      return 1;
    }
    dec = reinterpret_cast<video_open_fn>(s->h264dec_fn[0])(lookup, 0, 0);
  }
  if (!dec) {
    reader_error(info, "Unable to create video decoder");
    return 1;
  }
  // Stored before the steps that can fail, so that release_decoders can still close it after an
  // error.
  s->video_decoder = dec;
  uint32_t flags = 0;
  // The H.264 decoder reorders its pictures itself, also for the reader's own buffers.
  if (info->external_frame_buffer || info->is_h264) flags |= 0x10;
  if (s->container_flags & CONTAINER_FILE_LIST) flags |= 0x20;
  if (info->is_h264 && info->h264_output_option) flags |= 0x40;
  // The combined flags are remembered as sent; the caller's own video_decoder_flags field is not
  // changed.
  s->decoder_flags_sent = info->video_decoder_flags | flags;
  aux(dec, s->decoder_flags_sent, 0x10002);
  aux(dec, 0, 0x101B3);
  if (!stored) {
    if (capture_sequence_header(info)) return 1;
    if (feed(dec, info->sequence_header, 150) == 0) {
      reader_error(info, "Unable to find sequence header");
      return 1;
    }
  } else {
    // At most 150 bytes of a stored header are fed: a length of 200 gives 150, and a length of 0
    // fails without a call to the decoder.
    const uint32_t n = stored->sequence_header_length < 150 ? stored->sequence_header_length : 150;
    if (!n || feed(dec, stored->sequence_header, n) == 0) {
      reader_error(info, "Unable to find an existing sequence header");
      return 1;
    }
  }
  // The parser is initialised from the header just fed, so this request has to follow the feed.
  if (aux(dec, 0, 0x10202) != 0) {
    reader_error(info, "Could not find initialize frame parser");
    return 1;
  }
  // The size at open. vro_scale_picture compares later pictures with it to decide whether they
  // need scaling.
  s->decoder_width = info->horizontal_size;
  s->decoder_height = info->vertical_size;
  if (!info->external_frame_buffer) {
    s->decoder_fourcc = info->output_fourcc;
    if (!supported(info, info->output_fourcc)) return 1;
  }
  if (info->has_subpicture) {
    // With MPEG video the library is already bound; with H.264 video this is where it gets bound
    // for sub-pictures.
    if (!s->mpgvdec_fn[1] && bind(info, &s->mpgvdec_lib, kMpgvdecTable, s->mpgvdec_fn)) {
      reader_error(info, "Unable to create subpicture decoder");
      return 1;
    }
    // Frame rate code 3 is 25 frames per second in MPEG video, which sets the PAL argument.
    s->subpicture_decoder =
        reinterpret_cast<subpicture_open_fn>(s->mpgvdec_fn[1])(s->lookup, info->frame_rate_code == 3 ? 1 : 0);
    if (!s->subpicture_decoder) {
      reader_error(info, "Unable to create subpicture decoder");
      return 1;
    }
    if (!info->external_frame_buffer) {
      s->subpicture_width = info->horizontal_size;
      s->subpicture_height = info->vertical_size;
      s->subpicture_fourcc = info->output_fourcc;
    }
  }
  return 0;
}

int create_audio_decoder(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  s->release_decoders = &release_decoders;
  // Also frees the frame buffer and unbinds the audio libraries, so each call starts from nothing.
  drop_audio_decoder(info);
  const uint32_t kind = info->audio_kind;
  if (kind != 4 && kind != 10 && kind != 11) {
    // One decoded frame in the output layout, twice over.
    const uint64_t bytes = uint64_t(info->samples_per_audio_frame) * info->bytes_per_sample_frame * 2;
    // A size of zero skips the allocation and ends in the same error as a failed one. For example,
    // 1152 samples of 4 bytes give 1152 * 4 * 2 = 9216 bytes.
    s->audio_frame_buffer = bytes && bytes <= 0x7FFFFFFFu ? static_cast<uint8_t*>(s->malloc_fn(size_t(bytes))) : nullptr;
    if (!s->audio_frame_buffer) {
      reader_error(info, "Unable to allocate memory for audio frame buffer");
      return 1;
    }
    s->audio_frame_buffer_bytes = uint32_t(bytes);
  }
  // Kinds 12 to 14 leave here with a frame buffer but no decoder; 4, 10 and 11 have neither.
  if (kind == 4 || (kind >= 10 && kind <= 14)) return 0;  // PCM needs no decoder
  bufstream* dec = nullptr;
  if (kind == 5) {
    // Has to come first: the open entry called next is taken from dolby_fn.
    if (dolby_probe(info)) {
      reader_error(info, "Unable to create AC3 decoder");
      return 1;
    }
    dec = reinterpret_cast<dolby_open_fn>(s->dolby_fn[0])(s->lookup, info->decoder_context, 0);
    if (!dec) {
      reader_error(info, "Unable to create AC3 decoder");
      return 1;
    }
    s->audio_decoder = dec;
    aux(dec, info->audio_decoder_flags, 0x10002);
    aux(dec, 0, 0x10FFF);
    if (feed(dec, info->audio_header, 84) == 0) {
      reader_error(info, "Unable to find AC3 sync header");
      return 1;
    }
    // The result is not checked. A later successful 445-byte 0x10012 request through
    // mpegInAudioAuxinfo overwrites this copy of the configuration.
    aux(dec, 0, 0x10011, s->ac3_config, sizeof s->ac3_config);
    if (aux(dec, 0, 0x10202) != 0) {
      reader_error(info, "Could not find initialize AC3 frame parser");
      return 1;
    }
    return 0;
  }
  if (kind != 1 && kind != 2 && kind != 3 && kind != 6 && kind != 7) {
    reader_error(info, "Unable to create audio decoder");
    return 1;
  }
  // Layer code 0 selects the AAC library, any other value the MPEG audio one. A failed bind leaves
  // dec null and reaches the shared error below.
  if (info->mpeg_layer_code == 0) {
    if (!bind(info, &s->aacadec_lib, kAacadecTable, s->aacadec_fn)) {
      dec = reinterpret_cast<aac_open_fn>(s->aacadec_fn[0])(s->lookup);
    }
  } else if (!bind(info, &s->mpgadec_lib, kMpgadecTable, s->mpgadec_fn)) {
    dec = reinterpret_cast<mpeg_audio_open_fn>(s->mpgadec_fn[0])(s->lookup, 0, 0);
  }
  if (!dec) {
    reader_error(info, "Unable to create audio decoder");
    return 1;
  }
  s->audio_decoder = dec;
  aux(dec, info->audio_decoder_flags, 0x10002);
  aux(dec, 0, 0x10FFF);
  // audio_header_word serves as the header's byte count here. A count that is not below the
  // array's size becomes 0 and fails, rather than being trimmed as the stored sequence header is.
  const uint32_t n = info->audio_header_word < sizeof info->audio_header ? info->audio_header_word : 0;
  if (!n || feed(dec, info->audio_header, n) == 0) {
    reader_error(info, "Unable to find audio sync header");
    return 1;
  }
  if (aux(dec, 0, 0x10202) != 0) {
    reader_error(info, "Could not initialize audio frame parser");
    return 1;
  }
  return 0;
}

// The decoders' done and free functions belong to the libraries, so both are closed before the
// unbinding. The picture buffers go too, and create_picture_buffers must run again before they can
// be used.
void drop_video_decoder(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  close_decoder(&s->video_decoder, 0);
  close_decoder(&s->subpicture_decoder, 1);
  if (s->overlay.reader.output) close_es_stream(info, &s->overlay.reader);
  s->overlay = mpegin_overlay{};
  unbind(&s->mpgvdec_lib, s->mpgvdec_fn, 3);
  unbind(&s->h264dec_lib, s->h264dec_fn, 1);
  free_picture_buffers(s);
}

// Closes the audio stream reader and resets its position and leftover count along with the
// decoder, so no data of the dropped stream carries over.
void drop_audio_decoder(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  if (s->audio.reader.output) close_es_stream(info, &s->audio.reader);
  s->audio.position = -1;
  s->audio.leftover = s->audio.leftover_at = 0;
  close_decoder(&s->audio_decoder, 1);
  unbind(&s->mpgadec_lib, s->mpgadec_fn, 1);
  unbind(&s->aacadec_lib, s->aacadec_fn, 1);
  if (s->dolby_lib.module || s->dolby_fn[0]) dolby_unbind(info);
  if (s->audio_frame_buffer) s->free_fn(s->audio_frame_buffer);
  s->audio_frame_buffer = nullptr;
  s->audio_frame_buffer_bytes = 0;
}

void release_decoders(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  if (!s) return;
  // GOP state goes first: free_gop_buffers stops the reader thread and clears the playback feed
  // before the decoders disappear. Once the GOP state is gone, a repeated call returns at once.
  if (s->release_gop) s->release_gop(info);
  drop_video_decoder(info);
  drop_audio_decoder(info);
}
