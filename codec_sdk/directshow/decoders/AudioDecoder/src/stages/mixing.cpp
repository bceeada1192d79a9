// Channel-mixing tables and the sparse mixer. The sets of six layout pairs are fixed rows
// (mono to stereo, stereo to mono, stereo to stereo, three front channels to stereo, six
// channels to stereo, stereo to six); the others follow the README's rules.
#include <cstring>
#include <vector>

#include "L2DecPcmStages.h"

namespace {

const int kInCount[kL2DecInputLayouts] = {1, 2, 3, 3, 4, 4, 5, 6, 7, 8, 2, 3, 4, 4, 5, 5, 6};
const int kOutCount[kL2DecOutputLayouts] = {1, 2, 3, 0, 0, 4, 5, 6, 7, 8, 2, 3, 4, 0, 0, 5, 6, 2, 2, 0};

// One non-zero coefficient: input channel in, times c, is added to output channel out.
struct Entry {
  int8_t out, in;
  double c;
};

// All mixing data, built once by the constructor and constant afterwards. A layout pair leads to a
// set number, and the set number to its coefficients: dense in coef for lookups, and as a list in
// sparse so that the mixer visits only non-zero terms.
struct Tables {
  int set[kL2DecInputLayouts][kL2DecOutputLayouts];
  uint8_t shape[kL2DecInputLayouts][kL2DecOutputLayouts];
  double coef[kL2DecMixSets][8][8] = {};
  std::vector<Entry> sparse[kL2DecMixSets];

  // Allows 17 * 8 pairs for the outputs up to 9, 4 for outputs 17 and 18, and 5 identical pairs,
  // 145 in all. That keeps the set numbers given out below kL2DecMixSets; recount when a layout is
  // added.
  static bool has_set(int a, int o) {
    if (kOutCount[o] == 0) return false;
    if (o <= 9) return true;
    if (o == 17 || o == 18) return a <= 1;
    return a == o;  // the other alternative layouts only to themselves
  }

  Tables() {
    struct Fixed {
      int a, o, set;
      double rows[8][8];
    };
    static const Fixed fixed[] = {
        {0, 1, 2, {{1.0}, {1.0}}},
        {1, 0, 19, {{0.5, 0.5}}},
        {1, 1, 21, {{1.0, 0.0}, {0.0, 1.0}}},
        {2, 1, 40, {{0.6, 0.0, 0.4}, {0.0, 0.6, 0.4}}},
        {7, 1, 134, {{0.4, 0.0, 0.3, 0.0, 0.2, 0.0}, {0.0, 0.4, 0.0, 0.3, 0.0, 0.2}}},
        {1, 7, 31, {{1.0, 0.0}, {0.0, 1.0}, {1.0, 0.0}, {0.0, 1.0}, {0.7, 0.0}, {0.0, 0.7}}},
    };
    bool used[kL2DecMixSets] = {};
    for (auto& row : set)
      for (int& s : row) s = -1;
    std::memset(shape, 0, sizeof(shape));
    // The fixed sets claim their numbers before the loop below hands out the free ones. A fixed
    // number must therefore be unique and below kL2DecMixSets.
    for (const Fixed& f : fixed) {
      set[f.a][f.o] = f.set;
      used[f.set] = true;
      std::memcpy(coef[f.set], f.rows, sizeof(f.rows));
    }
    int next = 0;
    for (int a = 0; a < kL2DecInputLayouts; ++a) {
      for (int o = 0; o < kL2DecOutputLayouts; ++o) {
        if (!has_set(a, o)) continue;
        const int n = kInCount[a], m = kOutCount[o];
        // Input count in the high nibble, output count in the low one: six channels to stereo is
        // 0x62. It is stored before the check below so that fixed pairs get a shape too.
        shape[a][o] = static_cast<uint8_t>(n << 4 | m);
        if (set[a][o] >= 0) continue;
        while (used[next]) ++next;
        // The lowest free number in scan order. With input 0, output 0 gets set 0, output 2 gets
        // set 1, and output 5 gets set 3 because 2 is fixed. Reordering the loops or the fixed
        // rows renumbers the sets.
        const int s = next;
        used[s] = true;
        set[a][o] = s;
        fill(coef[s], n, m);
      }
    }
    for (int s = 0; s < kL2DecMixSets; ++s)
      for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i)
          if (coef[s][j][i] != 0.0) sparse[s].push_back({static_cast<int8_t>(j), static_cast<int8_t>(i), coef[s][j][i]});
  }

  // Our rules for the sets without fixed rows.
  static void fill(double c[8][8], int n, int m) {
    if (n == m) {
      for (int j = 0; j < m; ++j) c[j][j] = 1.0;
    } else if (n == 1) {
      for (int j = 0; j < m; ++j) c[j][0] = 1.0;
    } else if (m == 1) {
      for (int i = 0; i < n; ++i) c[0][i] = 1.0 / n;
    } else if (m > n) {
      // Inputs repeat in turn over the outputs. Two inputs to five outputs: outputs 0, 2 and 4
      // take input 0, outputs 1 and 3 take input 1, and output 4 is scaled by 0.7.
      for (int j = 0; j < m; ++j) c[j][j % n] = j < n ? 1.0 : (j < 4 ? 1.0 : 0.7);
    } else {
      // Inputs go to output i % m; those past the last whole group go to every output; each
      // row's inputs share full scale equally.
      const int whole = (n / m) * m;
      int count[8] = {};
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j)
          if (i < whole ? (i % m == j) : true) ++count[j];
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j)
          if (i < whole ? (i % m == j) : true) c[j][i] = 1.0 / count[j];
    }
  }
};

const Tables& tables() {
  // Built on the first call; C++ guarantees that concurrent first callers wait for one
  // construction.
  static const Tables t;
  return t;
}

int32_t read_sample(const uint8_t* p, int bits) {
  switch (bits) {
    case 8: return p[0];
    // The bytes are placed in the top 24 bits so that the shift back down extends the sign: FF FF
    // FF reads as -1.
    case 24: return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 24) >> 8;
    case 32: {
      uint32_t u;
      std::memcpy(&u, p, 4);
      return static_cast<int32_t>(u);
    }
    default: return static_cast<int16_t>(p[0] | p[1] << 8);
  }
}

void write_sample(int64_t v, uint8_t* p, int bits) {
  // Only the low bits are kept, so a sum beyond the range wraps: 40000 written as 16 bits reads
  // back as -25536.
  const uint32_t u = static_cast<uint32_t>(v);
  switch (bits) {
    case 8: p[0] = static_cast<uint8_t>(u); break;
    case 24: p[0] = static_cast<uint8_t>(u), p[1] = static_cast<uint8_t>(u >> 8), p[2] = static_cast<uint8_t>(u >> 16); break;
    case 32: std::memcpy(p, &u, 4); break;
    default: p[0] = static_cast<uint8_t>(u), p[1] = static_cast<uint8_t>(u >> 8); break;
  }
}

}  // namespace

int L2DecInputChannels(int layout) { return layout >= 0 && layout < kL2DecInputLayouts ? kInCount[layout] : 0; }
int L2DecOutputChannels(int layout) { return layout >= 0 && layout < kL2DecOutputLayouts ? kOutCount[layout] : 0; }

int L2DecMixSet(int a, int o) {
  if (a < 0 || a >= kL2DecInputLayouts || o < 0 || o >= kL2DecOutputLayouts) return -1;
  return tables().set[a][o];
}
uint8_t L2DecMixShape(int a, int o) {
  if (a < 0 || a >= kL2DecInputLayouts || o < 0 || o >= kL2DecOutputLayouts) return 0;
  return tables().shape[a][o];
}
double L2DecMixCoefficient(int s, int j, int i) {
  if (s < 0 || s >= kL2DecMixSets || j < 0 || j >= 8 || i < 0 || i >= 8) return 0.0;
  return tables().coef[s][j][i];
}

size_t L2DecMix(const uint8_t* in, int bits, int a, int o, size_t frames, int select, uint8_t* out, size_t cap) {
  if (!(bits == 8 || bits == 16 || bits == 24 || bits == 32)) return 0;
  int s = L2DecMixSet(a, o);
  if (s < 0) return 0;
  const Tables& t = tables();
  const int bytes = bits / 8;
  const int n = kInCount[a];
  const int m = t.shape[a][o] & 0x0F;
  int first = 0;  // input channel the set's channel 0 reads
  // The mono set reads only its input 0, which first moves to the chosen channel, while n stays
  // the stride of the source. Outputs 10 to 16 have no mono set, so a selection there returns 0.
  // Mono input ignores select.
  if (select != 0 && n > 1) {
    s = L2DecMixSet(0, o);
    if (s < 0) return 0;
    first = select == 2 ? 1 : 0;
  }
  const size_t need = frames * static_cast<size_t>(m) * bytes;
  // All or nothing: the room is checked for all frames before the first write.
  if (need > cap) return 0;
  const std::vector<Entry>& list = t.sparse[s];
  for (size_t f = 0; f < frames; ++f) {
    const uint8_t* src = in + f * static_cast<size_t>(n) * bytes;
    double acc[8] = {};
    for (const Entry& e : list) acc[e.out] += e.c * read_sample(src + (first + e.in) * bytes, bits);
    uint8_t* dst = out + f * static_cast<size_t>(m) * bytes;
    for (int j = 0; j < m; ++j) write_sample(static_cast<int64_t>(acc[j]), dst + j * bytes, bits);
  }
  return need;
}
