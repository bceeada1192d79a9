/*
 * Walks an MXF file as a flat run of key, length and value items, checking grid alignment and the
 * links between metadata sets. walk_mxf bounds an item before looking inside it, and stops at the
 * first one it can't delimit, since the next key can't be found without a good length. A primer
 * pack opens a metadata block; localSet then checks tags and gathers UIDs and references into
 * Metadata. finish resolves them when the block closes, at a partition pack, another primer, an
 * essence item or the end of the walk.
 */
#include "zandu_test/klv_walk.h"

#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "zandu_test/peers.h"

namespace zandu_test {
namespace {

const uint8_t kPartitionPrefix[13] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01};
const uint8_t kPrimer[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                             0x0d, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00};
const uint8_t kFill[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x01,
                           0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
const uint8_t kSystemPack[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                                 0x0d, 0x01, 0x03, 0x01, 0x04, 0x01, 0x01, 0x00};
const uint8_t kLocalSetPrefix[6] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53};

// The primer key shares these 13 bytes but has 0x05 next, so the range test on k[13] keeps it out.
bool isPartitionPack(const uint8_t* k) {
  return std::memcmp(k, kPartitionPrefix, 13) == 0 && k[13] >= 0x02 && k[13] <= 0x04;
}

using Uid = std::array<uint8_t, 16>;

// Tags whose value is a strong reference (single) or a batch of them.
const std::set<uint16_t> kSingleRefs = {0x3B03, 0x4803, 0x4701};
const std::set<uint16_t> kBatchRefs = {0x3B06, 0x1901, 0x1902, 0x4403, 0x1001, 0x3F01};

// State of one metadata block. References are kept with the offset of the item that holds them,
// for the error text.
struct Metadata {
  std::set<uint16_t> primer_tags;
  bool have_primer = false;
  std::map<Uid, int> uids;  // instance UID -> sets carrying it
  std::vector<std::pair<uint64_t, Uid>> refs;
};

std::string hexOffset(uint64_t v) {
  std::ostringstream o;
  o << "0x" << std::hex << v;
  return o.str();
}

// Runs after the whole block is read because a set may refer to one that comes later. Each
// reference must name exactly one set: 0 means its target is absent, 2 or more that it is
// ambiguous. The reset stops UIDs and primer tags from leaking into the next block, where repeated
// metadata would look like duplicates.
void finish(Metadata& md, KlvWalk& w) {
  for (const auto& [at, uid] : md.refs) {
    auto it = md.uids.find(uid);
    int n = it == md.uids.end() ? 0 : it->second;
    if (n != 1) w.errors.push_back("reference at " + hexOffset(at) + " names " + std::to_string(n) + " sets");
  }
  for (const auto& [uid, n] : md.uids) {
    if (n > 1) w.errors.push_back("an instance UID is carried by " + std::to_string(n) + " sets");
  }
  md = Metadata{};
}

void localSet(const std::vector<uint8_t>& f, const KlvItem& it, Metadata& md, KlvWalk& w) {
  ++w.local_sets;
  uint64_t p = it.value_offset, end = it.value_offset + it.length;
  bool had_uid = false;
  while (p < end) {
    if (end - p < 4) {
      w.errors.push_back("truncated local item at " + hexOffset(p));
      return;
    }
    const uint16_t tag = static_cast<uint16_t>(f[p] << 8 | f[p + 1]);
    const uint64_t n = static_cast<uint64_t>(f[p + 2] << 8 | f[p + 3]);
    const uint64_t v = p + 4;
    // v is at most end here, because at least 4 bytes were left, so the subtraction can't wrap.
    if (n > end - v) {
      w.errors.push_back("local item " + hexOffset(tag) + " at " + hexOffset(p) + " passes its set");
      return;
    }
    if (!md.have_primer) {
      w.errors.push_back("local set at " + hexOffset(it.offset) + " before any primer pack");
    } else if (!md.primer_tags.count(tag)) {
      w.errors.push_back("local tag " + hexOffset(tag) + " at " + hexOffset(p) + " is not in the primer");
    }
    Uid u{};
    // A UID item of another length isn't recorded, so the set is then reported as having none.
    if (tag == 0x3C0A && n == 16) {
      std::memcpy(u.data(), &f[v], 16);
      ++md.uids[u];
      had_uid = true;
    } else if (kSingleRefs.count(tag) && n == 16) {
      std::memcpy(u.data(), &f[v], 16);
      md.refs.emplace_back(p, u);
      ++w.references;
    } else if (kBatchRefs.count(tag)) {
      if (n < 8) {
        w.errors.push_back("short batch at " + hexOffset(p));
      } else {
        const uint64_t count = uint64_t{f[v]} << 24 | f[v + 1] << 16 | f[v + 2] << 8 | f[v + 3];
        const uint64_t size = uint64_t{f[v + 4]} << 24 | f[v + 5] << 16 | f[v + 6] << 8 | f[v + 7];
        // A batch is an 8-byte header of count and element size, then 16-byte UIDs: 3 references
        // need n = 8 + 3 * 16 = 56. An empty batch may state any element size. The length match
        // also bounds the copies below, as n is already known to fit in the set.
        if ((count && size != 16) || 8 + count * 16 != n) {
          w.errors.push_back("batch at " + hexOffset(p) + " does not match its length");
        } else {
          for (uint64_t i = 0; i < count; ++i) {
            std::memcpy(u.data(), &f[v + 8 + 16 * i], 16);
            md.refs.emplace_back(p, u);
            ++w.references;
          }
        }
      }
    }
    p = v + n;
  }
  if (!had_uid) w.errors.push_back("local set at " + hexOffset(it.offset) + " has no instance UID");
}

}  // namespace

KlvWalk walk_mxf(const std::vector<uint8_t>& f, uint32_t kag) {
  KlvWalk w;
  Metadata md;
  bool in_metadata = false;
  bool after_fill = false;
  uint64_t p = 0;
  while (p < f.size()) {
    // 16 key bytes and at least one length byte.
    if (f.size() - p < 17) {
      w.errors.push_back("truncated key at " + hexOffset(p));
      break;
    }
    KlvItem it;
    it.offset = p;
    std::memcpy(it.key.data(), &f[p], 16);
    if (std::memcmp(it.key.data(), "\x06\x0e\x2b\x34", 4) != 0) {
      w.errors.push_back("no SMPTE label at " + hexOffset(p));
      break;
    }
    uint64_t q = p + 16;
    const uint8_t first = f[q++];
    // Below 0x80 the byte is the length itself. Otherwise its low 7 bits say how many big-endian
    // length bytes follow: 83 00 01 00 gives 256. A count of 0 has no stated length and more than
    // 8 wouldn't fit in 64 bits, so both are refused.
    if (first < 0x80) {
      it.length = first;
    } else {
      const int n = first & 0x7F;
      if (n == 0 || n > 8 || f.size() - q < static_cast<uint64_t>(n)) {
        w.errors.push_back("bad BER length at " + hexOffset(p + 16));
        break;
      }
      for (int i = 0; i < n; ++i) it.length = it.length << 8 | f[q++];
    }
    it.value_offset = q;
    if (it.length > f.size() - q) {
      w.errors.push_back("item at " + hexOffset(p) + " passes the end of the file");
      break;
    }
    const uint8_t* k = it.key.data();
    const bool fill = std::memcmp(k, kFill, 16) == 0;
    // A kag of 0 or 1 turns the grid checks off, which also avoids dividing by zero. With 512, an
    // item at 1024 is on the grid and one at 1000 is not.
    const bool on_grid = kag <= 1 || p % kag == 0;
    if (isPartitionPack(k)) {
      // Must come before the flag is cleared, or the open block's references would go unchecked.
      if (in_metadata) finish(md, w);
      in_metadata = false;
      ++w.partitions;
      if (!on_grid) w.errors.push_back("partition pack off the grid at " + hexOffset(p));
    } else if (std::memcmp(k, kSystemPack, 16) == 0 && !on_grid) {
      w.errors.push_back("system item off the grid at " + hexOffset(p));
    } else if (after_fill && !fill && !on_grid) {
      w.errors.push_back("item after fill off the grid at " + hexOffset(p));
    }
    if (std::memcmp(k, kPrimer, 16) == 0) {
      if (in_metadata) finish(md, w);
      in_metadata = true;
      md.have_primer = true;
      const uint64_t v = it.value_offset;
      if (it.length >= 8) {
        const uint64_t count = uint64_t{f[v]} << 24 | f[v + 1] << 16 | f[v + 2] << 8 | f[v + 3];
        // Entries are 18 bytes, a 2-byte local tag and 16 more that aren't read here. Two entries
        // need 8 + 36 = 44 bytes. If the count doesn't fit, no tags are taken, and later sets
        // report theirs as not in the primer.
        if (8 + count * 18 > it.length) {
          w.errors.push_back("primer pack shorter than its entries");
        } else {
          for (uint64_t i = 0; i < count; ++i) {
            md.primer_tags.insert(static_cast<uint16_t>(f[v + 8 + 18 * i] << 8 | f[v + 9 + 18 * i]));
          }
        }
      }
    } else if (in_metadata && std::memcmp(k, kLocalSetPrefix, 6) == 0 && !(k[13] == 0x10 && k[12] == 0x01 && k[11] == 0x01 && k[10] == 0x02)) {
      localSet(f, it, md, w);
    } else if (in_metadata && !fill && std::memcmp(k, kLocalSetPrefix, 4) == 0 && k[4] == 0x01) {
      finish(md, w);  // essence: the metadata block has ended
      // Fill also has 0x01 as its fifth key byte, so the condition rules it out by name; otherwise
      // padding between sets would end the block early.
      in_metadata = false;
    }
    after_fill = fill;
    w.items.push_back(it);
    p = it.value_offset + it.length;
  }
  // Also reached after a break, so references gathered before a bad item are still resolved.
  if (in_metadata) finish(md, w);
  return w;
}

// Picks items whose key starts with the first n bytes of key. n must not exceed 16, the size of an
// item's key; a key shorter than n matches nothing.
std::vector<KlvItem> klv_items(const KlvWalk& walk, const std::vector<uint8_t>& key, size_t n) {
  std::vector<KlvItem> out;
  for (const auto& it : walk.items) {
    if (key.size() >= n && std::memcmp(it.key.data(), key.data(), n) == 0) out.push_back(it);
  }
  return out;
}

// A failed run gives an empty string.
std::string mediainfo(const std::string& file) {
  RunResult r = run({"mediainfo", file}, 60);
  return r.ok() ? r.out : std::string();
}

}  // namespace zandu_test
