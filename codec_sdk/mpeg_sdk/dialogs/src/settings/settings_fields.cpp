/*
 * Builds one static table on first use that ties text keys to typed places in the combined block,
 * then serves reads and writes through it. read_field and write_field convert a value for one
 * table entry. The by-index calls pick an entry from the 301-name list and hand it to them without
 * a dialog record, and the line functions go from text to name, to index, to one of those calls.
 * Entries are also found by position, so the order of the add calls in build fixes the file order
 * and part of the name numbering.
 */
#include "settings_fields.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>

#include "block_access.h"

namespace {

// Counts from the start of the combined block, not of the video record, because read_field and
// write_field add the offset to the block's own address.
constexpr uint32_t V(size_t field) { return uint32_t(offsetof(mpeg_all_settings, video) + field); }
#define VF(field) V(offsetof(mpeg_v_settings, field))
#define TAIL(field) uint32_t(offsetof(mpeg_all_settings, field))

// Owns the key texts the table is built with (a deque never moves its elements).
std::deque<std::string>& key_texts() {
  static std::deque<std::string> texts;
  return texts;
}

// by_index points into fields and by_key holds positions in it, so fields must not grow once
// by_index is filled. Returning the table from build keeps the pointers good, as a moved vector
// leaves its elements where they are; a copied table would still point into the original.
struct table {
  std::vector<settings_field> fields;
  size_t ini_keys = 0;
  std::unordered_map<std::string, size_t> by_key;
  std::vector<const settings_field*> by_index;  // the 301 names
  std::vector<std::string> names;
};

// Leaves switch_offset at 0 and after_motion false; build patches them afterwards for the matrix
// elements and the second group.
void add(std::vector<settings_field>& t, const char* section, const char* key, uint32_t offset,
         settings_field_kind kind = FIELD_I32, uint32_t flag = 0, settings_field_role role = ROLE_PLAIN) {
  t.push_back({section, key, kind, role, offset, flag, 0, false});
}

// The pointer goes into settings_field::key and has to last as long as the table. A vector of
// strings would not do: growing it moves the string objects, and a short text can live inside the
// object itself.
const char* keep(const std::string& s) {
  key_texts().push_back(s);
  return key_texts().back().c_str();
}

// Works in three steps: the 303 INI keys in save order, two more fields without a section, then
// the names, resolved to entries through by_key. Five INI keys get no name index: settingsVersion,
// horzSize, vertSize, audioFreq and twoPass.
table build() {
  table r;
  std::vector<settings_field>& t = r.fields;
  const char* basic = "basic";
  // Offset 0 is not a location here: reading this kind gives the constant 2 and writing it does
  // nothing. twoPass below also ignores its offset, as its byte is in the dialog record.
  add(t, basic, "settingsVersion", 0, FIELD_VERSION);
  add(t, basic, "online", TAIL(performance_mode));
  add(t, basic, "perfLevel", TAIL(performance_level));
  add(t, basic, "motionSearchType", VF(motion_search_type), FIELD_S8);
  add(t, basic, "mpegType", VF(mpeg_type));
  add(t, basic, "deinterlacing_mode", VF(deinterlacing_mode));
  add(t, basic, "relaxed_standards", VF(relaxed_standards));
  add(t, basic, "horzSize", VF(horizontal_size), FIELD_I32, MPGDLG_FRAME_SIZE);
  add(t, basic, "vertSize", VF(vertical_size), FIELD_I32, MPGDLG_FRAME_SIZE);
  add(t, basic, "audioFreq", TAIL(audio_sample_rate), FIELD_I32, MPGDLG_SAMPLE_RATE);
  add(t, basic, "twoPass", 0, FIELD_TWO_PASS, MPGDLG_TWO_PASS);

  const char* video = "video";
  add(t, video, "videoPulldownFlag", VF(pulldown_flag));
  add(t, video, "rateControlMode", VF(rate_control_mode), FIELD_I32, 0, ROLE_RATE_CONTROL);
  add(t, video, "aspectRatio", VF(aspect_ratio));
  add(t, video, "frameRateCode", VF(frame_rate_code));
  add(t, video, "iFramesInGOP", VF(i_frame_distance));
  add(t, video, "ipFrameDistance", VF(p_frame_distance));
  add(t, video, "bitrateFlag", VF(bit_rate_mode));
  add(t, video, "mquantValue", VF(mquant_value));
  add(t, video, "constBitrate", VF(bit_rate), FIELD_F64);
  add(t, video, "maxBitrate", VF(max_bit_rate), FIELD_F64);
  add(t, video, "avgBitrate", VF(avg_bit_rate), FIELD_F64);
  add(t, video, "minBitrate", VF(min_bit_rate), FIELD_F64);
  add(t, video, "timeCode0", VF(timecode0));
  add(t, video, "dropFrameTC", VF(drop_frame_timecode));
  add(t, video, "constrParms", VF(constrained_parameters_flag), FIELD_I32, 0, ROLE_UNCOUNTED);
  add(t, video, "closedGOPs", VF(closed_gops), FIELD_I32, 0, ROLE_UNCOUNTED);

  const char* audio = "audio";
  // The slot can also hold a pcm_a_settings, so an offset is the slot's start plus the field's
  // place in mpeg_a_settings. After a PCM source these keys address the same bytes under the MPEG
  // audio layout.
  const uint32_t A = uint32_t(kAudioSlot);
  add(t, audio, "audioLayer", A + offsetof(mpeg_a_settings, audioLayer));
  add(t, audio, "audioMode", A + offsetof(mpeg_a_settings, audioMode));
  add(t, audio, "deEmphasis", A + offsetof(mpeg_a_settings, deEmphasis));
  add(t, audio, "audioBitrate", A + offsetof(mpeg_a_settings, audioBitrate));
  add(t, audio, "privateBit", A + offsetof(mpeg_a_settings, privateBit));
  add(t, audio, "copyrightBit", A + offsetof(mpeg_a_settings, copyrightBit));
  add(t, audio, "originalBit", A + offsetof(mpeg_a_settings, originalBit));
  add(t, audio, "errorProtection", A + offsetof(mpeg_a_settings, errorProtection));
  add(t, audio, "psychModel", A + offsetof(mpeg_a_settings, psychModel));

  const char* mux = "multiplex";
// The key text is the field's own identifier. Renaming a field therefore renames its key in saved
// files, and the literal name list below would no longer find it.
#define MUXKEY(name) add(t, mux, #name, uint32_t(DLG_MUX(name)))
  MUXKEY(programStreamType);
  MUXKEY(vbrMultiplex);
  MUXKEY(padVCDAudio);
  MUXKEY(writeProgramEndCode);
  MUXKEY(muxSVCDScanOffsets);
  MUXKEY(alignSequenceHeaders);
  MUXKEY(usePrivateStream2);
  MUXKEY(userMuxRateBPS);
  MUXKEY(frameTimestamps);
  MUXKEY(muxPulldownFlag);
  MUXKEY(userMuxRate);
  MUXKEY(sectorSize);
  MUXKEY(packetsPerPack);
  MUXKEY(videoBufferSize);
  MUXKEY(audioBufferSize);
  MUXKEY(audio1BufferSize);
  MUXKEY(sectorDelay);
  MUXKEY(videoDelay);
  MUXKEY(audioDelay);
  MUXKEY(audio1Delay);
  MUXKEY(maxFileSize);
  MUXKEY(resetClocks);
  MUXKEY(setBrokenLink);
  MUXKEY(writeEndCodes);
  MUXKEY(extraPadding);
#undef MUXKEY

  const char* adv = "advVideo";
  add(t, adv, "profile", VF(profile));
  add(t, adv, "level", VF(level));
  add(t, adv, "chromaFormat", VF(chroma_format));
  add(t, adv, "colorPrimaries", VF(color_primaries));
  add(t, adv, "transferCharacteristics", VF(transfer_characteristics));
  add(t, adv, "matrixCoefficients", VF(matrix_coefficients));
  add(t, adv, "videoFormat", VF(video_format));
  add(t, adv, "intraDCPrec", VF(intra_dc_precision));
  add(t, adv, "vbvBufferSize", VF(vbv_buffer_size));
  add(t, adv, "forceVBVDelay", VF(fixed_vbv_delay));
  add(t, adv, "displayHorizontalSize", VF(display_horizontal_size));
  add(t, adv, "displayVerticalSize", VF(display_vertical_size));
  add(t, adv, "progressiveSequence", VF(progressive_sequence));
  add(t, adv, "progressiveFrame", VF(progressive_frame));
  add(t, adv, "fieldPictures", VF(fieldpic));
  add(t, adv, "topFieldFirst", VF(topfirst));
  add(t, adv, "repeatFirstField", VF(repeatfirst));
  const char* const kPicture = "IPB";
  // Three 32-bit entries in the order I, P, B: alternateScanP lies 4 bytes behind alternateScanI.
  auto per_picture = [&](const char* name, size_t base) {
    for (int i = 0; i < 3; ++i) add(t, adv, keep(std::string(name) + kPicture[i]), V(base + 4 * size_t(i)));
  };
  per_picture("intraVLCFormat", offsetof(mpeg_v_settings, intravlc_tab));
  per_picture("framePredDCT", offsetof(mpeg_v_settings, frame_pred_dct_tab));
  per_picture("quantizationScale", offsetof(mpeg_v_settings, qscale_tab));
  per_picture("alternateScan", offsetof(mpeg_v_settings, altscan_tab));
  add(t, adv, "writeSequenceDisplayExt", VF(write_sequence_display_ext));
  add(t, adv, "writeSequenceEveryGOP", VF(write_sequence_every_gop));
  add(t, adv, "writeSequenceEndCode", VF(write_sequence_end_code));
  add(t, adv, "embedSVCDUserBlocks", VF(embed_svcd_user_blocks));
  add(t, adv, "writePictureDisplayExt", VF(write_picture_display_ext));
  add(t, adv, "frameCentreHorizontalOffset", VF(frame_centre_horizontal_offset));
  add(t, adv, "frameCentreVerticalOffset", VF(frame_centre_vertical_offset));
  add(t, adv, "qtNoiseSensitivity", VF(noise_sensitivity));
  add(t, adv, "featureFlags", VF(feature_flags));
  add(t, adv, "reactionParameter", VF(reaction_parameter));
  add(t, adv, "initialAverageActivity", VF(initial_average_activity));
  add(t, adv, "initialIComplexity", VF(initial_i_complexity));
  add(t, adv, "initialPComplexity", VF(initial_p_complexity));
  add(t, adv, "initialBComplexity", VF(initial_b_complexity));
  add(t, adv, "initialIFullness", VF(initial_i_fullness));
  add(t, adv, "initialPFullness", VF(initial_p_fullness));
  add(t, adv, "initialBFullness", VF(initial_b_fullness));
  add(t, adv, "minFramePercentage", VF(initial_vbv_fullness));
  add(t, adv, "padFramePercentage", VF(pad_frame_percentage));
  add(t, adv, "autoVectorLengths", VF(auto_vector_lengths));
  add(t, adv, "horzPelMovement", VF(horz_pel_movement));
  add(t, adv, "vertPelMovement", VF(vert_pel_movement));
  const size_t motion = offsetof(mpeg_v_settings, motion_data);
  const char* const kEntry[8] = {"forwHorzFCode", "forwVertFCode", "forwHorzSearch", "forwVertSearch",
                                 "backHorzFCode", "backVertFCode", "backHorzSearch", "backVertSearch"};
  // Entry 0 of motion_data has keys for its four forward words alone; entries 1 to 7 serve the B
  // keys with eight words, 32 bytes, each. forwHorzSearchB2 is thus at motion + 64 + 8.
  for (int j = 0; j < 4; ++j) add(t, adv, keep(std::string(kEntry[j]) + "P"), V(motion + 4 * size_t(j)));
  for (int i = 1; i <= 7; ++i)
    for (int j = 0; j < 8; ++j)
      add(t, adv, keep(std::string(kEntry[j]) + "B" + std::to_string(i)), V(motion + 32 * size_t(i) + 4 * size_t(j)));
  // Position of ignore_frame_interval, used below to mark after_motion and again to append the end
  // of the name list.
  const size_t second_group = t.size();
  add(t, adv, "ignore_frame_interval", VF(ignore_frame_interval));
  add(t, adv, "user_iquant", VF(user_iquant), FIELD_I32, 0, ROLE_MATRIX_SWITCH);
  for (int i = 0; i < 64; ++i) {
    add(t, adv, keep("intra_q[" + std::to_string(i) + "]"), V(offsetof(mpeg_v_settings, intra_q) + size_t(i)), FIELD_U8, 0,
        ROLE_MATRIX);
    // Patches the entry just added, so this must directly follow its add: intra_q[5] then carries
    // the offset of user_iquant.
    t.back().switch_offset = VF(user_iquant);
  }
  add(t, adv, "user_niquant", VF(user_niquant), FIELD_I32, 0, ROLE_MATRIX_SWITCH);
  for (int i = 0; i < 64; ++i) {
    add(t, adv, keep("inter_q[" + std::to_string(i) + "]"), V(offsetof(mpeg_v_settings, inter_q) + size_t(i)), FIELD_U8, 0,
        ROLE_MATRIX);
    t.back().switch_offset = VF(user_niquant);
  }
  for (size_t i = second_group; i < t.size(); ++i) t[i].after_motion = true;
  // Taken before the two entries without a section are added, so the count stops at inter_q[63].
  r.ini_keys = t.size();
  // Names that no file stores: the two multiplexer words between the file size and the clocks.
  add(t, nullptr, "muxStartTime", uint32_t(DLG_MUX(MuxFeatureFlags)));
  add(t, nullptr, "muxStopTime", uint32_t(DLG_MUX(reserved)));
  for (size_t i = 0; i < t.size(); ++i) r.by_key.emplace(t[i].key, i);

  // The 301 names, in index order.
  std::vector<std::string>& n = r.names;
  // These 59 names take indices 0 to 58 in an order that differs from the save order: mpegType is
  // 0 but the fifth INI key. A name inserted here shifts the index of each one behind it.
  for (const char* s : {"mpegType", "motionSearchType", "online", "perfLevel", "relaxed_standards", "deinterlacing_mode",
                        "rateControlMode", "videoPulldownFlag", "aspectRatio", "frameRateCode", "iFramesInGOP",
                        "ipFrameDistance", "bitrateFlag", "mquantValue", "constBitrate", "maxBitrate", "avgBitrate",
                        "minBitrate", "timeCode0", "dropFrameTC", "constrParms", "closedGOPs", "audioLayer", "audioMode",
                        "deEmphasis", "audioBitrate", "privateBit", "copyrightBit", "originalBit", "errorProtection",
                        "psychModel", "programStreamType", "vbrMultiplex", "padVCDAudio", "writeProgramEndCode",
                        "muxSVCDScanOffsets", "alignSequenceHeaders", "usePrivateStream2", "useComputedBitrate",
                        "userMuxRateBPS", "frameTimestamps", "muxPulldownFlag", "userMuxRate", "sectorSize",
                        "packetsPerPack", "videoBufferSize", "audioBufferSize", "audio1BufferSize", "sectorDelay",
                        "videoDelay", "audioDelay", "audio1Delay", "extraPadding", "maxFileSize", "muxStartTime",
                        "muxStopTime", "resetClocks", "setBrokenLink", "writeEndCodes"})
    n.push_back(s);
  // Copies a run of the table by position: the 55 keys from profile to forwVertSearchP become
  // indices 59 to 113. A key added inside this run enters the names as well, and
  // SETTINGS_NAME_COUNT would no longer match.
  for (size_t i = r.by_key.at("profile"); i < r.by_key.at("forwHorzFCodeB1"); ++i) n.push_back(t[i].key);
  // Nested the other way round from the table, so names are grouped by entry and then by B number.
  // forwVertFCodeB3 gets index 114 + 7 + 2 = 123.
  for (int j = 0; j < 8; ++j)
    for (int i = 1; i <= 7; ++i) n.push_back(std::string(kEntry[j]) + "B" + std::to_string(i));
  for (size_t i = second_group; i < r.ini_keys; ++i) n.push_back(t[i].key);
  for (const std::string& name : n) {
    // useComputedBitrate has no entry of its own, so writing it changes userMuxRateBPS. A name
    // without a key would make at() throw on the table's first use.
    const std::string& key = name == "useComputedBitrate" ? std::string("userMuxRateBPS") : name;
    r.by_index.push_back(&t[r.by_key.at(key)]);
  }
  return r;
}

const table& the_table() {
  // The language runs this initialisation once, even when several threads make the first call.
  static const table t = build();
  return t;
}

// Casting a double outside the 32-bit range is undefined, so NaN becomes 0 and larger rates stop
// at the nearest limit. The fraction is cut, not rounded: 3999999.9 gives 3999999.
int32_t clamp_rate(double v) {
  if (!(v == v)) return 0;
  const double w = std::trunc(v);
  if (w >= 2147483647.0) return INT32_MAX;
  if (w <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(w);
}

}  // namespace

const std::vector<settings_field>& settings_fields() { return the_table().fields; }
size_t settings_ini_key_count() { return the_table().ini_keys; }

// record matters for the two-pass kind alone and may be null, which reads as 0.
int32_t read_field(const settings_field& f, const mpeg_all_settings* b, const mpeg_dialog_params* record) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(b) + f.offset;
  switch (f.kind) {
    case FIELD_I32: return block_i32(b, f.offset);
    case FIELD_S8: return static_cast<int8_t>(*p);
    case FIELD_U8: return *p;
    case FIELD_F64: return clamp_rate(copy_out<double>(b, f.offset));
    case FIELD_VERSION: return 2;
    case FIELD_TWO_PASS: return record ? record->two_pass : 0;
  }
  return 0;
}

// A value that does not fit is converted, not refused, and the caller gets no sign of it: 300
// written to a byte field stores 44.
void write_field(const settings_field& f, mpeg_all_settings* b, mpeg_dialog_params* record, int32_t value) {
  uint8_t* p = reinterpret_cast<uint8_t*>(b) + f.offset;
  switch (f.kind) {
    case FIELD_I32:
      // The correction is made on the way in, so a mode of 5 is stored as 1; read_field reports
      // whatever the block holds.
      if (f.role == ROLE_RATE_CONTROL && value != 1 && value != 128) value = 1;
      set_block_i32(b, f.offset, value);
      break;
    case FIELD_S8:
    case FIELD_U8: *p = static_cast<uint8_t>(value); break;
    case FIELD_F64: copy_in(b, f.offset, static_cast<double>(value)); break;
    case FIELD_VERSION: break;
    case FIELD_TWO_PASS:
      if (record) record->two_pass = static_cast<uint8_t>(value);
      break;
  }
}

// Exact, case-sensitive search. INI keys without a name index, such as horzSize, give -1 just like
// unknown text.
int settings_name_index(const char* name) {
  if (!name) return -1;
  const auto& n = the_table().names;
  for (size_t i = 0; i < n.size(); ++i)
    if (n[i] == name) return static_cast<int>(i);
  return -1;
}

// The bound is the constant, not the list's size, so build has to yield exactly 301 names. The
// text belongs to the static table and must not be freed.
const char* settings_name(int index) {
  return index >= 0 && index < SETTINGS_NAME_COUNT ? the_table().names[size_t(index)].c_str() : nullptr;
}

// A stored -1 cannot be told from a bad index. The record can be null because twoPass is not among
// the names.
int32_t get_setting_by_index(const mpeg_all_settings* b, int index) {
  if (index < 0 || index >= SETTINGS_NAME_COUNT) return -1;
  return read_field(*the_table().by_index[size_t(index)], b, nullptr);
}

// The -1 of settings_name_index ends in the same refusal, which put_settings_lines relies on for
// unknown names.
int put_setting_by_index(mpeg_all_settings* b, int index, int32_t value) {
  if (index < 0 || index >= SETTINGS_NAME_COUNT) return 1;
  write_field(*the_table().by_index[size_t(index)], b, nullptr, value);
  return 0;
}

// Null asks for the whole list, while a pointer to an empty string asks for no names. Unknown
// names are skipped without a sign.
int get_settings_lines(const mpeg_all_settings* b, const char* names, settings_line_emitter emit) {
  int lines = 0;
  auto one = [&](const char* name) {
    const int index = settings_name_index(name);
    if (index < 0) return;
    const int32_t value = get_setting_by_index(b, index);
    // A negative field yields no line: a frameCentreHorizontalOffset of -16 is missing from the
    // text, so reading the text back does not restore it.
    if (value < 0) return;
    char line[160];
    std::snprintf(line, sizeof(line), "%s=%d", name, value);
    // The text is in a local buffer, so an emitter that keeps it has to copy it. With a null
    // emitter the lines are just counted.
    if (emit) emit(line);
    ++lines;
  };
  if (!names) {
    for (int i = 0; i < SETTINGS_NAME_COUNT; ++i) one(settings_name(i));
  } else {
    for (const char* n = names; *n; n += std::strlen(n) + 1) one(n);
  }
  return lines;
}

// *value is written on success alone, and text must not be null.
bool parse_int32(const char* text, int32_t* value) {
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  int64_t v = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    v = v * 10 + (*p - '0');
    // One more than INT32_MAX passes here so that -2147483648 can be read; without the minus sign
    // the range test below refuses it. Leaving early also keeps v from overflowing on long digit
    // strings.
    if (v > int64_t(INT32_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// A bad line is skipped and the rest still applies, so a list can take effect in part. With a
// repeated name the last value stands, and each occurrence is counted.
int put_settings_lines(mpeg_all_settings* b, const char* text) {
  int set = 0;
  if (!text) return 0;
  for (const char* s = text; *s; s += std::strlen(s) + 1) {
    const size_t n = std::strlen(s);
    if (n > 1023) continue;
    std::string line(s, n);
    const size_t eq = line.rfind('=');
    if (eq == std::string::npos) continue;
    int32_t value;
    if (!parse_int32(line.c_str() + eq + 1, &value)) continue;
    // Cut after the number has been parsed, since the cut removes it. "mpegType=9" leaves
    // "mpegType"; a blank before the equals sign stays in the name and makes it unknown.
    line.resize(eq);
    if (put_setting_by_index(b, settings_name_index(line.c_str()), value) == 0) ++set;
  }
  return set;
}
