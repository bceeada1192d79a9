// Stream probing: the codec of a stream's first sample, its description, track id, buffer and
// track media.
#include <algorithm>
#include <cmath>

#include "engine.h"
#include "spl/descriptors.h"
#include "spl/pcm.h"
#include "units.h"
#include "video_units.h"

namespace mp4mux {

namespace {

// Stores a 32-bit value with its most significant byte first, whatever the host's byte order, so
// 176 becomes 00 00 00 B0. The caller must have four writable bytes at p.
void PutWordBE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

}  // namespace

// Fills the picture size, aspect and rate from the video object layer and adds the stream's
// buffer. The stream entry copies the id, handler and codec out of info, so these must be set
// before the call. The track's media is left to the caller, which holds the configuration bytes.
int CMP4MuxerEngine::SetupMpeg4Visual(const SPL_MPEG4::MPEG4HdrVidObjLayer& vol, mux_stream_info* info) {
  info->width = vol.video_object_layer_width;
  info->height = vol.video_object_layer_height;
  // A missing pixel aspect counts as square, so neither term is ever zero.
  info->aspect_x = vol.par_width ? vol.par_width : 1;
  info->aspect_y = vol.par_height ? vol.par_height : 1;
  const uint32_t R = vol.vop_time_increment_resolution;
  // With a fixed rate the ticks per second are divided by the ticks per picture: 30000 / 1001
  // gives about 29.97. Otherwise the resolution itself stands for the rate, so 25 gives 25
  // pictures per second, while 30000 and 60000 are taken as 29.97 and 59.94.
  if (vol.fixed_vop_rate && vol.fixed_vop_time_increment) info->rate = double(R) / vol.fixed_vop_time_increment;
  else if (R == 15) info->rate = 15.0;
  else if (R == 30000) info->rate = 29.97;
  else if (R == 60000) info->rate = 59.94;
  else info->rate = double(R);
  // A resolution of zero ends here, before the division below and before a buffer exists for the
  // stream.
  if (!(info->rate > 0)) return kBadArgument;
  info->unit_duration = 1.0 / info->rate;
  MP4StreamEntry entry{info->stream_id, info->handler_type, info->codec, 0, nullptr};
  // The buffer counts in units of 100 ns and the fraction is cut off: at 30000 / 1001 pictures per
  // second, 333666.67 becomes 333666.
  if (!buffers_->AddStream(entry, int64_t(info->unit_duration * 10000000.0))) return kNoMemory;
  if (mode_ == MP4Mode::PSP) videoCoding_ = info->codec;
  return 0;
}

// Serves both the probed streams and those described by the host. H.263 gets its level and rate
// from the picture size alone; the size and level then go into the record for the track.
int CMP4MuxerEngine::SetupH263(mux_stream_info* info, uint32_t w, uint32_t h) {
  info->width = w;
  info->height = h;
  info->aspect_x = info->aspect_y = 1;
  // The first row that holds both width and height decides. 352x288 is too large for the first and
  // gets 20; 720x480 is too high for the third and gets 70. A size that fits no row gets 10, and
  // so does a zero size.
  const uint32_t level = w <= 176 && h <= 144   ? 10
                         : w <= 352 && h <= 288 ? 20
                         : w <= 720 && h <= 288 ? 60
                         : w <= 720 && h <= 480 ? 70
                                                : 10;
  // The level fixes the nominal rate: 10 gives about 14.99 pictures per second, 20 gives 29.97,
  // and 60 and 70 give 59.94.
  info->rate = level == 10 || level == 45                  ? 15000.0 / 1001
               : level == 20 || level == 30 || level == 40 ? 30000.0 / 1001
               : level >= 50 && level <= 70                ? 60000.0 / 1001
                                                           : 29.97;
  info->unit_duration = 1.0 / info->rate;
  MP4StreamEntry entry{info->stream_id, info->handler_type, info->codec, 0, info};
  if (!buffers_->AddStream(entry, int64_t(info->unit_duration * 10000000.0))) return kNoMemory;
  if (mode_ == MP4Mode::PSP) videoCoding_ = info->codec;
  // "Main", then the level, 0, the width and the height as 32-bit values.
  uint8_t record[20] = {'M', 'a', 'i', 'n'};
  PutWordBE(record + 4, level);
  PutWordBE(record + 12, w);
  PutWordBE(record + 16, h);
  // The box library takes the level as the mode word for the track's time scale.
      return SetTrackMedia(info->stream_id, info->handler_type, info->codec, record, sizeof record, level);
}

// Adds a video stream from the description in info, with no sample to detect from. The stream id
// must already be set, since none is allocated here. A codec other than the two tested is handled
// as JPEG 2000.
int CMP4MuxerEngine::AddPictureStream(mux_stream_info* info) {
  const uint32_t id = info->stream_id;
  int r = 0;
  if (info->codec == FourCC("h263")) {
    // SetupH263 would accept a zero size and give it level 10, so it is refused here.
    if (!info->width || !info->height) return kBadArgument;
    r = SetupH263(info, info->width, info->height);
  } else if (info->codec == FourCC("AVd1")) {
    // DV frames of the host's frame duration (the buffer's parser reads it from the
    // description); the time scale counts thousandths of frames.
    const double scale = info->rate * 1000.0;
    // The scale must survive the conversion to a 32-bit time scale and be at least 1; a rate of 25
    // gives 25000. Written as a negated range, the test also refuses a rate that is not a number.
    if (!info->width || !info->height || !(scale >= 1 && scale < 4294967295.0)) return kBadArgument;
    info->aspect_x = info->aspect_y = 1;
    // The unit duration is used as the caller gave it; it is not derived from the rate here.
    if ((r = AddBuffer(*info, info->codec, info->unit_duration, info)) < 0) return r;
    if ((r = SetTrackMedia(id, info->handler_type, info->codec, info->config, info->config_size, 0)) < 0) return r;
    if ((r = movie_->SetTrackDimensions(id, info->width, info->height)) < 0) return r;
    r = movie_->SetTrackTimeScale(id, uint32_t(scale));
  } else {
    // JPEG 2000: each codestream a sample of 1/25 s, as the probed streams.
    if (mode_ == MP4Mode::PSP) return kNoParser;
    info->aspect_x = info->aspect_y = 1;
    info->rate = 25.0;
    info->unit_duration = 0.04;
    MP4StreamEntry entry{id, info->handler_type, info->codec, 0, nullptr};
    // 400000 units of 100 ns are the 0.04 s set above.
    if (!buffers_->AddStream(entry, 400000)) return kNoMemory;
    if ((r = SetTrackMedia(id, info->handler_type, info->codec, nullptr, 0, 0)) < 0) return r;
    r = movie_->SetTrackDimensions(id, info->width, info->height);
  }
  if (r < 0) return r;
  // Reached only when every step of the chosen branch succeeded; the last call of each branch
  // leaves its result in r for the check above.
  ResetStream(id);
  return 0;
}

// Tries the detectors in a fixed order and the first match wins; a failure after a match is
// returned and no later detector is tried. A match settles the track id first, because the buffer
// entry and the track media are both keyed by info->stream_id. The result is negative on failure,
// and 1 when the first sample starts with a header to be dropped.
int CMP4MuxerEngine::ProbeStream(uint32_t*, const mux_sample& sample, mux_stream_info* info) {
  const uint8_t* data = sample.data;
  const uint32_t size = sample.size;
  int r = 0;
  {
    SPL_H264::H264StreamDescriptor d;
    if (d.Detect(data, size)) {
      info->handler_type = FourCC("vide");
      info->codec = FourCC("h264");
      if ((r = AllocateTrackId(info->handler_type, info)) < 0) return r;
      const SPL_H264::H264HdrSeqParSet& sps = d.seqParSet;
      // The sizes are coded as macroblock counts less one: 119 gives 120 * 16 = 1920. When fields
      // may be coded, a map unit covers two macroblock rows, so 33 gives 34 * 16 * 2 = 1088, the
      // same as 67 in a frame-only stream.
      info->width = (sps.pic_width_in_mbs_minus1 + 1) * 16;
      info->height = (sps.pic_height_in_map_units_minus1 + 1) * 16 * (sps.frame_mbs_only_flag ? 1 : 2);
      // Both terms must be present and non-zero; otherwise the pixels count as square.
      const bool aspect = sps.vui_parameters_present_flag && sps.vui.sar_width && sps.vui.sar_height;
      info->aspect_x = uint16_t(aspect ? sps.vui.sar_width : 1);
      info->aspect_y = uint16_t(aspect ? sps.vui.sar_height : 1);
      info->profile = uint8_t(sps.profile_idc);
      info->level = uint8_t(sps.level_idc);
      // The duration is in units of 100 ns, so 400000 gives a rate of 25. A zero duration leaves
      // both rate and unit duration at zero instead of dividing by it.
      const uint32_t frame = sps.GetFrameDuration();
      info->rate = frame ? 10000000.0 / frame : 0;
      info->unit_duration = info->rate > 0 ? 1.0 / info->rate : 0;
      MP4StreamEntry entry{info->stream_id, info->handler_type, info->codec, 0, nullptr};
      // The duration went through two divisions and may come back slightly below its whole number;
      // adding a half keeps the conversion from losing a unit. An unknown duration still gives 0.
      const double ticks = info->unit_duration * 10000000.0 + 0.5;
      if (!buffers_->AddStream(entry, int64_t(ticks))) return kNoMemory;
      if (mode_ == MP4Mode::PSP) videoCoding_ = info->codec;
      return SetTrackMedia(info->stream_id, info->handler_type, info->codec, d.GetConfigData(), d.GetConfigSize(), 0);
    }
  }
  {
    SPL_MPEG4::MPEG4StreamDescriptor d;
    if (d.Detect(data, size)) {
      info->handler_type = FourCC("vide");
      info->codec = FourCC("mp4 ");
      if ((r = AllocateTrackId(info->handler_type, info)) < 0) return r;
      // This call also adds the buffer, so only the track media remains to be set.
      if ((r = SetupMpeg4Visual(d.vol, info)) < 0) return r;
      return SetTrackMedia(info->stream_id, info->handler_type, info->codec, d.GetConfigData(), d.GetConfigSize(), 0);
    }
  }
  {
    SPL_H263::H263StreamDescriptor d;
    if (d.Detect(data, size)) {
      info->handler_type = FourCC("vide");
      info->codec = FourCC("h263");
      if ((r = AllocateTrackId(info->handler_type, info)) < 0) return r;
      // Negative sizes become 0 before the conversion, where -1 would turn into 4294967295.
      const uint32_t w = uint32_t(std::max(d.picture.GetWidth(), 0)), h = uint32_t(std::max(d.picture.GetHeight(), 0));
      return SetupH263(info, w, h);
    }
  }
  {
    SPL_VES::VESStreamDetector d;
    if (d.Detect(data, size)) {
      // A frame rate outside the eight codes has no frame duration: the input is refused.
      const int64_t frame = Mpeg2FrameDuration(d.seqHdr.frame_rate_code);
      // Nothing in info has been changed yet, and the remaining detectors are not tried.
      if (!frame) return kMP4NotFound;
      info->handler_type = FourCC("vide");
      info->codec = FourCC("mpg2");
      if ((r = AllocateTrackId(info->handler_type, info)) < 0) return r;
      const SPL_VES::VESSeqHdr& h = d.seqHdr;
      // The sequence header holds the low 12 bits and the extension the bits above them: a value
      // of 0 with an extension of 1 is 4096.
      info->width = h.horizontal_size_value | uint32_t(d.seqExt.horizontal_size_extension) << 12;
      info->height = h.vertical_size_value | uint32_t(d.seqExt.vertical_size_extension) << 12;
      info->aspect_x = uint16_t(h.displayWidth ? h.displayWidth : 1);
      info->aspect_y = uint16_t(h.displayHeight ? h.displayHeight : 1);
      info->profile = uint8_t(d.seqExt.profile);
      info->level = uint8_t(d.seqExt.level);
      info->rate = h.frameRate;
      info->unit_duration = 1.0 / info->rate;
      MP4StreamEntry entry{info->stream_id, info->handler_type, info->codec, 0, nullptr};
      // Rounded to the nearest unit: 30000 / 1001 pictures per second give 333667.
      if (!buffers_->AddStream(entry, int64_t(10000000.0 / info->rate + 0.5))) return kNoMemory;
      if (mode_ == MP4Mode::PSP) videoCoding_ = info->codec;
      return SetTrackMedia(info->stream_id, info->handler_type, info->codec, d.GetConfigData(), d.GetConfigSize(), 0);
    }
  }
  {
    SPL_AAC::AACStreamDescriptor d;
    // A stream found with the latm flag is not taken here and goes on to the detectors below.
    if (d.Detect(data, size, true) && !d.latm) {
      const SPL_AAC::AACHdr& h = d.header;
      info->handler_type = FourCC("soun");
      info->codec = FourCC("aac ");
      if ((r = AllocateTrackId(info->handler_type, info)) < 0) return r;
      info->profile = uint8_t(h.profile);
      info->level = h.sampling_frequency_index;
      info->channels = h.channels;
      // In an ADTS header an ID of 0 means MPEG-4 and 1 means MPEG-2.
      info->codec_word = h.ID == 0 ? 2 : 1;
      // The units of rate and unit_duration depend on the codec. Here and for MP3 they are
      // kilohertz and milliseconds per sample, for video pictures per second and seconds, and for
      // the PCM kinds hertz and units of 100 ns.
      info->rate = double(h.samplingRate / 1000);
      info->unit_duration = info->rate > 0 ? 1.0 / info->rate : 0;
      if ((r = AddBuffer(*info, info->codec, info->unit_duration)) < 0) return r;
      const uint32_t aot = h.profile + 1;
      // The two-byte AudioSpecificConfig: 5 bits of object type, 4 of frequency index and 4 of
      // channel configuration. Profile 1, index 3 and two channels give object type 2 and the
      // bytes 11 90 in hexadecimal.
      const uint8_t config[2] = {uint8_t(aot << 3 | h.sampling_frequency_index >> 1),
                                 uint8_t((h.sampling_frequency_index & 1) << 7 | (h.channel_configuration & 15) << 3)};
      return SetTrackMedia(info->stream_id, info->handler_type, info->codec, config, 2, 0);
    }
  }
  {
    // Frames may follow a tag or other bytes (an ID3 tag before the first frame), and an
    // encoder's information frame may differ from the frames after it in its header flags:
    // detection starts again after such a first frame.
    SPL_AES::AESStreamDescriptor d;
    bool found = d.Detect(data, size, false);
    uint32_t from = 0;
    // At most two restarts. Each continues behind the frame the previous one skipped, because from
    // is an offset into the whole sample.
    for (int attempt = 0; !found && attempt < 2; ++attempt) {
      uint32_t p = from;
      SPL_AES::AESHdr first;
      while (p + 4 <= size && !first.Parse(data + p, size - p)) ++p;
      // Gives up when no header was found or the frame reaches the end of the data, which would
      // leave nothing to detect in. The sum is made in 64 bits so that it cannot wrap.
      if (p + 4 > size || uint64_t(p) + first.frameLength >= size) break;
      from = p + first.frameLength;
      found = d.Detect(data + from, size - from, false);
    }
    if (found) {
      const SPL_AES::AESHdr& h = d.header;
      info->handler_type = FourCC("soun");
      info->codec = FourCC("mp3 ");
      if ((r = AllocateTrackId(info->handler_type, info)) < 0) return r;
      info->profile = uint8_t(h.layer);
      info->level = uint8_t(h.version);
      info->channels = uint8_t(h.GetChannels());
      info->rate = h.samplingRate * 0.001;
      info->unit_duration = info->rate > 0 ? 1.0 / info->rate : 0;
      if ((r = AddBuffer(*info, info->codec, info->unit_duration)) < 0) return r;
      // The sample entry reads the channel mode and the sampling rate from words 1 and 2.
      uint8_t config[12];
      PutWordBE(config, 2);
      PutWordBE(config + 4, h.mode);
      PutWordBE(config + 8, h.samplingRate);
      return SetTrackMedia(info->stream_id, info->handler_type, info->codec, config, 12, 0);
    }
  }
  {
    AmrStreamInfo amr;
    if (amr.Detect(data, size)) {
      info->handler_type = FourCC("soun");
      info->codec = FourCC("amr ");
      if ((r = AllocateTrackId(info->handler_type, info)) < 0) return r;
      info->channels = 1;
      info->rate = amr.samplingRate;
      info->unit_duration = 0.02;
      MP4StreamEntry entry{info->stream_id, info->handler_type, info->codec, 0, nullptr};
      if (!buffers_->AddStream(entry, 200000)) return kNoMemory;
      // The configuration is the same for every rate, so the last argument makes the difference: 0
      // for 8000 Hz, 2 otherwise.
      return SetTrackMedia(info->stream_id, info->handler_type, info->codec, kAmrConfig, sizeof kAmrConfig,
                           amr.samplingRate != 8000 ? 2 : 0);
    }
  }
  {
    // A WAV file as "twos"; one without a valid 16-bit header is not recognised.
    WAVHdr wav;
    // Parse must come first, as it fills the header that WavAccepted judges.
    if (wav.Parse(data, size) && WavAccepted(wav)) {
      info->handler_type = FourCC("soun");
      info->codec = FourCC("twos");
      if ((r = AllocateTrackId(info->handler_type, info)) < 0) return r;
      info->channels = uint8_t(wav.channels);
      info->rate = double(wav.samplingRate);
      info->unit_duration = 10000000.0 / info->rate;
      MP4StreamEntry entry{info->stream_id, info->handler_type, info->codec, 0, nullptr};
      // The fraction is cut off: at 44100 Hz a sample lasts 226.76 units and the buffer gets 226.
      if (!buffers_->AddStream(entry, int64_t(info->unit_duration))) return kNoMemory;
      // The PCM record: little-endian words, of which the sample entry reads the channels
      // (word 2), the rate (word 3) and the bits per sample (word 4).
      uint8_t record[32] = {};
      const uint32_t words[8] = {1, 0, wav.channels, wav.samplingRate, wav.bitsPerSample, wav.byteRate,
                                 uint32_t(wav.channels) * 2u, wav.dataSize};
      // Shifting writes the low byte first on any host: 48000 becomes 80 BB 00 00.
      for (int k = 0; k < 8; ++k)
        for (int b = 0; b < 4; ++b) record[k * 4 + b] = uint8_t(words[k] >> (8 * b));
      return SetTrackMedia(info->stream_id, info->handler_type, info->codec, record, sizeof record, 0);
    }
  }
  {
    // An LPCM elementary stream (our PCM encoder's DVD LPCM): the 8-byte stream header, then
    // 16-bit big-endian samples, kept as they are in a "twos" entry. The engine drops the
    // header from the first sample (result 1).
    SPL_LPCM::LPCMStreamDescriptor d;
    if (d.Detect(data, size) && LpcmAccepted(d.header)) {
      const SPL_LPCM::LPCMHdr& h = d.header;
      info->handler_type = FourCC("soun");
      info->codec = FourCC("twos");
      if ((r = AllocateTrackId(info->handler_type, info)) < 0) return r;
      info->channels = h.channels;
      // Set before the buffer is added, because the entry carries a pointer to info and the parser
      // reads it there.
      info->sample_bits = uint16_t(h.bitsPerSample);
      info->rate = double(h.samplingRate);
      info->unit_duration = 10000000.0 / info->rate;
      // The buffer's parser ("lpcm") takes its format from the record when it is made.
      MP4StreamEntry entry{info->stream_id, info->handler_type, FourCC("lpcm"), 0, info};
      // The buffer is keyed to "lpcm" for its parser, while the track is described as "twos".
      if (!buffers_->AddStream(entry, int64_t(info->unit_duration))) return kNoMemory;
      // Needed only while the parser was made; the track gets the bits per sample from the record
      // below.
      info->sample_bits = 0;
      // The LPCM record: nine little-endian words, of which the sample entry reads the rate
      // (word 3), the bits per sample (word 6) and the channels (word 7).
      const uint32_t words[9] = {1,
                                 h.emphasis,
                                 h.mute,
                                 h.samplingRate,
                                 h.quantizationWordLength,
                                 h.samplingFrequency,
                                 h.bitsPerSample,
                                 h.channels,
                                 h.dynamicRangeControl};
      uint8_t record[36] = {};
      for (int k = 0; k < 9; ++k)
        for (int b = 0; b < 4; ++b) record[k * 4 + b] = uint8_t(words[k] >> (8 * b));
      // WAV passes the same codec with a differently laid out record and 0 as the last argument;
      // this record goes with 1.
      r = SetTrackMedia(info->stream_id, info->handler_type, info->codec, record, sizeof record, 1);
      // Errors pass through unchanged, and any other result becomes 1.
      return r < 0 ? r : 1;
    }
  }
  {
    JPEG2000HdrSIZ siz;
    if (CMP4StreamParserJPEG2000::Probe(&siz, data, size)) {
      // Refused before a track id or buffer is taken.
      if (mode_ == MP4Mode::PSP) return kNoParser;
      info->handler_type = FourCC("vide");
      info->codec = FourCC("jp2c");
      if ((r = AllocateTrackId(info->handler_type, info)) < 0) return r;
      info->width = siz.width;
      info->height = siz.height;
      info->aspect_x = info->aspect_y = 1;
      info->rate = 25.0;
      info->unit_duration = 0.04;
      MP4StreamEntry entry{info->stream_id, info->handler_type, info->codec, 0, nullptr};
      if (!buffers_->AddStream(entry, 400000)) return kNoMemory;
      if ((r = SetTrackMedia(info->stream_id, info->handler_type, info->codec, nullptr, 0, 0)) < 0) return r;
      // No record was passed with the track media, so the picture size is given separately.
      return movie_->SetTrackDimensions(info->stream_id, siz.width, siz.height);
    }
  }
  // No detector matched: info is as the caller passed it, and no track id or buffer was taken.
  return kMP4NotFound;
}

}  // namespace mp4mux
