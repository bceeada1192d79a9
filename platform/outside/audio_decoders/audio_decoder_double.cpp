// Stand-ins for the outside audio decoders, for tests only: built as zanduddpdec.so and
// zandudddec.so (the Dolby Digital entry, with the capability query and the 445-byte
// configuration blocks) and as zanduaacadec.so (the AAC entry). Instances accept every byte
// and command and decode nothing; the Dolby ones record what they were told in the log the
// caller passes as their context.
#include <stdlib.h>
#include <string.h>

#include "audio_decoder_double.h"
#include "bufstream.h"

#define DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Instance {
  bufstream bs;
  audio_decoder_double_log* log;
};

void note(audio_decoder_double_log* log, uint32_t id) {
  if (log && log->command_count < 64) log->commands[log->command_count++] = id;
}

uint32_t copy_bytes(bufstream* bs, uint8_t*, uint32_t n) {
  auto* self = reinterpret_cast<Instance*>(bs);
  note(self->log, AUDIO_DOUBLE_COPY_BYTES);
  if (self->log) self->log->bytes_fed += n;
  return n;
}

int32_t auxinfo(bufstream* bs, uint32_t offs, uint32_t id, void* ptr, uint32_t size) {
  auto* self = reinterpret_cast<Instance*>(bs);
  audio_decoder_double_log* log = self->log;
  note(log, id);
  if (log && log->refuse == id) return 1;
  switch (id) {
    case 0x20001:
      if (!ptr || size < 16) return 1;
      memset(ptr, 0, 16);
      static_cast<uint8_t*>(ptr)[0] = log ? log->capability : 0;
      return 0;
    case 0x10002:
      if (log) log->flags = offs;
      return 0;
    case 0x10011:
      if (!ptr || size != 445) return 1;
      if (log) memcpy(log->config, ptr, 445);
      return 0;
    case 0x10012:
      if (!ptr || size != 445) return 1;
      if (log) memcpy(ptr, log->answer, 445);
      return 0;
    default:
      return 0;
  }
}

void done(bufstream* bs, int32_t) { bs->state = nullptr; }
void release(bufstream* bs) { free(reinterpret_cast<Instance*>(bs)); }

bufstream* open_instance(void* context) {
  auto* self = static_cast<Instance*>(calloc(1, sizeof(Instance)));
  if (!self) return nullptr;
  self->log = static_cast<audio_decoder_double_log*>(context);
  if (self->log) ++self->log->instances;
  self->bs.copy_bytes = &copy_bytes;
  self->bs.auxinfo = &auxinfo;
  self->bs.done = &done;
  self->bs.free = &release;
  self->bs.state = self;
  return &self->bs;
}

}  // namespace

#ifdef AUDIO_DOUBLE_DOLBY
DOUBLE_EXPORT bufstream* open_DDin_Audio_stream(void* /*lookup*/, void* context, int32_t) {
  return open_instance(context);
}
#else
DOUBLE_EXPORT bufstream* open_AACin_Audio_stream_ex(void* /*lookup*/) { return open_instance(nullptr); }
#endif
