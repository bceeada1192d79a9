// The scan every probe runs over one block: every position is tested (the block is all
// there is), and a header is offered the bytes from its position to the block end.
#pragma once

#include <algorithm>
#include <cstdint>

namespace SPL {

template <class Parser>
struct Scan {
  template <class... A>
  Scan(const uint8_t* data, uint32_t size, A... args) : parser(args...), end(data + size) {
    parser.SetEndOfData(true);
    parser.SetData(data, size);
  }
  const uint8_t* Next() { return parser.FindNext(); }
  // The next position where `parses(position, bytes to the end)` holds; null when none.
  template <class F>
  const uint8_t* Find(F parses) {
    const uint8_t* p;
    while ((p = Next()) && !parses(p, From(p))) {
    }
    return p;
  }
  uint32_t From(const uint8_t* p) const { return uint32_t(end - p); }
  // Moves the scan to n bytes after the last sync (at least one, so it always advances).
  void Skip(uint32_t n) { parser.Skip(std::max<uint32_t>(n, 1)); }
  uint32_t Remaining() { return parser.GetRemaining(); }
  Parser parser;
  const uint8_t* end;
};

}  // namespace SPL
