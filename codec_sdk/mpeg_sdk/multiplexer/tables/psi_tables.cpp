/*
 * Builds the program and service information sections of the transport stream, each complete with
 * length and CRC. psi_build_tables clears the set, builds the PAT and PMT, then adds the tables
 * the mux type calls for; each builder fills one buffer through section_writer and returns the
 * section's size, with 0 meaning it did not fit. The MGT has to come last because it lists the
 * sizes of the other ATSC tables. psi_build_tdt stands apart: it turns a millisecond clock value
 * into a date and time section and writes its bytes directly.
 */
#include "psi_tables.h"

#include <cstring>

#include "psi_descriptors.h"
#include "stamp_fields.h"

namespace {

// Writes sections front to back; lengths that outgrow the packet mark the writer spoilt.
struct section_writer {
  // The buffer belongs to the caller and must hold PSI_SECTION_MAX bytes.
  uint8_t* out;
  int32_t at = 0;
  // Once set this stays set, so builders can chain writes without testing each one; finish reports
  // the failure.
  bool spoilt = false;
  explicit section_writer(uint8_t* o) : out(o) {}
  void byte(int32_t v) {
    if (at >= PSI_SECTION_MAX) {
      spoilt = true;
      return;
    }
    // Only the low eight bits are kept, which lets u16 pass its whole value for the second byte.
    out[at++] = static_cast<uint8_t>(v);
  }
  void u16(int32_t v) { byte(v >> 8), byte(v); }
  void u32(uint32_t v) { u16(static_cast<int32_t>(v >> 16)), u16(static_cast<int32_t>(v & 0xFFFF)); }
  void bytes(const uint8_t* p, int64_t n) {
    // The sum is taken in 64 bits, so a huge caller length cannot wrap past the test. A block that
    // does not fit is refused whole.
    if (n < 0 || at + n > PSI_SECTION_MAX) {
      spoilt = true;
      return;
    }
    std::memcpy(out + at, p, static_cast<size_t>(n));
    at += static_cast<int32_t>(n);
  }
  void text(const char* s) { bytes(reinterpret_cast<const uint8_t*>(s), static_cast<int64_t>(std::strlen(s))); }
  // A multiple string structure of one string in one segment, "eng", no compression.
  void string_structure(const char* s) {
    // The structure takes 8 bytes plus the text. Callers write that size ahead of it by hand: 11
    // for "N/A", 8 for an empty string.
    byte(1);
    text("eng");
    byte(1), byte(0), byte(0);
    byte(static_cast<int32_t>(std::strlen(s)));
    text(s);
  }
  // Sets the 12-bit section_length (with `high` in the top nibble of byte 1) and appends the
  // CRC-32; the section's length, 0 when it does not fit.
  int32_t finish(int32_t high) {
    // section_length counts what follows the first three bytes, including the CRC still to come. A
    // PAT with two entries has 16 bytes at this point, so the field holds 17 and the finished
    // section is 20 bytes.
    const int32_t length = at + 4 - 3;
    if (spoilt || at + 4 > PSI_SECTION_MAX) return 0;
    // Builders leave bytes 1 and 2 as zero placeholders. They must be filled before the CRC is
    // computed, because the CRC covers them.
    out[1] = static_cast<uint8_t>(high | (length >> 8));
    out[2] = static_cast<uint8_t>(length);
    u32(mpeg_crc32(out, static_cast<size_t>(at)));
    return at;
  }
};

int32_t type_of(const mpeg_mux* m) { return m->shared.settings.programStreamType; }

// Types whose PAT lists program 0 with the network or selection table's PID.
bool pat_lists_network(int32_t type) {
  return type != MPGMUX_TYPE_TS && type != MPGMUX_TYPE_ATSC && type != MPGMUX_TYPE_ATSCHI && type != MPGMUX_TYPE_CABLELABS;
}

int32_t build_pat(const mpeg_mux* m, uint8_t* out) {
  section_writer w(out);
  w.byte(0x00), w.u16(0), w.u16(m->ts_id), w.byte(0xC1), w.byte(0), w.byte(0);
  // PIDs are 13 bits wide and the three bits above them are reserved ones, hence 0xE000: PID 0x100
  // becomes 0xE100. The entry for program 0 carries the network PID instead of a PMT PID.
  if (pat_lists_network(type_of(m))) w.u16(0), w.u16(0xE000 | m->nit_pid);
  w.u16(m->program_number), w.u16(0xE000 | m->pmt_pid);
  return w.finish(0xB0);
}

int32_t build_pmt(const mpeg_mux* m, uint8_t* out) {
  const mux_callbacks& cb = m->shared.cb;
  uint8_t program[64];
  const int32_t own = psi_program_descriptors(program, m);
  const int64_t info = int64_t{own} + m->descriptor_length;
  // The length is written below as a fixed 0xF0 and a single byte, so 255 is the most it can
  // express. Own and caller descriptors are added in 64 bits before the test.
  if (info > 255) {
    cb.err("The program descriptors (%lld bytes) do not fit the PMT's one-byte program_info_length",
           static_cast<long long>(info));
    return 0;
  }
  section_writer w(out);
  w.byte(0x02), w.u16(0), w.u16(m->program_number), w.byte(0xC1), w.byte(0), w.byte(0);
  w.u16(0xE000 | m->pcr_pid);
  w.byte(0xF0), w.byte(static_cast<int32_t>(info));
  w.bytes(program, own);
  if (m->descriptor_length > 0) w.bytes(m->descriptors, m->descriptor_length);
  uint8_t d[PSI_MAX_ES_DESCRIPTORS];
  for (int32_t k = 0; k < m->video_count; ++k) {
    const mux_video_input* v = m->video[k];
    const int32_t n = psi_video_descriptors(m, v, d);
    // The descriptor length fits one byte because an input takes at most PSI_MAX_ES_DESCRIPTORS.
    // Videos come first, then audios, each in input order.
    w.byte(psi_video_stream_type(v)), w.u16(0xE000 | v->in.settings.pid), w.byte(0xF0), w.byte(n);
    w.bytes(d, n);
  }
  for (int32_t k = 0; k < m->audio_count; ++k) {
    const mux_audio_input* a = m->audio[k];
    const int32_t n = psi_audio_descriptors(m, a, d);
    w.byte(psi_audio_stream_type(m, a)), w.u16(0xE000 | a->in.settings.pid), w.byte(0xF0), w.byte(n);
    w.bytes(d, n);
  }
  if (type_of(m) == MPGMUX_TYPE_HDV_HD2) {
    // HDV HD2 also lists its two auxiliary streams, without descriptors, on fixed PIDs.
    w.byte(0xA0), w.u16(0xE000 | HD2_AUX_A_PID), w.byte(0xF0), w.byte(0);
    w.byte(0xA1), w.u16(0xE000 | HD2_AUX_V_PID), w.byte(0xF0), w.byte(0);
  }
  const int32_t length = w.finish(0xB0);
  if (length == 0)
    cb.err("The PMT with %lld bytes of program descriptors does not fit one transport packet", static_cast<long long>(info));
  return length;
}

int32_t build_nit(const mpeg_mux* m, uint8_t* out) {
  static const char kName[] = "Korvane";
  const int32_t n = static_cast<int32_t>(sizeof kName - 1);
  section_writer w(out);
  w.byte(0x40), w.u16(0), w.u16(m->network_id), w.byte(0xC1), w.byte(0), w.byte(0);
  // The descriptor loop is the name plus its tag and length bytes: 7 + 2 = 9, written as 0xF009.
  // The transport stream loop after it is empty.
  w.u16(0xF000 | (n + 2));
  w.byte(0x40), w.byte(n), w.text(kName);
  w.u16(0xF000);
  return w.finish(0xF0);
}

int32_t build_sit(const mpeg_mux* m, uint8_t* out) {
  const int32_t type = type_of(m);
  section_writer w(out);
  w.byte(0x7F), w.u16(0), w.u16(0xFFFF), w.byte(0xC1), w.byte(0), w.byte(0);
  // The loop length of 10 is one descriptor: tag, length, three rate bytes and five bytes of 0xFF.
  // Changing the descriptor means changing this number and the 8 below.
  w.u16(0xF00A);
  // partial_transport_stream_descriptor: the peak rate of the type, smoothing undefined.
  const uint8_t* peak;
  static const uint8_t kMmv[3] = {0xC8, 0x3D, 0x60}, kHd2[3] = {0xC1, 0x42, 0x44}, kAvchd[3] = {0xC0, 0xAF, 0xC8},
                       kDvhs[3] = {0xC0, 0xC0, 0x7B};
  // DVHS and HDV HD1 share the last entry.
  peak = type == MPGMUX_TYPE_MMV ? kMmv : type == MPGMUX_TYPE_HDV_HD2 ? kHd2 : type == MPGMUX_TYPE_AVCHD ? kAvchd : kDvhs;
  w.byte(0x63), w.byte(8), w.bytes(peak, 3);
  for (int32_t k = 0; k < 5; ++k) w.byte(0xFF);
  w.u16(m->program_number), w.byte(0x80), w.byte(0x00);
  return w.finish(type == MPGMUX_TYPE_AVCHD ? 0xF0 : 0xB0);
}

int32_t build_sdt(const mpeg_mux* m, uint8_t* out) {
  section_writer w(out);
  w.byte(0x42), w.u16(0), w.u16(m->ts_id), w.byte(0xC1), w.byte(0), w.byte(0);
  // No service follows, so the section ends with its fixed header. The EIT below likewise carries
  // no event.
  w.u16(0x0000), w.byte(0xFF);
  return w.finish(0xF0);
}

int32_t build_eit(const mpeg_mux* m, uint8_t* out) {
  section_writer w(out);
  w.byte(0x4E), w.u16(0), w.u16(0x0000), w.byte(0xC1), w.byte(0), w.byte(0);
  w.u16(m->ts_id), w.u16(0x0000), w.byte(0), w.byte(0);
  return w.finish(0xF0);
}

int32_t build_tvct(const mpeg_mux* m, uint8_t* out) {
  section_writer w(out);
  w.byte(0xC8), w.u16(0), w.u16(m->ts_id), w.byte(0xC1), w.byte(0), w.byte(0), w.byte(0), w.byte(1);
  for (int32_t k = 0; k < 7; ++k) w.u16(0);
  w.byte(0xF0), w.byte(0x04), w.byte(0x01);
  w.byte(0x04), w.u32(0);
  w.u16(m->ts_id), w.u16(m->program_number);
  w.byte(0x0D), w.byte(0xC2);
  w.u16(m->program_number);
  // extended_channel_name_descriptor and service_location_descriptor.
  static const char kName[] = "KORVANE HDTV";
  // The three sizes are computed ahead of the bytes they describe and must match them. The
  // 12-character name gives 20, and a video plus an audio element give 3 + 12 = 15, so the
  // descriptor loop length is 2 + 20 + 2 + 15 = 39, written as 0xFC27.
  const int32_t name = 8 + static_cast<int32_t>(sizeof kName - 1);
  // Only the first video and the first audio input are announced here; the PMT lists them all.
  const mux_input* video = m->video_count ? &m->video[0]->in : nullptr;
  const mux_input* audio = m->audio_count ? &m->audio[0]->in : nullptr;
  const int32_t elements = (video ? 1 : 0) + (audio ? 1 : 0);
  const int32_t location = 3 + 6 * elements;
  w.u16(0xFC00 | (2 + name + 2 + location));
  w.byte(0xA0), w.byte(name), w.string_structure(kName);
  w.byte(0xA1), w.byte(location), w.u16(0xE000 | m->pcr_pid), w.byte(elements);
  // One element is six bytes: stream type, PID and a three-letter language, with the same "eng"
  // fallback as the PMT descriptors.
  auto element = [&](int32_t stream_type, const mux_input* in) {
    w.byte(stream_type), w.u16(0xE000 | in->settings.pid);
    uint8_t lang[3];
    if (in->settings.language[0]) std::memcpy(lang, in->settings.language, 3);
    else std::memcpy(lang, "eng", 3);
    w.bytes(lang, 3);
  };
  if (video) element(m->video[0]->h264 ? 0x1B : 0x02, video);
  if (audio) {
    const int32_t kind = m->audio[0]->audio_type;
    element(kind == 5 ? 0x81 : kind == 6 ? 0x0F : (kind == 7 || kind == 10) ? 0x06 : 0x03, audio);
  }
  w.u16(0xFC00);
  return w.finish(0xF0);
}

int32_t build_rrt(uint8_t* out) {
  section_writer w(out);
  w.byte(0xCA), w.u16(0), w.u16(0xFF01), w.byte(0xC1), w.byte(0), w.byte(0), w.byte(0);
  w.byte(11), w.string_structure("N/A");
  w.byte(1);
  w.byte(11), w.string_structure("N/A");
  // The low four bits announce two rating values. Each has a short and a full text: both empty for
  // the first value, both "N/A" for the second.
  w.byte(0xF2);
  for (int32_t k = 0; k < 2; ++k) w.byte(8), w.string_structure("");
  for (int32_t k = 0; k < 2; ++k) w.byte(11), w.string_structure("N/A");
  w.u16(0xFC00);
  return w.finish(0xF0);
}

int32_t build_stt(uint8_t* out) {
  section_writer w(out);
  w.byte(0xCD), w.u16(0), w.u16(0), w.byte(0xC1), w.byte(0), w.byte(0), w.byte(0);
  // The system time is written as zero, in bytes 9 to 12 of the section. Whoever changes it must
  // recompute the CRC.
  w.u32(0), w.byte(13), w.u16(0);
  return w.finish(0xF0);
}

int32_t build_atsc_eit(const mpeg_mux* m, int32_t k, uint8_t* out) {
  section_writer w(out);
  w.byte(0xCB), w.u16(0), w.u16(m->program_number), w.byte(0xC1), w.byte(0), w.byte(0), w.byte(0), w.byte(1);
  w.u16(0xC000 | (k + 1));
  // Events follow each other every 14400 seconds, four hours, so k = 2 starts at 28800. The low 20
  // bits of the next three bytes, 0x03840, are the same 14400 as the duration.
  w.u32(static_cast<uint32_t>(k) * 14400u);
  w.byte(0xC0), w.byte(0x38), w.byte(0x40);
  char title[] = "Program 1";
  // The digit at index 8 is replaced, so k = 3 reads "Program 4". The title keeps its 9
  // characters, on which the size 8 + 9 below depends.
  title[8] = static_cast<char>('1' + k);
  w.byte(8 + 9), w.string_structure(title);
  const int64_t d = m->descriptor_length;
  // The length field has 12 bits. Marking the writer spoilt makes finish return 0, so a larger
  // value ends in the error message below.
  if (d > 0xFFF) {
    w.spoilt = true;
  } else {
    w.u16(0xF000 | static_cast<int32_t>(d));
    if (d > 0) w.bytes(m->descriptors, d);
  }
  const int32_t length = w.finish(0xF0);
  if (length == 0)
    m->shared.cb.err("The ATSC EIT with %lld bytes of program descriptors does not fit one transport packet",
                     static_cast<long long>(d));
  return length;
}

int32_t build_mgt(const psi_tables& t, uint8_t* out) {
  section_writer w(out);
  // The count of 6 is the two fixed entries plus one per event table, so it has to agree with
  // PSI_ATSC_EITS.
  w.byte(0xC7), w.u16(0), w.u16(0), w.byte(0xC1), w.byte(0), w.byte(0), w.byte(0), w.u16(6);
  auto entry = [&](int32_t table_type, int32_t pid, int32_t bytes) {
    w.u16(table_type), w.u16(0xE000 | pid), w.byte(0xE0), w.u32(static_cast<uint32_t>(bytes)), w.u16(0xF000);
  };
  entry(0x0000, PSI_ATSC_BASE_PID, t.tvct.length);
  entry(0x0301, PSI_ATSC_BASE_PID, t.rrt.length);
  for (int32_t k = 0; k < PSI_ATSC_EITS; ++k) entry(0x0100 + k, PSI_ATSC_EIT_PID + k, t.atsc_eit[k].length);
  w.u16(0xF000);
  return w.finish(0xF0);
}

// Binary-coded decimal of 0 to 99.
int32_t bcd(int32_t v) { return ((v / 10) << 4) | (v % 10); }

}  // namespace

int32_t psi_build_tables(const mpeg_mux* m, psi_tables* t) {
  *t = psi_tables{};
  const int32_t type = type_of(m);
  t->pat.length = build_pat(m, t->pat.bytes);
  t->pmt.length = build_pmt(m, t->pmt.bytes);
  // A nonzero return leaves the set partly filled; it must not be sent.
  if (t->pat.length == 0 || t->pmt.length == 0) return 16;
  switch (type) {
    case MPGMUX_TYPE_DVB:
    case MPGMUX_TYPE_MMV:
    case MPGMUX_TYPE_DVHS:
    case MPGMUX_TYPE_HDV_HD1:
    case MPGMUX_TYPE_HDV_HD2:
      // DVB alone gets a real NIT. For the other types the same slot holds a selection table,
      // which goes out on the PID the PAT lists for program 0.
      t->nit.length = type == MPGMUX_TYPE_DVB ? build_nit(m, t->nit.bytes) : build_sit(m, t->nit.bytes);
      t->sdt.length = build_sdt(m, t->sdt.bytes);
      t->eit.length = build_eit(m, t->eit.bytes);
      break;
    case MPGMUX_TYPE_ATSC:
    case MPGMUX_TYPE_ATSCHI:
      t->tvct.length = build_tvct(m, t->tvct.bytes);
      t->rrt.length = build_rrt(t->rrt.bytes);
      t->stt.length = build_stt(t->stt.bytes);
      for (int32_t k = 0; k < PSI_ATSC_EITS; ++k)
        if ((t->atsc_eit[k].length = build_atsc_eit(m, k, t->atsc_eit[k].bytes)) == 0) return 16;
      t->mgt.length = build_mgt(*t, t->mgt.bytes);
      // The MGT may have been built from a zero length, but this test then rejects the whole set.
      if (!t->tvct.length || !t->rrt.length || !t->stt.length || !t->mgt.length) return 16;
      break;
    case MPGMUX_TYPE_AVCHD: t->nit.length = build_sit(m, t->nit.bytes); break;
    default: break;
  }
  return 0;
}

int32_t psi_build_tdt(uint8_t* out, int64_t ms) {
  // Times before 1970 are treated as the epoch itself.
  const int64_t seconds = ms >= 0 ? ms / 1000 : 0;
  const int64_t days = seconds / 86400;
  const int32_t in_day = static_cast<int32_t>(seconds % 86400);
  // Calendar date of the day count (days since 1970-01-01).
  int64_t z = days + 719468;
  // Days are counted in 400-year eras of 146097 days, with years starting in March so that the
  // leap day comes last. Day 0 gives era 4, year 369 of the era and day 306 of that year, which is
  // 1 January 1970.
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int32_t day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  const int32_t month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  // Modified Julian Date of EN 300 468 Annex C, year counted from 1900.
  const int32_t l = month <= 2 ? 1 : 0;
  const int64_t y = year - 1900;
  // January and February count as months 13 and 14 of the year before. For 1 January 1970 the sum
  // is 14956 + 1 + 25202 + 428 = 40587, written as 9E 8B.
  const int64_t mjd = 14956 + day + static_cast<int64_t>(static_cast<double>(y - l) * 365.25) +
                      static_cast<int64_t>(static_cast<double>(month + 1 + 12 * l) * 30.6001);
  // The length 9 covers two date bytes, three time bytes and the four CRC bytes, so the buffer
  // needs 12 bytes in all.
  out[0] = 0x70, out[1] = 0x70, out[2] = 9;
  out[3] = static_cast<uint8_t>(mjd >> 8), out[4] = static_cast<uint8_t>(mjd);
  // The time is in BCD: second 45296 of the day is 12:34:56 and is written as 12 34 56 in hex.
  out[5] = static_cast<uint8_t>(bcd(in_day / 3600));
  out[6] = static_cast<uint8_t>(bcd(in_day / 60 % 60));
  out[7] = static_cast<uint8_t>(bcd(in_day % 60));
  const uint32_t crc = mpeg_crc32(out, 8);
  out[8] = static_cast<uint8_t>(crc >> 24), out[9] = static_cast<uint8_t>(crc >> 16);
  out[10] = static_cast<uint8_t>(crc >> 8), out[11] = static_cast<uint8_t>(crc);
  return 12;
}
