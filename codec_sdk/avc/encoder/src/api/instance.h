// The encoder instance behind the exports: the engine, the event sink that writes every
// coded picture to the caller's stream, the printers, the records PutFrame keeps, and the
// multi-pass state.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <sys/types.h>

#include "engine/engine.h"
#include "h264vout.h"
#include "settings/config.h"

struct avcenc_callbacks {
  avc_v_printer err;
  avc_v_printer wrn;
  avc_v_printer inf;
  avc_v_printer prg;
  avc_v_dbg_printer dbg;
  void* (*malloc_fn)(size_t);
  void (*free_fn)(void*);
};

namespace avcenc {
class instance_sink;
}

struct avcenc_instance {
  avcenc::avcenc_engine_iface* engine = nullptr;
  avcenc::instance_sink* sink = nullptr;
  avcenc_callbacks* callbacks = nullptr;
  bufstream* output = nullptr;
  avcenc::avcenc_config* config = nullptr;
  const avc_v_chapter* chapters = nullptr;
  avc_v_preview* preview = nullptr;
  avc_v_seq_user_data* seq_user_data = nullptr;
  const avc_v_user_data* frame_user_data = nullptr;
  const avc_v_time_record* time = nullptr;
  int32_t buffer_units = 0;
  int64_t bytes_coded = 0;     // since Init
  int64_t sequence_bytes = 0;  // since the last sequence started
  int32_t field_counter = 0;
  bufstream* multipass = nullptr;
  int32_t stats_size = 0;
  int32_t flushed = 0;

  // Beside the record: the picture format the engine codes, whether a session is open, the
  // pass choice New stored (each Init starts from it), and the statistics file an encoding
  // pass read (the only file its Done removes).
  avcenc::avcenc_picture_format format{};
  bool session = false;
  int32_t stored_pass = 0;
  std::string stored_stat_file;
  std::string read_stat_file;
  dev_t read_stat_device = 0;
  ino_t read_stat_inode = 0;
  // Set by Free before it ends an open session: the sink then drops whatever is still coded.
  std::atomic<bool> closing{false};
};

namespace avcenc {

// The sink the engine reports coded and reconstructed pictures to.
class instance_sink final : public avcenc_event_sink {
 public:
  explicit instance_sink(avcenc_instance* instance) : instance_(instance) {}
  void coded_picture(const avcenc_coded_picture& picture) override;
  void reconstructed_picture(const avcenc_preview_record& preview) override;
  // The handlers' answers (kept for the tests of the unit).
  int32_t coded(const avcenc_coded_picture& picture);
  int32_t reconstructed(const avcenc_preview_record& preview);

 private:
  avcenc_instance* instance_;
};

// The printers of the instance (never null once New has filled the block).
void instance_callbacks_fill(avcenc_callbacks* cb, resource_lookup lookup);

// Init's options and option list: store, own file, frame skip and count, chapter list.
void multipass_apply_options(avcenc_instance* in, uint32_t options, void** list);
// After an encoding session opened: what the session actually read.
void multipass_session_opened(avcenc_instance* in);
// Done's closing of the store and of the statistics file.
void multipass_close(avcenc_instance* in);
// Releases the loaded statistics and the record buffer.
void multipass_release(avcenc_instance* in);

// The preview of a reconstructed picture into its destination (FOURCC already accepted).
// Answers whether it wrote.
bool preview_convert(avc_v_preview* destination, const uint8_t* planar, int32_t width, int32_t height);

}  // namespace avcenc
