// The short silent WAV file a saving make hands to the timeline editor.
#pragma once

#include "win32/types.h"

// Creates (or truncates) the file at `path` and writes 100 frames of 16-bit stereo silence at
// 44100 Hz as a 446-byte RIFF WAVE file. A failing step is reported through the assertion
// facility and the next step is still taken; the caller learns of a missing file when it
// opens it.
void WriteSilentWav(const WCHAR* path);
