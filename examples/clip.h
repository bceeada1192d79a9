/* The test clip the example programs encode: colour bars that scroll, a square that bounces
   across them and a little noise on every picture (so the encoders see content that moves
   and is never quite the same twice), with a tone that falls and rises once a second.
   Nothing here calls the toolkit: it only makes pictures and samples. */
#pragma once

#include <math.h>
#include <stdint.h>

static const double kClipPi = 3.14159265358979323846;

/* 75 % colour bars in BT.601 studio range: white, yellow, cyan, green, magenta, red, blue, black. */
static const uint8_t kBarY[8] = {180, 162, 131, 112, 84, 65, 35, 16};
static const uint8_t kBarU[8] = {128, 44, 156, 72, 184, 100, 212, 128};
static const uint8_t kBarV[8] = {128, 142, 44, 58, 198, 212, 114, 128};

/* The sample of picture t at (x, y): the bar under it (scrolling two pixels a frame) or the
   square's grey (moving diagonally and bouncing off the edges). */
static inline int clip_bar(int width, int x, int t) {
  int shifted = (x + 2 * t) % width;
  return shifted * 8 / width;
}

static inline int clip_in_square(int width, int height, int x, int y, int t) {
  int side = height / 4;
  int span_x = width - side, span_y = height - side;
  int px = (3 * t) % (2 * span_x), py = (2 * t) % (2 * span_y);
  if (px > span_x) px = 2 * span_x - px;
  if (py > span_y) py = 2 * span_y - py;
  return x >= px && x < px + side && y >= py && y < py + side;
}

/* A small generator for the noise, the same on every machine. */
static inline uint32_t clip_random(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 24;
}

/* Picture t as I420 (Y plane, then the U and V planes at half width and height). */
static inline void clip_picture_i420(uint8_t* out, int width, int height, int t) {
  uint8_t* y_plane = out;
  uint8_t* u_plane = out + (size_t)width * height;
  uint8_t* v_plane = u_plane + (size_t)(width / 2) * (height / 2);
  uint32_t seed = 0x9E3779B9u * (uint32_t)(t + 1);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int luma = clip_in_square(width, height, x, y, t) ? 150 : kBarY[clip_bar(width, x, t)];
      luma += (int)(clip_random(&seed) % 13) - 6;
      y_plane[(size_t)y * width + x] = (uint8_t)(luma < 16 ? 16 : luma > 235 ? 235 : luma);
    }
  for (int y = 0; y < height / 2; ++y)
    for (int x = 0; x < width / 2; ++x) {
      int square = clip_in_square(width, height, 2 * x, 2 * y, t);
      int bar = clip_bar(width, 2 * x, t);
      u_plane[(size_t)y * (width / 2) + x] = square ? 128 : kBarU[bar];
      v_plane[(size_t)y * (width / 2) + x] = square ? 128 : kBarV[bar];
    }
}

/* Picture t as YUY2 (4:2:2, packed Y0 U Y1 V), for encoders that code 4:2:2. */
static inline void clip_picture_yuy2(uint8_t* out, int width, int height, int t) {
  uint32_t seed = 0x9E3779B9u * (uint32_t)(t + 1);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = out + (size_t)y * width * 2;
    for (int x = 0; x < width; ++x) {
      int square = clip_in_square(width, height, x, y, t);
      int bar = clip_bar(width, x, t);
      int luma = (square ? 150 : kBarY[bar]) + (int)(clip_random(&seed) % 13) - 6;
      row[2 * x] = (uint8_t)(luma < 16 ? 16 : luma > 235 ? 235 : luma);
      if ((x & 1) == 0) {
        row[2 * x + 1] = square ? 128 : kBarU[bar];
        row[2 * x + 3] = square ? 128 : kBarV[bar];
      }
    }
  }
}

/* Interleaved 16-bit little-endian samples of the tone from sample `first` on: a sine between
   440 and 880 Hz whose pitch sweeps once a second, the right channel a fifth above the left. */
static inline void clip_tone(uint8_t* out, int channels, int rate, int64_t first, int count) {
  for (int i = 0; i < count; ++i) {
    double t = (double)(first + i) / rate;
    for (int c = 0; c < channels; ++c) {
      double phase = 2.0 * kClipPi * (c ? 1.5 : 1.0) * (660.0 * t - 220.0 / (2.0 * kClipPi) * cos(2.0 * kClipPi * t));
      int16_t v = (int16_t)(8000.0 * sin(phase));
      out[(size_t)(i * channels + c) * 2] = (uint8_t)(v & 0xFF);
      out[(size_t)(i * channels + c) * 2 + 1] = (uint8_t)((uint16_t)v >> 8);
    }
  }
}
