// The five pages of the settings dialog (basic, video, advanced video, audio with its two detail
// pages, multiplexer), the matrix dialog, and the dialog run as the exported entry runs it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "settings_dialog.h"
#include "summary_list.h"

// Control ids of the pages' templates.
enum : int {
  // 1050 basic
  BASIC_TYPE = 1099, BASIC_RELAXED = 1132, BASIC_SUBTYPE = 1287, BASIC_PRESETS_LABEL = 1274, BASIC_PRESETS = 1097,
  BASIC_BITRATE_EDIT = 1123, BASIC_BITRATE_SLIDER = 1122, BASIC_QUALITY_EDIT = 1105, BASIC_QUALITY_SLIDER = 1106,
  BASIC_SUMMARY = 1107,
  // 1048 video
  VIDEO_FRAME_RATE = 1044, VIDEO_ASPECT = 1047, VIDEO_SIZE_LABEL = 1279, VIDEO_WIDTH = 1128, VIDEO_X_LABEL = 1277,
  VIDEO_HEIGHT = 1129, VIDEO_PIXELS_LABEL = 1278, VIDEO_DEINTERLACE_LABEL = 1276, VIDEO_DEINTERLACE = 1125,
  VIDEO_I_INTERVAL = 1046, VIDEO_P_INTERVAL = 1045, VIDEO_AUTO_GOP = 1283, VIDEO_CLOSED_GOP = 1126,
  VIDEO_CLOSED_GOP_SPIN = 1127, VIDEO_GOP_EXAMPLE = 1120, VIDEO_FIELDS_LABEL = 1275, VIDEO_FIELDS = 1124,
  VIDEO_PULLDOWN = 1070, VIDEO_BITRATE_TYPE = 1111, VIDEO_RATE_CONTROL = 1112, VIDEO_QUANT = 1076,
  VIDEO_QUANT_SPIN = 1077, VIDEO_MAX = 1113, VIDEO_AVG = 1079, VIDEO_MIN = 1080,
  // 1051 advanced video
  ADV_PROFILE = 1108, ADV_LEVEL = 1109, ADV_AUTO = 1092, ADV_HORZ = 1093, ADV_HORZ_SPIN = 1096, ADV_VERT = 1094,
  ADV_VERT_SPIN = 1095, ADV_NOISE_LABEL = 1270, ADV_NR = 1269, ADV_NOISE = 1089, ADV_NOISE_SPIN = 1088,
  ADV_SEARCH = 1098, ADV_SEARCH_SPIN = 1090, ADV_HALF_PEL = 1091, ADV_START_TIME = 1039, ADV_RGB = 1271,
  ADV_MATRICES = 1265, ADV_MATRIX_EDIT = 1266, ADV_TREE = 1025, ADV_VALUE = 1043, ADV_VALUE_SPIN = 1023,
  ADV_DESCRIPTION = 1032,
  // 1052 audio, 109 MPEG details, 108 PCM details
  AUDIO_TYPE = 1019, AUDIO_TYPE_LABEL = 1282, AUDIO_RATE = 1130, AUDIO_RATE_LABEL = 1280, AUDIO_PLACE = 1326,
  MPA_MODE = 1290, MPA_BITRATE_LABEL = 1024, MPA_BITRATE = 1110, MPA_EMPHASIS_LABEL = 1295, MPA_EMPHASIS = 1291,
  MPA_PRIVATE = 1012, MPA_CRC = 1013, MPA_COPYRIGHT = 1014, MPA_ORIGINAL = 1015, MPA_PSY1 = 1017, MPA_PSY2 = 1018,
  PCM_MODE = 1290, PCM_BITS_LABEL = 1298, PCM_BITS = 1297, PCM_EMPHASIS = 1031, PCM_MUTE = 1029, PCM_DRC = 1033,
  PCM_GAIN_LABEL = 1035, PCM_GAIN = 1034, PCM_X = 1036, PCM_X_SPIN = 1038, PCM_Y = 1041, PCM_Y_SPIN = 1042,
  // 1000 multiplexer
  MUX_TYPE = 1067, MUX_VBR = 1075, MUX_PACK = 1066, MUX_PACK_SPIN = 1059, MUX_PACKETS = 1065, MUX_PACKETS_SPIN = 1058,
  MUX_RATE = 1071, MUX_EXTRA = 1296, MUX_PACK_DELAY = 1062, MUX_VIDEO_DELAY = 1061, MUX_VIDEO_DELAY_SPIN = 1055,
  MUX_AUDIO_DELAY = 1060, MUX_AUDIO_DELAY_SPIN = 1054, MUX_END_CODE = 1078, MUX_ALIGN = 1074, MUX_VBUF = 1064,
  MUX_VBUF_SPIN = 1057, MUX_TIMESTAMPS = 1073, MUX_PULLDOWN = 1069, MUX_MAX_FILE = 1114, MUX_RESET_CLOCKS = 1086,
  MUX_BROKEN_LINK = 1087, MUX_END_CODES = 1115, MUX_PAD_VCD = 1068, MUX_SCAN_OFFSETS = 1085,
  // 105 matrices
  MATRIX_INTRA_FIRST = 1135, MATRIX_INTER_FIRST = 1199,
};

// The base of the pages: a settings page whose combo boxes ignore the mouse wheel (turning the
// wheel over a page does not change its choices).
class wheel_proof_page : public settings_page {
 public:
  using settings_page::settings_page;

 protected:
  // Takes over every combo box of the page; the pages call it first in their initialisation.
  void swallow_wheel();

 private:
  std::vector<std::unique_ptr<wheel_proof_combo>> combos_;
};

class video_page;

class basic_page : public wheel_proof_page {
 public:
  explicit basic_page(page_context* c) : wheel_proof_page(1050, c) {}
  void update_controls() override;
  void commit_edits() override;
  // Refills the summary list from the working block.
  void refresh_summary();
  // Selects the preset the record names (after a load).
  void select_current_preset();
  void after_load() override { select_current_preset(); }
  // The sub-type choice as the user makes it (index into the sub-type list's data).
  static void apply_subtype(page_context* c, int type, int subtype);

 protected:
  BOOL on_init_dialog() override;
  BOOL on_command(WORD id, WORD code, HWND control) override;
  void on_show() override;
  intptr_t on_message(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  int shown_type() const;
  void fill_types();
  void fill_subtypes();
  void fill_presets();
  void choose_type(int type);
  void choose_subtype();
  void choose_preset();
  void relaxed_clicked();
  void set_quality(int q);
  void set_bitrate_kbps(int64_t k);
  void bitrate_edit();
  void quality_edit();
  void to_custom();
  summary_list_box summary_;
};

class video_page : public wheel_proof_page {
 public:
  video_page(page_context* c, basic_page* basic) : wheel_proof_page(1048, c), basic_(basic) {}
  void update_controls() override;
  void commit_edits() override;

 protected:
  BOOL on_init_dialog() override;
  BOOL on_command(WORD id, WORD code, HWND control) override;
  BOOL on_notify(NMHDR* hdr) override;
  void on_show() override;

 private:
  void fill_frame_rates();
  void fill_aspects();
  void fill_p_intervals();
  void fill_i_intervals();
  void update_gop_example();
  void update_pulldown();
  void update_bitrate_controls();
  void refresh_bitrates();
  void bitrate_edit(int id);
  void choose_bitrate_type();
  void width_edit();
  void height_edit();
  void summary_when_basic();
  basic_page* basic_;
};

class advanced_video_page : public wheel_proof_page {
 public:
  advanced_video_page(page_context* c, basic_page* basic, video_page* video)
      : wheel_proof_page(1051, c), basic_(basic), video_(video) {}
  void update_controls() override;
  void commit_edits() override;

  // One entry of the tree: a group, a value bound to a field, or a motion search range.
  struct tree_entry {
    enum kind_t { GROUP, VALUE, SEARCH } kind = GROUP;
    std::string label;
    unsigned description = 0;
    int field = -1;        // VALUE: the item's index in the value table
    int entry = 0, which = 0;  // SEARCH: motion data entry; 0 fw horz, 1 fw vert, 2 bw horz, 3 bw vert
  };

 protected:
  BOOL on_init_dialog() override;
  BOOL on_command(WORD id, WORD code, HWND control) override;
  BOOL on_notify(NMHDR* hdr) override;
  void on_show() override;

 private:
  void levels_and_ranges();
  void vbv_maximum();
  void progressive_lock();
  void rebuild_tree();
  void show_item();
  void store_item(int64_t value, bool message, bool from_spin);
  void pel_edit(int id);
  void start_time_edit();
  void edit_matrices();
  void summary_when_basic();
  int64_t item_value(int field) const;
  basic_page* basic_;
  video_page* video_;
  std::vector<tree_entry> entries_;
  std::vector<HTREEITEM> items_;
  int selected_ = -1;
  int dc_max_ = 0, chroma_max_ = 0;
  struct range { int low, high; };
  std::vector<range> ranges_;
};

class audio_page;

class mpeg_audio_page : public wheel_proof_page {
 public:
  explicit mpeg_audio_page(page_context* c) : wheel_proof_page(109, c) {}
  void update_controls() override;

 protected:
  BOOL on_init_dialog() override;
  BOOL on_command(WORD id, WORD code, HWND control) override;
  void on_show() override { update_controls(); }

 private:
  void fill_bitrates();
};

class pcm_audio_page : public wheel_proof_page {
 public:
  explicit pcm_audio_page(page_context* c) : wheel_proof_page(108, c) {}
  void update_controls() override;

 protected:
  BOOL on_init_dialog() override;
  BOOL on_command(WORD id, WORD code, HWND control) override;
  BOOL on_notify(NMHDR* hdr) override;
  void on_show() override { update_controls(); }

 private:
  void fill_modes();
  void show_gain();
};

class audio_page : public wheel_proof_page {
 public:
  explicit audio_page(page_context* c) : wheel_proof_page(1052, c), mpeg_(c), pcm_(c) {}
  void update_controls() override;
  void commit_edits() override;
  void save() override;
  // The offered formats (also run by the multiplexer page after a type change).
  void fill_types();
  settings_page* detail_page() const { return shown_; }
  mpeg_audio_page* mpeg_details() { return &mpeg_; }
  pcm_audio_page* pcm_details() { return &pcm_; }

 protected:
  BOOL on_init_dialog() override;
  BOOL on_command(WORD id, WORD code, HWND control) override;
  void on_show() override;

 private:
  void fill_rates();
  void show_details();
  mpeg_audio_page mpeg_;
  pcm_audio_page pcm_;
  settings_page* shown_ = nullptr;
};

class mux_page : public wheel_proof_page {
 public:
  mux_page(page_context* c, basic_page* basic, audio_page* audio) : wheel_proof_page(1000, c), basic_(basic), audio_(audio) {}
  void update_controls() override;
  void commit_edits() override;

 protected:
  BOOL on_init_dialog() override;
  BOOL on_command(WORD id, WORD code, HWND control) override;
  BOOL on_notify(NMHDR* hdr) override;
  void on_show() override;

 private:
  void fill_types();
  void packets_range();
  void scan_offsets_rule();
  void split_options(bool cleared);
  void edit(int id);
  basic_page* basic_;
  audio_page* audio_;
};

// The user matrices on a copy of the block's tables; OK writes them back.
class quant_matrix_dialog {
 public:
  quant_matrix_dialog(const uint8_t* intra, const uint8_t* inter, const LOGFONTA* font);
  INT_PTR run(HWND parent);
  const uint8_t* intra() const { return intra_; }
  const uint8_t* inter() const { return inter_; }

 private:
  static intptr_t proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void entry_edit(int id);
  uint8_t intra_[64], inter_[64];
  const LOGFONTA* font_;
  HFONT hfont_ = nullptr;
  HWND hwnd_ = nullptr;
};

// Registers the pages the record's flags enable (construction step 6 of the dialog).
void add_standard_pages(settings_dialog& dialog);

// The exported entry's run: pages by bound siblings, the dialog over a copy of the record.
// 0 OK, 1 cancelled, 2 no page left or the dialog could not be made.
int run_settings_dialog(const sibling_libraries& libs, const mpeg_dialog_params* record, const std::string& module_folder,
                        resource_lookup own_lookup);
