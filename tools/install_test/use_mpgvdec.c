/* A C program built against the installed zandumpgvdec through pkg-config: it opens a
   decoder stream, feeds it a sequence header and reads the sizes back. */
#include <stdio.h>
#include <string.h>

#include "mpgvdec.h"

int main(void) {
  /* MPEG-1 sequence header of a 64 x 48 picture (aspect 1, 25 Hz, default matrices). */
  static uint8_t header[] = {0x00, 0x00, 0x01, 0xB3, 0x04, 0x00, 0x30, 0x13, 0xFF, 0xFF, 0xE0, 0xA0,
                             0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x01, 0xB7};
  bufstream* bs = open_MPEGin_Video_stream();
  if (bs == NULL) {
    fprintf(stderr, "no decoder stream\n");
    return 1;
  }
  bs->auxinfo(bs, 0, MPEGIN_CMD_SET_FLAGS, NULL, 0);
  bs->auxinfo(bs, 0, MPEGIN_CMD_START, NULL, 0);
  bs->copy_bytes(bs, header, (uint32_t)sizeof header);
  bs->copy_bytes(bs, NULL, 0);
  const mpeg_sequence_info* si = NULL;
  bs->auxinfo(bs, 0, MPEGIN_CMD_SEQUENCE_INFO, (void*)&si, (uint32_t)sizeof si);
  int ok = si != NULL && si->horizontal_size == 64 && si->vertical_size == 48;
  printf("decoder version %d, sequence %dx%d\n", (int)MPEGin_decoder_version(), si ? (int)si->horizontal_size : 0,
         si ? (int)si->vertical_size : 0);
  bs->free(bs);
  return ok ? 0 : 1;
}
