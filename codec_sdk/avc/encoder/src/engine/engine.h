// The encoder engine behind an instance: the stored configuration, one encoding session at a
// time, the coding loop (on a background thread, or on the caller's when the input ring is
// full), the statistics record and the event sink every coded and reconstructed picture is
// reported to.
#pragma once

#include <cstdint>
#include <cstdio>

#include "h264vout.h"
#include "input/colour_codes.h"
#include "settings/config.h"

namespace avcenc {

// The coded-picture record handed to the sink.
struct avcenc_coded_picture {
  const uint8_t* data;
  int32_t size;
  void* time;          // the picture's time record (a copy in the scratch), or null
  int32_t time_size;   // 0 when none
  int32_t type_index;  // 0 I, 1 P, 2 B, 3 reference B; -1 for data that is no picture
  int32_t display_number;
  int32_t coding_number;
  int32_t fields;
  int32_t presentation_fields;
  int32_t decode_fields;
  int32_t scene;
  int32_t pic_struct;
  uint8_t closed_group;
  uint8_t new_sequence;
  uint8_t picture_flag;
};

// The reconstructed picture: a contiguous planar copy (Y, U, V, unpadded) when the input frame
// carried a preview destination.
struct avcenc_preview_record {
  int32_t available;
  const uint8_t* planar;
  avc_v_preview* destination;
  int32_t width;
  int32_t height;
  int32_t width2;
  int32_t one;
};

struct avcenc_event_sink {
  virtual ~avcenc_event_sink() = default;
  virtual void coded_picture(const avcenc_coded_picture& picture) = 0;
  virtual void reconstructed_picture(const avcenc_preview_record& preview) = 0;
};

struct avcenc_stats {
  double frame_rate;
  int32_t frames_put;
  int32_t frames_coded;
  int32_t fields_coded;
  uint32_t milliseconds;
  double kilobits;
  double bitrate;  // kbit/s
  int32_t fullness_before;
  int32_t fullness_after;
  int32_t removal_delay;
  double psnr[4];      // Y, U, V, all of the last picture
  double sse[4];       // sums
  double psnr_all[4];  // overall
  double ssim[4];
  double ssim_sum[4];
  double ssim_all[4];
  int32_t min_qp;
  int32_t max_qp;
  double avg_qp;
};

// The engine's interface, in slot order.
class avcenc_engine_iface {
 public:
  virtual void destroy_engine(int32_t flags) = 0;
  virtual int32_t engine_word() = 0;
  virtual int32_t read_config_file(const char* name, avcenc_config* config, avcenc_picture_format* format,
                                   avcenc_file_names* files) = 0;
  virtual int32_t parse_config_args(const char* const* args, avcenc_config* config, avcenc_picture_format* format,
                                    avcenc_file_names* files) = 0;
  virtual int32_t write_config_file(const char* name, avcenc_config* config, avcenc_picture_format* format,
                                    avcenc_file_names* files) = 0;
  virtual int32_t load_defaults(avcenc_config* config, avcenc_picture_format* format) = 0;
  virtual int32_t store_settings(avcenc_config* config, avcenc_picture_format* format) = 0;
  virtual int32_t fetch_settings(avcenc_config* config, avcenc_picture_format* format) = 0;
  virtual int32_t verify_settings(avcenc_config* config, avcenc_picture_format* format) = 0;
  virtual int32_t open_session(avcenc_event_sink* sink, int32_t scratch_size) = 0;
  virtual int32_t close_session() = 0;
  virtual int32_t finish_stream() = 0;
  virtual int32_t drain_frames() = 0;
  virtual int32_t abort_session() = 0;
  virtual int32_t encode_frame(const input_frame* frame) = 0;
  virtual int32_t write_parameter_sets(uint8_t* buffer, int32_t* size) = 0;
  virtual int32_t get_state(avcenc_stats* stats) = 0;
  virtual int32_t report_available() = 0;
  virtual int32_t print_summary(FILE* printer) = 0;

  // Why the last open_session refused the stored configuration (null when it did not).
  const char* refusal() const { return refusal_; }

 protected:
  ~avcenc_engine_iface() = default;
  const char* refusal_ = nullptr;
};

// A new engine with the default configuration, or null.
avcenc_engine_iface* avcenc_engine_create();

// The output buffer size of a session: max(1024, 2 x (L + 2C)) with the planes halved for
// field pictures, or max(CpbSize / 8, that) for a constant-bit-rate HRD.
int64_t avcenc_output_buffer_size(const avcenc_config* config, const avcenc_picture_format* format);

// PSNR of n samples with squared error e: 120 dB when either is within 0.1 of zero.
double avcenc_psnr(double samples, double error);
// Sum of squared differences of a plane (every other line of a field from `first_line`).
int64_t avcenc_plane_sse(const uint8_t* a, int32_t a_pitch, const uint8_t* b, int32_t b_pitch, int32_t width,
                         int32_t height, int32_t step, int32_t first_line);
// Mean structural similarity of a plane over 8x8 windows at steps of 4 samples (every window
// inside the plane; a plane smaller than a window is one window of its own size), with
// C1 = (0.01 x 255)^2, C2 = (0.03 x 255)^2 and the windows' sample variances.
double avcenc_plane_ssim(const uint8_t* a, int32_t a_pitch, const uint8_t* b, int32_t b_pitch, int32_t width,
                         int32_t height);
// The summary block, or (mode above 1) the table line appended to `file` with its header
// when the file is empty.
void avcenc_print_summary(FILE* file, const avcenc_stats* stats, int32_t mode);

}  // namespace avcenc
