// The configuration key file ("key = value" lines), the same triples from an argument list,
// and the file the engine writes back, all over the key table of config.h.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "settings/config.h"

namespace avcenc {

constexpr long kKeyFileMaxBytes = 60'000;
constexpr size_t kKeyFileMaxTokens = 1000;

// Splits a text into tokens: blank, tab and comma separate (except inside double quotes);
// line feed and carriage return end a token and a quoted part; '#', ';', '|' and '>' start a
// comment to the end of the line; double quotes delimit a token and are dropped. At most
// kKeyFileMaxTokens are kept.
std::vector<std::string> split_tokens(const char* text, size_t length);

// Applies the settings of a text (what the file reader does after reading): 0, or -1 on a
// key not followed by "=" and a value, or on a malformed integer. Targets reached before a
// failure keep their new values.
int32_t apply_config_text(const char* text, size_t length, const config_key (&table)[kConfigKeyCount]);

// Reads a file of at most kKeyFileMaxBytes bytes: 0, or -1 when it cannot be read, is larger,
// or holds a malformed setting.
int32_t read_config_file(const char* path, const config_key (&table)[kConfigKeyCount]);

// Applies a null-terminated argument list: 0 (also for an empty one), or -1 for a null list or
// a malformed setting.
int32_t parse_config_args(const char* const* args, const config_key (&table)[kConfigKeyCount]);

// Writes the header and one line per key: 0, or -1 for an empty name or a file that cannot
// be created.
int32_t write_config_file(const char* path, const config_key (&table)[kConfigKeyCount]);

// The engine's three file operations over its records.
int32_t read_config_file(const char* path, avcenc_config* config, avcenc_picture_format* format,
                         avcenc_file_names* names);
int32_t parse_config_args(const char* const* args, avcenc_config* config, avcenc_picture_format* format,
                          avcenc_file_names* names);
int32_t write_config_file(const char* path, avcenc_config* config, avcenc_picture_format* format,
                          avcenc_file_names* names);

}  // namespace avcenc
