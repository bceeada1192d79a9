// The audio page (format and sampling rate) and its two detail pages: MPEG Layer 1 and 2, and
// the PCM families (DVD LPCM, AES3, HDMV).
#include <algorithm>
#include <cstdio>

#include "bitrate_limits.h"
#include "block_access.h"
#include "dialog_strings.h"
#include "page_controls.h"
#include "pages.h"
#include "ui/controls.h"
#include "ui/window.h"

using namespace page_ui;

namespace {

bool pcm_layer(int layer) { return layer == 4 || in(layer, 10, 13); }

int32_t get(const mpeg_all_settings& b, size_t field) { return block_i32(&b, field); }
void put(mpeg_all_settings& b, size_t field, int32_t v) { set_block_i32(&b, field, v); }

unsigned layer_text(int layer) {
  switch (layer) {
    case 0: return 1333;
    case 1: return 1331;
    case 2: return 1332;
    case 4: return 1392;
    case 10: return 1675;
    case 11: return 1679;
    case 12: return 1680;
    case 13: return 1708;
    default: return 1665;
  }
}

// Relaxed or without video: the video type gives no limits.
bool free_of_video(const page_context* c) { return !c->video_group || c->working.video.relaxed_standards; }

void mpeg_defaults(const page_context* c, mpeg_all_settings& b, int type) {
  mpeg_a_settings a = copy_out<mpeg_a_settings>(&b, kAudioSlot);
  if (auto d = c->libs->audio_defaults()) d(&a, type);
  copy_in(&b, kAudioSlot, a);
}
void pcm_defaults(const page_context* c, mpeg_all_settings& b, int selector) {
  pcm_a_settings p = copy_out<pcm_a_settings>(&b, kAudioSlot);
  if (auto d = c->libs->pcm_defaults()) d(&p, selector);
  copy_in(&b, kAudioSlot, p);
}

// Layer I and II rates by index.
constexpr int kLayer1[15] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
constexpr int kLayer2[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};

}  // namespace

// ---- the audio page ------------------------------------------------------------------------

BOOL audio_page::on_init_dialog() {
  swallow_wheel();
  HWND h = hwnd();
  if (!(context_->record->flags & MPGDLG_SAMPLE_RATE)) {
    show(h, AUDIO_RATE, false);
    show(h, AUDIO_RATE_LABEL, false);
  }
  mpeg_.create(h);
  pcm_.create(h);
  if (mpeg_.hwnd()) ShowWindow(mpeg_.hwnd(), SW_HIDE);
  if (pcm_.hwnd()) ShowWindow(pcm_.hwnd(), SW_HIDE);
  fill_types();
  update_controls();
  return TRUE;
}

void audio_page::on_show() {
  context_->current_page_id = 4;
  fill_types();
  update_controls();
}

void audio_page::fill_types() {
  HWND h = hwnd();
  if (!h) return;
  mpeg_all_settings& b = context_->working;
  const uint32_t flags = context_->record->flags;
  const bool m = context_->libs->has(DLG_SIBLING_AUDIO);
  const bool p = context_->libs->has(DLG_SIBLING_PCM) && !(flags & MPGDLG_NO_PCM);
  const int f = b.audio_sample_rate;
  const bool zero_fits = !(flags & MPGDLG_SAMPLE_RATE);
  const bool mpeg_rate = one_of(f, 32000, 44100, 48000) || (f == 0 && zero_fits);
  const bool dvd_rate = one_of(f, 48000, 96000) || (f == 0 && zero_fits);
  const bool aes_rate = f == 48000 || (f == 0 && zero_fits);
  // Candidates: 1, 2 (m), 4, 10, 11, 12, 13 (p).
  bool cand[14] = {};
  bool accept_331 = false;
  int defaults_type = 2;
  const int mt = mux_type(&b);
  const int vt = b.video.mpeg_type;
  auto layers = [&] { cand[1] = cand[2] = m; };
  if (context_->video_group && !b.video.relaxed_standards) {
    defaults_type = vt;
    if (one_of(vt, 1, 3, 9, 11, 12, 18, 19, 24)) cand[2] = m;
    else if (one_of(vt, 4, 13, 14, 15)) cand[2] = m, cand[4] = p;
    else if (one_of(vt, 8, 10)) layers();
    else if (in(vt, 20, 23)) layers(), cand[10] = cand[13] = p;
    else if (in(vt, 28, 31)) {
      if (context_->mux_group && mt == 5) cand[10] = p;
      if (!context_->mux_group || mt == 7 || in(mt, 28, 31)) accept_331 = p;
    } else if (in(vt, 32, 37)) cand[12] = p;
    else if (vt == 38) cand[13] = p;
  } else if (context_->mux_group) {
    defaults_type = mt == 7 ? 2 : mt;
    if (mt == 0 || mt == 1) layers();
    else if (in(mt, 2, 4) || in(mt, 13, 15)) layers(), cand[4] = p;
    else if (one_of(mt, 5, 8, 9, 10, 11, 12, 18, 19, 24, 38)) layers(), cand[10] = cand[13] = p;
    else if (mt == 7) layers(), cand[4] = cand[10] = cand[11] = cand[12] = cand[13] = p;
    else if (in(mt, 28, 31)) accept_331 = p;
    else if (in(mt, 32, 37)) cand[12] = p;
  } else {
    layers();
    cand[4] = cand[10] = cand[11] = cand[12] = cand[13] = p;
  }
  combo_clear(h, AUDIO_TYPE);
  if (!(flags & MPGDLG_NO_NONE_AUDIO)) combo_add_id(h, AUDIO_TYPE, 1333, 0);
  const int layer = audio_layer(&b);
  for (int l : {1, 2, 4, 10, 11, 12, 13}) {
    bool offered = cand[l];
    if (l == 11 && accept_331 && layer == 11) offered = true;
    if (!offered) continue;
    const bool rate_ok = l <= 2 ? mpeg_rate : l == 4 ? dvd_rate : aes_rate;
    if (rate_ok) combo_add_id(h, AUDIO_TYPE, layer_text(l), l);
  }
  const bool replaceable = one_of(layer, 1, 2, 4, 5, 10, 11, 12, 13);
  if (replaceable && (layer == 5 || !combo_has(h, AUDIO_TYPE, layer))) {
    const int n = combo_count(h, AUDIO_TYPE);
    const int index = n >= 2 ? 1 : 0;
    const int next = n == 0 ? 0 : int(SendDlgItemMessageA(h, AUDIO_TYPE, CB_GETITEMDATA, WPARAM(index), 0));
    if (in(next, 1, 3)) {
      mpeg_defaults(context_, b, defaults_type);
    } else if (pcm_layer(next)) {
      const int g = next == 4 ? 4 : next == 10 ? 5 : next == 11 ? 28 : next == 12 ? 32 : 38;
      pcm_defaults(context_, b, g);
    }
    put(b, DLG_AUDIO(audioLayer), next);
  }
}

void audio_page::fill_rates() {
  HWND h = hwnd();
  mpeg_all_settings& b = context_->working;
  const int layer = audio_layer(&b), t = b.video.mpeg_type;
  const bool free = free_of_video(context_);
  const bool pcm_or_ac3 = layer == 4 || layer == 5 || in(layer, 10, 13);
  int f = b.audio_sample_rate;
  combo_clear(h, AUDIO_RATE);
  if (!pcm_or_ac3 && (free || t == 8 || t == 10)) combo_add(h, AUDIO_RATE, "32000", 32000);
  else if (f == 32000) f = 44100;
  if ((free || t < 4 || t == 8 || t == 10) && !pcm_or_ac3) combo_add(h, AUDIO_RATE, "44100", 44100);
  else if (f == 44100) f = 48000;
  if (free || (t != 1 && t != 3)) combo_add(h, AUDIO_RATE, "48000", 48000);
  else if (f == 48000) f = 44100;
  b.audio_sample_rate = f;
  combo_select(h, AUDIO_RATE, f);
  enable(h, AUDIO_RATE, layer != 0 && combo_count(h, AUDIO_RATE) > 1);
}

void audio_page::update_controls() {
  HWND h = hwnd();
  if (!h) return;
  if (context_->record->flags & MPGDLG_SAMPLE_RATE) fill_rates();
  combo_select(h, AUDIO_TYPE, audio_layer(&context_->working));
  enable(h, AUDIO_TYPE, combo_count(h, AUDIO_TYPE) > 1);
  show_details();
}

void audio_page::show_details() {
  const int layer = audio_layer(&context_->working);
  settings_page* next = in(layer, 1, 3) ? static_cast<settings_page*>(&mpeg_) : pcm_layer(layer) ? &pcm_ : nullptr;
  if (next == shown_) {
    if (next) next->update_controls();
    return;
  }
  if (shown_ && shown_->hwnd()) {
    shown_->commit_edits();
    ShowWindow(shown_->hwnd(), SW_HIDE);
  }
  shown_ = next;
  if (!next) return;
  if (!next->hwnd() && !next->create(hwnd())) return;
  RECT place{}, client{};
  GetWindowRect(GetDlgItem(hwnd(), AUDIO_PLACE), &place);
  GetClientRect(next->hwnd(), &client);
  MoveWindow(next->hwnd(), place.left + (place.right - place.left - client.right) / 2,
             place.top + (place.bottom - place.top - client.bottom) / 2, client.right, client.bottom, TRUE);
  ShowWindow(next->hwnd(), SW_SHOW);
  SetFocus(next->hwnd());
}

void audio_page::commit_edits() {
  if (shown_) shown_->commit_edits();
}

void audio_page::save() {
  mpeg_.save();
  pcm_.save();
}

BOOL audio_page::on_command(WORD id, WORD code, HWND) {
  if (code != CBN_SELCHANGE) return FALSE;
  HWND h = hwnd();
  mpeg_all_settings& b = context_->working;
  const LPARAM e = combo_selected(h, id);
  if (e < 0) return TRUE;
  if (id == AUDIO_TYPE) {
    const int value = int(e);
    if (value != audio_layer(&b)) {
      if (in(value, 1, 3)) mpeg_defaults(context_, b, b.video.mpeg_type);
      else if (pcm_layer(value)) pcm_defaults(context_, b, b.video.mpeg_type);
      put(b, DLG_AUDIO(audioLayer), value);
      update_controls();
    }
  } else if (id == AUDIO_RATE) {
    b.audio_sample_rate = int(e);
    enable(h, AUDIO_TYPE, b.audio_sample_rate != 0);
    fill_types();
    update_controls();
  } else {
    return FALSE;
  }
  return TRUE;
}

// ---- MPEG details ---------------------------------------------------------------------------

BOOL mpeg_audio_page::on_init_dialog() {
  swallow_wheel();
  update_controls();
  return TRUE;
}

void mpeg_audio_page::fill_bitrates() {
  HWND h = hwnd();
  mpeg_all_settings& b = context_->working;
  const bool r = free_of_video(context_);
  const int t = b.video.mpeg_type, layer = audio_layer(&b);
  const bool mono = get(b, DLG_AUDIO(audioMode)) == 3;
  int index = get(b, DLG_AUDIO(audioBitrate));
  const bool dvhs = context_->video_group && t == 10;
  combo_clear(h, MPA_BITRATE);
  std::vector<int> offered;
  if (layer == 1) {
    if (mono) offered.push_back(3);
    for (int i = 4; i <= 14; ++i) offered.push_back(i);
    index = std::max(index, mono ? 3 : 4);
  } else if (layer == 2 && t == 1 && !r && context_->video_group) {
    offered.push_back(11);
    index = 11;
  } else if (layer == 2 && mono) {
    if (r || !(t == 4 || in(t, 13, 15))) offered.push_back(1);
    for (int i = 2; i <= 10; ++i) offered.push_back(i);
    if (index > 10) index = 10;
  } else if (layer == 2) {
    offered.push_back(4);
    for (int i = 6; i <= 14; ++i) offered.push_back(i);
    if (index < 4) index = 4;
    if (index == 5) index = 6;
  }
  for (int i : offered) {
    if (dvhs && layer == 2 && one_of(i, 2, 3, 5, 7)) continue;
    combo_add(h, MPA_BITRATE, std::to_string(layer == 1 ? kLayer1[i] : kLayer2[i]), i);
  }
  put(b, DLG_AUDIO(audioBitrate), index);
  combo_select(h, MPA_BITRATE, index);
  bool on = true;
  if (!r) on = !one_of(t, 1, 9, 18, 19) && layer != 0;
  enable(h, MPA_BITRATE, on);
  enable(h, MPA_BITRATE_LABEL, on);
}

void mpeg_audio_page::update_controls() {
  HWND h = hwnd();
  if (!h) return;
  mpeg_all_settings& b = context_->working;
  const bool r = free_of_video(context_);
  const int t = b.video.mpeg_type;
  const bool both = (context_->record->flags & MPGDLG_SAMPLE_RATE) != 0;
  const int mode = get(b, DLG_AUDIO(audioMode));
  combo_clear(h, MPA_MODE);
  const bool mono_allowed = both || mode == 3, stereo_allowed = both || mode != 3;
  if (mono_allowed && (r || !one_of(t, 1, 18, 19))) combo_add(h, MPA_MODE, "Mono", 3);
  if (stereo_allowed && (r || !one_of(t, 4, 13, 18, 19))) combo_add(h, MPA_MODE, "Dual channel", 2);
  if (stereo_allowed && (r || !one_of(t, 18, 19))) {
    combo_add(h, MPA_MODE, "Joint stereo", 1);
    combo_add(h, MPA_MODE, "Stereo", 0);
  }
  enable(h, MPA_MODE, both);
  combo_select(h, MPA_MODE, mode);
  fill_bitrates();
  enable(h, MPA_PRIVATE, r || !(t == 4 || in(t, 13, 15)));
  enable(h, MPA_CRC, r || !(one_of(t, 3, 4, 18, 19) || in(t, 8, 15)));
  combo_clear(h, MPA_EMPHASIS);
  combo_add(h, MPA_EMPHASIS, "None", 0);
  if (r || !(one_of(t, 3, 4, 18, 19) || in(t, 8, 15))) combo_add(h, MPA_EMPHASIS, "50/15 uS", 1);
  if (b.video.relaxed_standards && context_->video_group) combo_add(h, MPA_EMPHASIS, "citt j.17", 3);
  combo_select(h, MPA_EMPHASIS, get(b, DLG_AUDIO(deEmphasis)));
  set_check(h, MPA_PRIVATE, get(b, DLG_AUDIO(privateBit)) != 0);
  set_check(h, MPA_COPYRIGHT, get(b, DLG_AUDIO(copyrightBit)) != 0);
  set_check(h, MPA_ORIGINAL, get(b, DLG_AUDIO(originalBit)) != 0);
  set_check(h, MPA_CRC, get(b, DLG_AUDIO(errorProtection)) != 0);
  set_check(h, MPA_PSY1, get(b, DLG_AUDIO(psychModel)) == 1);
  set_check(h, MPA_PSY2, get(b, DLG_AUDIO(psychModel)) != 1);
}

BOOL mpeg_audio_page::on_command(WORD id, WORD code, HWND) {
  HWND h = hwnd();
  mpeg_all_settings& b = context_->working;
  if (code == BN_CLICKED) {
    switch (id) {
      case MPA_PRIVATE: put(b, DLG_AUDIO(privateBit), checked(h, id)); break;
      case MPA_COPYRIGHT: put(b, DLG_AUDIO(copyrightBit), checked(h, id)); break;
      case MPA_ORIGINAL: put(b, DLG_AUDIO(originalBit), checked(h, id)); break;
      case MPA_CRC: put(b, DLG_AUDIO(errorProtection), checked(h, id)); break;
      case MPA_PSY1: put(b, DLG_AUDIO(psychModel), 1); set_check(h, MPA_PSY2, false); break;
      case MPA_PSY2: put(b, DLG_AUDIO(psychModel), 2); set_check(h, MPA_PSY1, false); break;
      default: return FALSE;
    }
    return TRUE;
  }
  if (code != CBN_SELCHANGE) return FALSE;
  const LPARAM e = combo_selected(h, id);
  if (e < 0) return TRUE;
  if (id == MPA_MODE) {
    put(b, DLG_AUDIO(audioMode), int32_t(e));
    fill_bitrates();
  } else if (id == MPA_BITRATE) {
    put(b, DLG_AUDIO(audioBitrate), int32_t(e));
  } else if (id == MPA_EMPHASIS) {
    put(b, DLG_AUDIO(deEmphasis), int32_t(e));
  } else {
    return FALSE;
  }
  return TRUE;
}

// ---- PCM details ----------------------------------------------------------------------------

BOOL pcm_audio_page::on_init_dialog() {
  swallow_wheel();
  spin_range(hwnd(), PCM_X_SPIN, 0, 7);
  spin_range(hwnd(), PCM_Y_SPIN, 0, 29);
  update_controls();
  return TRUE;
}

void pcm_audio_page::fill_modes() {
  HWND h = hwnd();
  mpeg_all_settings& b = context_->working;
  const bool several = (context_->record->flags & MPGDLG_SAMPLE_RATE) != 0;
  int layer = get(b, DLG_PCM(layer));
  if (b.audio_sample_rate == 0) layer = -1;
  int c = get(b, DLG_PCM(channels));
  combo_clear(h, PCM_MODE);
  combo_clear(h, PCM_BITS);
  auto add_channels = [&](int code) { combo_add_id(h, PCM_MODE, unsigned(1683 + code), code); };
  std::vector<int> bits;
  if (layer == 4) {
    if (several) add_channels(0), add_channels(1);
    else add_channels(c != 0 ? 1 : 0);
    bits = {0};
  } else if (layer == 10 || layer == 13) {
    if (several) for (int x : {1, 3, 5, 7}) add_channels(x);
    else if (one_of(c, 1, 3, 5, 7)) add_channels(c);
    bits = {0, 1, 2};
  } else if (layer == 11) {
    if (several) for (int x = 0; x < 8; ++x) add_channels(x);
    else add_channels(c);
    bits = {1, 2};
  } else if (layer == 12) {
    if (several) {
      add_channels(1), add_channels(3);
    } else {
      if (c != 1 && c != 3) c = 1, put(b, DLG_PCM(channels), 1);
      add_channels(c);
    }
    bits = {0, 2};
  } else {
    bits = {0};
  }
  const char* const texts[3] = {"16", "20", "24"};
  for (int q : bits) combo_add(h, PCM_BITS, texts[q], q);
  int q = get(b, DLG_PCM(quantization));
  if (std::find(bits.begin(), bits.end(), q) == bits.end()) {
    if (q == 0) q = 1;
    else q = 0;
    if (std::find(bits.begin(), bits.end(), q) == bits.end()) q = bits.front();
    if (layer >= 0) put(b, DLG_PCM(quantization), q);
  }
  combo_select(h, PCM_BITS, q);
  enable(h, PCM_BITS, bits.size() >= 2 && layer != 4);
  enable(h, PCM_MODE, in(layer, 10, 13) || (layer == 4 && combo_count(h, PCM_MODE) > 1));
  const bool dvd = layer == 4;
  for (int id : {PCM_MUTE, PCM_DRC, PCM_GAIN_LABEL, PCM_GAIN}) enable(h, id, dvd);
  enable(h, PCM_EMPHASIS, dvd && b.audio_sample_rate == 48000);
  const int d = get(b, DLG_PCM(dynamicRangeControl));
  for (int id : {PCM_X, PCM_X_SPIN, PCM_Y, PCM_Y_SPIN}) enable(h, id, dvd && d != 128);
}

void pcm_audio_page::show_gain() {
  const int d = get(context_->working, DLG_PCM(dynamicRangeControl));
  if (d == 128) {
    set_text(hwnd(), PCM_GAIN, dialog_string(1333));
    return;
  }
  const int x = (d >> 5) & 7, y = d & 31;
  char text[32];
  std::snprintf(text, sizeof(text), "%.4f", 24.082 - 6.0206 * x - 0.2007 * y);
  set_text(hwnd(), PCM_GAIN, text);
}

void pcm_audio_page::update_controls() {
  HWND h = hwnd();
  if (!h) return;
  mpeg_all_settings& b = context_->working;
  fill_modes();
  const int layer = get(b, DLG_PCM(layer));
  if (layer == 4) {
    combo_select(h, PCM_MODE, get(b, DLG_PCM(channels)));
    set_check(h, PCM_MUTE, get(b, DLG_PCM(muteFlag)) != 0);
    set_check(h, PCM_EMPHASIS, get(b, DLG_PCM(emphasis)) != 0);
    const int d = get(b, DLG_PCM(dynamicRangeControl));
    set_check(h, PCM_DRC, d != 128);
    const int x = d == 128 ? 0 : (d >> 5) & 7, y = d == 128 ? 0 : d & 31;
    spin_pos(h, PCM_X_SPIN, x);
    spin_pos(h, PCM_Y_SPIN, y);
    set_number(h, PCM_X, x);
    set_number(h, PCM_Y, y);
  } else if (in(layer, 10, 13)) {
    combo_select(h, PCM_MODE, get(b, DLG_PCM(channels)));
    put(b, DLG_PCM(muteFlag), 0);
    put(b, DLG_PCM(emphasis), 0);
    put(b, DLG_PCM(dynamicRangeControl), 128);
  }
  show_gain();
}

BOOL pcm_audio_page::on_command(WORD id, WORD code, HWND) {
  HWND h = hwnd();
  mpeg_all_settings& b = context_->working;
  if (code == BN_CLICKED) {
    if (id == PCM_MUTE) put(b, DLG_PCM(muteFlag), checked(h, id));
    else if (id == PCM_EMPHASIS) put(b, DLG_PCM(emphasis), checked(h, id));
    else if (id == PCM_DRC) {
      const bool on = checked(h, id);
      if (!on) put(b, DLG_PCM(dynamicRangeControl), 128);
      else put(b, DLG_PCM(dynamicRangeControl), (SendDlgItemMessageA(h, PCM_X_SPIN, UDM_GETPOS32, 0, 0) << 5) |
                                                 SendDlgItemMessageA(h, PCM_Y_SPIN, UDM_GETPOS32, 0, 0));
      for (int x : {PCM_X, PCM_X_SPIN, PCM_Y, PCM_Y_SPIN}) enable(h, x, on);
      show_gain();
    } else {
      return FALSE;
    }
    return TRUE;
  }
  if (code != CBN_SELCHANGE) return FALSE;
  const LPARAM e = combo_selected(h, id);
  if (e < 0) return TRUE;
  if (id == PCM_MODE) put(b, DLG_PCM(channels), int32_t(e));
  else if (id == PCM_BITS) put(b, DLG_PCM(quantization), int32_t(e));
  else return FALSE;
  return TRUE;
}

BOOL pcm_audio_page::on_notify(NMHDR* hdr) {
  if (!hdr || hdr->code != UDN_DELTAPOS) return FALSE;
  const NMUPDOWN* ud = reinterpret_cast<const NMUPDOWN*>(hdr);
  const int pos = ud->iPos + ud->iDelta;
  mpeg_all_settings& b = context_->working;
  int d = get(b, DLG_PCM(dynamicRangeControl));
  if (d == 128) d = 0;
  if (hdr->idFrom == UINT_PTR(PCM_X_SPIN) && in(pos, 0, 7)) {
    d = (d & 0x1F) | (pos << 5);
    set_number(hwnd(), PCM_X, pos);
  } else if (hdr->idFrom == UINT_PTR(PCM_Y_SPIN) && in(pos, 0, 29)) {
    d = (d & 0xE0) | pos;
    set_number(hwnd(), PCM_Y, pos);
  } else {
    return FALSE;
  }
  put(b, DLG_PCM(dynamicRangeControl), d);
  show_gain();
  return FALSE;
}
