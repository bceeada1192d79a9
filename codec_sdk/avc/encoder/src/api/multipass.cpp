// Init's options (the multi-pass store, the encoder's own statistics file, frame skip and
// count, the chapter list) and Done's closing of the store and the file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/instance.h"
#include "checked_file.h"

namespace avcenc {
namespace {

constexpr uint32_t kRecordBufferSize = 1024;
constexpr const char* kOwnStatFile = "avcstat.log";

int32_t store_op(bufstream* s, uint32_t id, void* ptr = nullptr, uint32_t size = 0) {
  return s->auxinfo ? s->auxinfo(s, 0, id, ptr, size) : -1;
}

// The encoding pass of a store: its statistics loaded, the part deleted and opened again for
// this pass's records; without statistics an analysing pass.
void load_from_store(avcenc_instance* in, bufstream* s) {
  avcenc_config& c = *in->config;
  uint32_t size = 0;
  const bool opened = store_op(s, AVC_V_STORE_OPEN_READ) == 0;
  if (opened) store_op(s, AVC_V_STORE_SIZE, &size, sizeof size);
  bool loaded = false;
  if (opened && size > 0 && size <= INT32_MAX) {
    void* data = std::malloc(size);
    c.mp_stats_size = static_cast<int32_t>(size);
    if (data && store_op(s, AVC_V_STORE_READ, data, size) != -1) {
      c.mp_stats_data = data;
      loaded = true;
    } else {
      std::free(data);
      c.mp_stats_size = 0;
    }
  }
  if (loaded) {
    store_op(s, AVC_V_STORE_CLOSE);
    store_op(s, AVC_V_STORE_DELETE);
    c.Pass = 2;
    store_op(s, AVC_V_STORE_OPEN_WRITE);
    in->callbacks->inf("H.264/AVC: encoder pass ...");
    return;
  }
  if (opened && size > 0) store_op(s, AVC_V_STORE_CLOSE);
  in->callbacks->err("H.264/AVC Error: No meta data found for multipass. Starting analyzer pass ...");
  c.Pass = 1;
  store_op(s, AVC_V_STORE_DELETE);
  store_op(s, AVC_V_STORE_OPEN_WRITE);
}

// Whether the file at `name` can be read under the checked opening, with its identity.
bool readable_stat_file(const char* name, dev_t* device, ino_t* inode) {
  FILE* f = zandu_open_checked_file(AT_FDCWD, name, false);
  if (!f) return false;
  struct stat st{};
  const bool ok = fstat(fileno(f), &st) == 0;
  std::fclose(f);
  *device = st.st_dev;
  *inode = st.st_ino;
  return ok;
}

}  // namespace

void multipass_apply_options(avcenc_instance* in, uint32_t options, void** list) {
  avcenc_config& c = *in->config;
  void** e = list;
  if ((options & AVC_V_INIT_SKIP) && e) ++e;
  const uint32_t pass_bits = options & AVC_V_INIT_PASS_MASK;
  if ((options & AVC_V_INIT_STORE) && e) {
    bufstream* s = static_cast<bufstream*>(*e++);
    if (c.RCMode != 0 && s) {
      in->multipass = s;
      if (pass_bits == AVC_V_INIT_ANALYSE) {
        c.Pass = 1;
        store_op(s, AVC_V_STORE_DELETE);
        store_op(s, AVC_V_STORE_OPEN_WRITE);
        in->callbacks->inf("H.264/AVC: analyzer pass ...");
      } else if (pass_bits == AVC_V_INIT_ENCODE) {
        load_from_store(in, s);
      }
      in->stats_size = 0;
      c.mp_record_size = &in->stats_size;
      c.mp_record_buffer = std::calloc(1, kRecordBufferSize);
    }
  } else if (pass_bits == AVC_V_INIT_OWN_FILE && !(options & AVC_V_INIT_STORE)) {
    if (c.RCMode != 0) {
      std::snprintf(c.StatFile, sizeof c.StatFile, "%s", kOwnStatFile);
      dev_t device = 0;
      ino_t inode = 0;
      if (readable_stat_file(c.StatFile, &device, &inode)) {
        c.Pass = 2;
        in->read_stat_file = c.StatFile;
        in->read_stat_device = device;
        in->read_stat_inode = inode;
        in->callbacks->inf("H.264/AVC: encoder pass ...");
      } else {
        c.Pass = 1;
        in->callbacks->inf("H.264/AVC: analyzer pass ...");
      }
    }
  } else if (pass_bits == AVC_V_INIT_SKIP_COUNT && !(options & AVC_V_INIT_STORE) && e) {
    const auto* words = static_cast<const int32_t*>(*e++);
    if (c.RCMode != 0 && words) {
      c.mp_frame_skip = words[0];
      c.mp_frame_count = words[1];
    }
  }
  if ((options & AVC_V_INIT_CHAPTERS) && e) in->chapters = static_cast<const avc_v_chapter*>(*e++);
}

void multipass_session_opened(avcenc_instance* in) {
  // A statistics file the session refused (malformed, replaced) is not its to remove.
  avcenc_config opened{};
  avcenc_picture_format format{};
  in->engine->fetch_settings(&opened, &format);
  if (opened.Pass != 2) in->read_stat_file.clear();
  in->config->Pass = opened.Pass;
}

void multipass_close(avcenc_instance* in) {
  avcenc_config& c = *in->config;
  if (c.Pass == 2 && c.StatFile[0] && !in->read_stat_file.empty() && in->read_stat_file == c.StatFile) {
    // Only the file the session read: the same regular file, never through a link.
    struct stat st{};
    if (lstat(c.StatFile, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == in->read_stat_device &&
        st.st_ino == in->read_stat_inode)
      unlink(c.StatFile);
  }
  in->read_stat_file.clear();
  if (bufstream* s = in->multipass) {
    store_op(s, AVC_V_STORE_CLOSE);
    if (c.Pass == 2) {
      store_op(s, AVC_V_STORE_MARK_DELETE);
      if (s->done) s->done(s, 1);
    }
  }
  in->multipass = nullptr;
}

void multipass_release(avcenc_instance* in) {
  avcenc_config& c = *in->config;
  std::free(const_cast<void*>(c.mp_stats_data));
  std::free(c.mp_record_buffer);
  c.mp_stats_data = nullptr;
  c.mp_stats_size = 0;
  c.mp_record_buffer = nullptr;
  c.mp_record_size = nullptr;
}

}  // namespace avcenc
