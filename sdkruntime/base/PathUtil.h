// Path text as the runtime's file utilities handle it: "/" separated, at most 259 characters
// (MAX_PATH with its terminator). A file name taken from a path ends at its last "/" or "\".
#pragma once

#include <string>

namespace zdpath {

constexpr size_t kMaxPathChars = 259;

// `path` + "/" + `more` (leading separators of `more` skipped), with "." dropped and ".."
// taking one element back (never above the root). False, and `path` unchanged, when the
// result or `path` itself is longer than 259 characters.
bool Append(std::u16string& path, const std::u16string& more);
// Adds a trailing "/" to a non-empty path that lacks one.
void AddSeparator(std::u16string& path);
// Removes the last element: "/a/b/c.txt" gives "/a/b", "/a" gives "/", "c.txt" gives "".
void RemoveLastElement(std::u16string& path);
// The text after the last "/" or "\".
std::u16string FileName(const std::u16string& path);

std::string Narrow(const std::u16string& path);
std::u16string Wide(const std::string& path);

}  // namespace zdpath
