/*
 * Plays the encoder, audio and reader behind the wrapper: the functions in `kTable` log their
 * calls as text lines and answer from the script held in the current `Recorder`. They take no
 * context argument, so they reach that object through the file-wide pointer `g`. Frame identity
 * travels inside the data: opening the source writes each frame's number into its coded bytes, a
 * decoding seek writes it into the shared picture, and the put functions read it back for their
 * lines. A seek therefore relies on an earlier open having built the bytes.
 */
#include "recorder.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sr_test {
namespace {

// Set by the constructor and cleared by the destructor, so one Recorder serves at a time. The
// callbacks use it unchecked: release a wrapper while its Recorder still lives.
Recorder* g = nullptr;

// Stored at byte 4, right after the frame number. The picture marks are printable because
// `video_put_frame` copies that byte into its line, giving "S5" or "R5".
constexpr uint8_t kCodedMark = 0xC0, kSourceMark = 'S', kRenderedMark = 'R';

std::string format(const char* f, va_list args) {
  char text[2048];
  std::vsnprintf(text, sizeof text, f, args);
  return text;
}

void err_printer(const char* f, ...) {
  va_list a;
  va_start(a, f);
  g->errors.push_back(format(f, a));
  va_end(a);
}
void inf_printer(const char* f, ...) {
  va_list a;
  va_start(a, f);
  g->infos.push_back(format(f, a));
  va_end(a);
}
void* counting_malloc(size_t n) {
  // The match is on the exact size, so a test can fail one particular allocation; the default of
  // -1 fails none.
  if (g->fail_allocations_of >= 0 && n == size_t(g->fail_allocations_of)) return nullptr;
  // A request for zero bytes still gets a block, because `malloc(0)` may return null and would
  // look like a failure.
  void* p = std::malloc(n ? n : 1);
  if (p) g->live_blocks += 1;
  return p;
}
void counting_free(void* p) {
  if (!p) return;
  g->live_blocks -= 1;
  std::free(p);
}
void* lookup_fn(const char* name) {
  if (!std::strcmp(name, "malloc")) return reinterpret_cast<void*>(&counting_malloc);
  if (!std::strcmp(name, "free")) return reinterpret_cast<void*>(&counting_free);
  if (!std::strcmp(name, "err_printf")) return reinterpret_cast<void*>(&err_printer);
  if (!std::strcmp(name, "inf_printf")) return reinterpret_cast<void*>(&inf_printer);
  return nullptr;
}

// Declared separately because GCC does not accept the attribute in this position on a definition;
// it makes the compiler check arguments against the format.
void line(const char* f, ...) __attribute__((format(printf, 1, 2)));
void line(const char* f, ...) {
  va_list a;
  va_start(a, f);
  g->calls.push_back(format(f, a));
  va_end(a);
}

// Copies instead of casting, since the bytes need not be aligned for an int32_t. At least four
// must be readable.
int32_t tag_of(const uint8_t* p) {
  int32_t n;
  std::memcpy(&n, p, 4);
  return n;
}

// Per-frame coded bytes and the decoded picture the scripted source delivers.
std::vector<std::vector<uint8_t>> coded_bytes;
// Holds one 720x576 4:2:0 picture, 622080 bytes. Every decoding seek overwrites it, so only the
// last decoded frame is available.
uint8_t output_picture[720 * 576 * 3 / 2];

// Just a non-null handle: the functions here ignore their encoder argument and never look behind
// it.
venc_encoder* fake_encoder() { return reinterpret_cast<venc_encoder*>(&output_picture[1]); }

venc_encoder* video_new(resource_lookup lookup, mpeg_v_settings*, int32_t, int32_t cpu_level, int32_t, int32_t) {
  line("new%s %d", lookup == &sr_default_lookup ? " default-lookup" : "", cpu_level);
  return g->new_fails ? nullptr : fake_encoder();
}
int32_t video_init(venc_encoder*, bufstream*, uint32_t options, void**) {
  line("init 0x%x", options);
  return 0;
}

// The entries of an option list by their flags, in the encoder's order.
std::vector<std::pair<uint32_t, void*>> entries_of(uint32_t flags, void** list) {
  // List entries carry no tag, so their position follows from which flags are set. With 0x40000
  // and 0x1000 set, list[0] belongs to 0x1000 and list[1] to 0x40000. The order is not numeric:
  // 0x100000 comes before 0x80000.
  static const uint32_t order[] = {0x1000000, 0x2000000, 0x1000, 0x2000, 0x10000, 0x20000,
                                   0x40000,   0x100000,  0x80000, 0x10000000};
  std::vector<std::pair<uint32_t, void*>> out;
  if (!list) return out;
  size_t at = 0;
  for (uint32_t bit : order)
    if (flags & bit) out.emplace_back(bit, list[at++]);
  if (flags & 0x20000000) out.emplace_back(0x20000000, list[at]);
  return out;
}

void* entry_for(const std::vector<std::pair<uint32_t, void*>>& entries, uint32_t bit) {
  for (const auto& [b, e] : entries)
    if (b == bit) return e;
  return nullptr;
}

int32_t video_put_frame(venc_encoder*, uint8_t* pixels, int32_t, int32_t, int32_t, uint32_t, uint32_t flags,
                        void** list) {
  // This number keys `lists`, `frame_infos` and `put_answers` alike, and a call that is answered
  // with an error still uses one up.
  const int32_t n = g->put_calls++;
  const auto entries = entries_of(flags, list);
  std::vector<void*>& kept = g->lists[n];
  for (const auto& [bit, entry] : entries) kept.push_back(entry);
  if (const auto* rec = static_cast<const mpeg_v_coded_frame*>(entry_for(entries, 0x40000))) {
    // A record shorter than four bytes cannot hold a number and is logged as -1.
    line("coded %d 0x%x", rec->count >= 4 ? tag_of(rec->bytes) : -1, rec->flags);
  } else {
    std::string gop;
    if (const auto* info = static_cast<const mpeg_v_frame_info*>(entry_for(entries, 0x100000))) {
      // Copied before the answer is written below, so the kept record shows what the caller passed
      // in.
      g->frame_infos[n] = *info;
      // The encoder's answer in the record (a caller's copy hands it back).
      const_cast<mpeg_v_frame_info*>(info)->result_flags = 7;
      if (info->type_request == 3) gop = " new-gop";
    }
    const char mark = pixels ? char(pixels[4]) : '?';
    line("picture %c%d 0x%x%s", mark, pixels ? tag_of(pixels) : -1, flags, gop.c_str());
  }
  const auto a = g->put_answers.find(n);
  return a != g->put_answers.end() ? a->second : 0;
}
int32_t video_put_frame_v(venc_encoder*, video_frame_descriptor* frame, void**) {
  line("putv R%d 0x%x", frame && frame->pixels ? tag_of(frame->pixels) : -1, frame ? frame->flags : 0);
  // Comes after the line is logged, because the pixels and the descriptor may be gone once
  // released.
  if (frame && frame->release) frame->release(frame);
  return 0;
}
int32_t video_put(venc_encoder*, uint8_t* pixels) {
  line("put R%d", pixels ? tag_of(pixels) : -1);
  return 0;
}
int32_t video_done(venc_encoder*, int32_t abort) {
  line("done %d", abort);
  return 0;
}
void video_free(venc_encoder*) { line("free"); }
uint32_t video_get_max_bitrate(venc_encoder*) { return 9800000; }
const char* video_defaults(mpeg_v_settings*, int32_t, int32_t) { return "preset"; }
int32_t video_chk_settings(resource_lookup, const mpeg_v_settings*, uint32_t options, int32_t) {
  // Echoes the options in the result, so a test can tell they were passed on: options 0x10 give
  // 0x110. The audio check does the same from 0x200.
  return int32_t(0x100 + options);
}
void video_performance(mpeg_v_settings* s, int32_t mode, int32_t level) { s->motion_search_type = uint8_t(mode + level); }
const char* audio_defaults(mpeg_a_settings*, int32_t) { return "audio preset"; }
int32_t audio_chk_settings(resource_lookup, const mpeg_a_settings*, int32_t, int32_t, uint32_t flags, int32_t) {
  return int32_t(0x200 + flags);
}

// The coded bytes of every frame of the script: its number, a mark, then filler.
void build_coded_bytes() {
  coded_bytes.assign(g->frames.size(), {});
  for (size_t i = 0; i < g->frames.size(); ++i) {
    std::vector<uint8_t>& b = coded_bytes[i];
    // At least 8 bytes, so number and mark fit even in a frame scripted with size 0; `seek_frame`
    // still reports the scripted size.
    b.assign(std::max<uint32_t>(g->frames[i].size, 8), uint8_t(i));
    const int32_t n = int32_t(i);
    std::memcpy(b.data(), &n, 4);
    b[4] = kCodedMark;
  }
}

int32_t open_secondary(mpegInInfo* reader, mpegInInfo* source) {
  line("open");
  build_coded_bytes();
  if (g->open_fails) return 1;
  // The caller sets these two before opening, and the copy of the whole source record would
  // overwrite them. The remaining fields, `decode_flags` included, take the source's values first.
  const uint32_t fourcc = reader->output_fourcc;
  const resource_lookup lookup = reader->lookup;
  *reader = *source;
  reader->output_fourcc = fourcc;
  reader->lookup = lookup;
  reader->video_frame_count = uint32_t(g->frames.size());
  reader->luma_pitch = reader->horizontal_size;
  reader->is_open = 1;
  return 0;
}
std::string last_error_text = "no error";
int32_t seek_frame(mpegInInfo* r, int32_t frame) {
  const bool decode = r->decode_flags & 1;
  line("seek %d %s", frame, decode ? "decode" : "locate");
  if (frame < 0 || size_t(frame) >= g->frames.size()) {
    last_error_text = g->quiet_seeks ? "" : "Invalid frame number";
    return 2;
  }
  auto fail = g->failing_seeks.find(frame);
  // Each failure uses up one count, whether the seek decodes or only locates: {5, 2} fails the
  // first two seeks of frame 5 and lets the third succeed. The reader's record stays untouched on
  // failure.
  if (fail != g->failing_seeks.end() && fail->second > 0) {
    fail->second -= 1;
    last_error_text = g->quiet_seeks ? "" : "read error at frame " + std::to_string(frame);
    return 1;
  }
  const ScriptFrame& f = g->frames[size_t(frame)];
  std::vector<uint8_t>& bytes = coded_bytes[size_t(frame)];
  r->picture_coding_type = uint32_t(f.type);
  r->substituted = f.broken;
  r->substituted_flags = f.padding;
  r->coded_frame = bytes.data();
  r->coded_frame_size = f.size;
  // Without the decode flag the buffer keeps the previously decoded frame, so encoding after a
  // mere locate shows up in the log under the older number.
  if (decode) {
    std::memcpy(output_picture, &frame, 4);
    output_picture[4] = kSourceMark;
  }
  r->output_frame = output_picture;
  return 0;
}
void close_secondary(mpegInInfo* r) {
  line("close");
  r->is_open = 0;
}
const char* last_error() { return last_error_text.c_str(); }

// Initialised by position, so the entries must stay in the member order of `sr_calls`.
const sr_calls kTable = {video_new,          video_init,     video_put_frame, video_put_frame_v,
                         video_put,          video_done,     video_free,      video_get_max_bitrate,
                         video_defaults,     video_chk_settings, video_performance, audio_defaults,
                         audio_chk_settings, open_secondary, seek_frame,      close_secondary,
                         last_error};

}  // namespace

std::vector<ScriptFrame> frames_of(const std::string& pattern, int32_t count) {
  std::vector<ScriptFrame> out;
  // A count of zero or less means one pass over the pattern. With a positive count the pattern
  // must not be empty, since its length is the divisor below.
  const size_t n = count > 0 ? size_t(count) : pattern.size();
  for (size_t i = 0; i < n; ++i) {
    ScriptFrame f;
    const char c = pattern[i % pattern.size()];
    f.type = c == 'I' ? 1 : c == 'P' ? 2 : 3;
    // Runs from 64 to 160 in steps of 16 and starts again at frame 7, so neighbouring frames
    // differ in size.
    f.size = 64 + uint32_t(i % 7) * 16;
    out.push_back(f);
  }
  return out;
}

Recorder::Recorder() {
  g = this;
  settings.mpeg_type = MPEG_TYPE_MPEG2;
  settings.horizontal_size = 720;
  settings.vertical_size = 576;
  settings.i_frame_distance = 12;
  settings.p_frame_distance = 3;
  settings.frame_rate_code = 3;
  settings.bit_rate = 8000000.0;
  settings.max_bit_rate = 9800000.0;
  settings.fixed_vbv_delay = 0;
  settings.progressive_frame = 0;
  settings.topfirst = 1;
  source.horizontal_size = 720;
  source.vertical_size = 576;
  source.is_mpeg2 = 1;
  source.max_gop_length = 12;
  source.max_reference_distance = 3;
  source.frame_rate_code = 3;
  source.frame_rate = source.source_frame_rate = 25.0;
  source.video_bit_rate = 8000000.0;
  source.vbv_delay = 0x1234;
  source.progressive_frame = 0;
  source.first_top_field_first = 1;
  source.is_open = 1;
  frames = frames_of("IBBPBBPBBPBB", 24);
  // This text is file-wide and would otherwise carry over from an earlier Recorder.
  last_error_text = "no error";
}

Recorder::~Recorder() { g = nullptr; }

const sr_calls* Recorder::table() const { return &kTable; }
resource_lookup Recorder::lookup() const { return &lookup_fn; }

// Returns null without initialising when creation fails. The result of the initialisation is not
// reported, and the caller releases the wrapper with `sr_free`.
srwrapper_tt* Recorder::make(uint32_t options) {
  srwrapper_tt* w = sr_video_new(&kTable, &lookup_fn, &settings, 0, -1, 0, 0);
  if (w) sr_video_init(w, nullptr, options, nullptr);
  return w;
}

int32_t Recorder::attach(srwrapper_tt* w) {
  const int32_t rc = sr_input_attach(w, &source);
  // Also drops the lines of creation and initialisation, unless taken earlier. PutFrame numbering
  // and the records kept by number carry on across attaches.
  take();
  errors.clear();
  infos.clear();
  return rc;
}

std::vector<std::string> Recorder::take() {
  std::vector<std::string> out;
  out.swap(calls);
  return out;
}

RenderedPicture::RenderedPicture(int32_t n) {
  std::memcpy(bytes, &n, 4);
  // The rest of `bytes` stays zero from its member initialiser.
  bytes[4] = kRenderedMark;
}

}  // namespace sr_test
