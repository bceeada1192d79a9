// Whole-file reads, the XOR scramble of the runtime's enciphered files, path joining and the
// creation of a file's folder.
#pragma once

#include <string>

#include "win32/types.h"

// The file's bytes followed by two zero bytes (free with FreeFileBuffer); null and size 0 for
// a missing, unreadable or empty file.
BYTE* ReadWholeFile(const std::u16string& path, DWORD& size);
// The file's bytes unscrambled with the key (no trailing zeros); null, size untouched, when
// the file cannot be read.
BYTE* ReadScrambledFile(const std::u16string& path, DWORD& size, const BYTE* key, DWORD keyLength);
void FreeFileBuffer(BYTE* buffer);
// The one scramble key; its length is 1024.
const BYTE* GetScrambleKey(DWORD& keyLength);
// dst[i] = src[i] ^ key[i mod keyLength]; scrambling and unscrambling are the same. dst may be src.
void XorBuffer(BYTE* dst, const BYTE* src, DWORD count, const BYTE* key, DWORD keyLength);

bool AppendPath(std::u16string& path, const std::u16string& relPath);
bool AddBackslash(std::u16string& path);
// Creates the folder of `filePath` with every missing parent; true when it exists afterwards.
bool CreateFileFolder(const std::u16string& filePath);
