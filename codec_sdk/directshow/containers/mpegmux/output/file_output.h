// File mode of the filter: the output file or its numbered parts, with the guards every write
// passes (free space, time limit, the failure flag), the index side files beside it and the
// QPL list of the parts.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace muxmpeg {

// Graph events the output posts.
enum : int32_t {
  EVENT_PART_LIMIT = 0x8401,      // a new part was asked for but split mode is off
  EVENT_FAT_LIMIT = 0x8402,       // as 0x8401, the limit being the FAT clamp
  EVENT_DISK_FULL = 0x8403,       // a write would leave less than 1 MiB free
  EVENT_TIME_LIMIT = 0x8404,      // the time limit has elapsed
  EVENT_FILE_ERROR = 0x8406,      // a file could not be created or written
  EVENT_NEXT_PART = 0x8407        // a part was completed and the next one opened
};

// A path taken apart: everything before the extension, and the extension with its dot. "\" and
// "/" both separate folders, so a dot in a folder's name is not an extension.
struct path_parts {
  std::string stem, extension;
  static path_parts of(const std::string& path);
  // stem + "%04d" + extension
  std::string numbered(int32_t counter) const;
  std::string with_extension(const std::string& ext) const { return stem + ext; }
};
// The name of a path without its folder.
std::string file_name_of(const std::string& path);

struct part_record {
  std::string path;
  int64_t bytes;
};

// "QPLF" and one "name; bytes" line per part, CR LF ended, written whole (a temporary file
// renamed over the list): false when it could not be.
bool write_part_list(const std::string& list_path, const std::vector<part_record>& parts);

class file_output {
 public:
  using post_fn = void (*)(void* context, int32_t code);
  static constexpr uint64_t kFreeSpaceGuard = 1048576;

  struct options {
    std::string name;          // the output file name
    bool split_mode = false;   // WriterMode 1: numbered parts
    bool list = false;         // CreateListFile (with split mode)
    bool fat_limited = false;  // the size limit came from the FAT clamp
    bool free_known = false;
    uint64_t free_space = 0;
    uint32_t time_limit_ms = 0;
    uint32_t start_ms = 0;
    bool video_index = false, audio_index = false;  // side files to create
  };

  file_output(const options& o, post_fn post, void* context, std::atomic<bool>* failed)
      : o_(o), post_(post), context_(context), failed_(failed), parts_(path_parts::of(o.name)), start_ms_(o.start_ms) {}
  ~file_output();
  file_output(const file_output&) = delete;
  file_output& operator=(const file_output&) = delete;

  // Opens the first part (and the side files); false with 0x8406 posted when one fails.
  bool open();
  // The deliver stream's callbacks.
  int32_t write(const uint8_t* data, uint32_t length);
  int32_t split();
  // Side files: kind 1 video, 2 audio.
  int32_t write_side(int kind, const uint8_t* data, uint32_t length);
  int32_t split_side(int kind);
  // Closes everything; the part still open joins the list, which is then written when asked
  // for (0x8406 when it cannot be).
  void close();

  // The time limit counts from the graph's Run.
  void restart_clock(uint32_t start_ms) { start_ms_.store(start_ms, std::memory_order_relaxed); }
  uint64_t session_bytes() const { return session_bytes_.load(std::memory_order_relaxed); }
  const std::vector<part_record>& parts() const { return list_; }

 private:
  struct side {
    int fd = -1;
    int32_t counter = 0;
    std::string ext;
  };
  bool open_part(const std::string& path);
  bool open_side(side& s);
  void fail(int32_t event);

  options o_;
  post_fn post_;
  void* context_;
  std::atomic<bool>* failed_;
  path_parts parts_;
  int fd_ = -1;
  std::string part_path_;
  int32_t counter_ = 0;
  uint64_t part_bytes_ = 0;
  std::atomic<uint64_t> session_bytes_{0};
  side video_{-1, 0, ".vdx"}, audio_{-1, 0, ".adx"};
  std::vector<part_record> list_;
  bool closed_ = false;
  std::atomic<uint32_t> start_ms_;
};

}  // namespace muxmpeg
