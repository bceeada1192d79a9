// Memory blocks shared by the streams, byte arrays and storages.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "com/stream.h"

namespace zandu_com {

struct GlobalBlock {
  static constexpr uint32_t kMagic = 0x474C424Bu;
  uint32_t magic = kMagic;
  std::mutex mutex;  // held by every stream and byte array on the block while it works
  std::vector<uint8_t> bytes;
};
GlobalBlock* block_of(HGLOBAL h);

// A block and whether the last user frees it.
struct BlockRef {
  HGLOBAL block = nullptr;
  bool owns = false;
  ~BlockRef();
};
std::shared_ptr<BlockRef> new_block_ref();  // throws std::bad_alloc

// Reached through QueryInterface, so a stream made by another module's copy answers too.
constexpr IID IID_IBlockAccess = {0x7A616E64, 0x7573, 0x4D45, {0x4D, 0x42, 0x4C, 0x4F, 0x43, 0x4B, 0x00, 0x01}};
struct IBlockAccess : IUnknown {
  virtual HGLOBAL block() = 0;
};

// A stream of a storage: `opened` counts its open streams.
HRESULT make_storage_stream(std::shared_ptr<BlockRef> data, std::shared_ptr<std::atomic<int>> opened,
                            const std::u16string& name, DWORD mode, IStream** stream);

}  // namespace zandu_com
