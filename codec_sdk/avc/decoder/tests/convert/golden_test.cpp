// Golden MD5s of every 4:2:0 table entry's output: each driver of each tier runs on fixed
// random pictures (aligned and odd sizes, either pitch sign, both fields of the single-field
// structure) and the bytes it writes must stay what they are.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "convert.h"
#include "zandu_test/md5.h"

namespace zandu::avcdec {
namespace {

// A 16-byte aligned buffer of `n` bytes filled from `rng`.
struct Plane {
  // buf holds 16 bytes more than asked for, so that base can move up to the next multiple of 16
  // and still have n bytes after it. base points into buf, so a copied Plane would refer to the
  // original's storage.
  std::vector<uint8_t> buf;
  uint8_t* base;
  Plane(size_t n, std::mt19937* rng) : buf(n + 16) {
    // Takes one draw per byte, slack included, so a plane's size decides where in the sequence the
    // next plane starts.
    for (auto& b : buf) b = uint8_t((*rng)());
    // Adding 15 and clearing the low four bits rounds up: an address ending in 0x08 becomes one
    // ending in 0x10, and an aligned one stays put.
    base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(buf.data()) + 15) & ~uintptr_t(15));
  }
};

// The bytes entry (t, 0, d, c) writes at one size, field and pitch sign.
std::vector<uint8_t> run_entry(avcdec_cvt_driver driver, int d, int32_t w, int32_t h, int32_t field, bool negative) {
  // Seeding from the size alone gives all tiers, codes, fields and pitch signs the same source
  // pictures; 64x24 seeds with 62552. The sources are drawn before the destinations, whose size
  // depends on d, so they don't vary with the format either.
  std::mt19937 rng(uint32_t(w * 977 + h));
  const int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  // Adding 47 or 31 and clearing the low four bits keeps the rows aligned and leaves at least 32
  // bytes of padding for luma and 16 for chroma: width 37 gives pitches of 80 and 48. V gets 16
  // more than U, which lets a mix-up of the two pitches show in the output.
  const int32_t py = (w + 47) & ~15, pc = (cw + 31) & ~15;
  Plane y(size_t(py) * size_t(h), &rng), u(size_t(pc) * size_t(ch), &rng), v(size_t(pc + 16) * size_t(ch), &rng);
  const bool planar = d == kCvtYV12;
  const int32_t dw = w * cvt_bytes_per_pixel(d), dp = (dw + 31) & ~15, dcp = (cw + 31) & ~15;
  std::vector<uint8_t> scratch(16 * size_t(std::max(w, 4)) + 64);
  // The destinations start as random bytes from the same seed, so bytes a driver leaves alone are
  // the same from run to run.
  Plane d0(size_t(dp) * size_t(h), &rng), d1(size_t(dcp) * size_t(ch), &rng), d2(size_t(dcp) * size_t(ch), &rng);
  avcdec_cvt_params p{};
  // Gives the address of the first picture row: the start of the block or, for a negative pitch,
  // its last row in memory. With pitch 80 and 19 rows that is 80 x 18 = 1440 bytes in, from where
  // the negated pitch walks back to the start.
  auto at = [&](uint8_t* b, int32_t pitch, int32_t rows) { return negative ? b + int64_t(pitch) * (rows - 1) : b; };
  const int32_t sign = negative ? -1 : 1;
  p.src_y = at(y.base, py, h), p.src_u = at(u.base, pc, ch), p.src_v = at(v.base, pc + 16, ch);
  p.src_y_pitch = sign * py, p.src_u_pitch = sign * pc, p.src_v_pitch = sign * (pc + 16);
  p.dst_plane0 = at(d0.base, dp, h), p.dst_pitch0 = sign * dp;
  if (planar) {
    p.dst_plane1 = at(d1.base, dcp, ch), p.dst_plane2 = at(d2.base, dcp, ch);
    p.dst_pitch1 = p.dst_pitch2 = sign * dcp;
  }
  p.width = w, p.height = h, p.field_select = field;
  p.scratch = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(scratch.data()) + 15) & ~uintptr_t(15));
  driver(&p);
  // Whole buffers are returned with their padding, so a byte written between rows changes the
  // digest just as a wrong pixel does. U and V are added for YV12 alone; for packed formats their
  // destination pointers stay null.
  std::vector<uint8_t> out(d0.buf);
  if (planar) out.insert(out.end(), d1.buf.begin(), d1.buf.end()), out.insert(out.end(), d2.buf.begin(), d2.buf.end());
  return out;
}

// [tier][destination 0, 2..7][code]
const char* const kGolden[kCvtTiers][7][kCvtCodes] = {
    {
        {"83874ea7134bb8f9d5812ae0548c1c36", "83874ea7134bb8f9d5812ae0548c1c36", "8bbf810d77cc8d774236597ef9620871", "8b2d01329b5c0b36a43da3b0594af01b", "83874ea7134bb8f9d5812ae0548c1c36", "83874ea7134bb8f9d5812ae0548c1c36", "c38342bdfb7b7693b9fb04a86d7f4ab2"},
        {"af853ea83a0cd9fa6e431f2e3f12c547", "05e6465ec99f4eed551913f25d7ebd9c", "dc4c38e6667f1cddd094d9e7828298df", "a89c5bad3758e4a1149196562bdc113c", "de2ee366e362091b5f58c81f893771bb", "33d53bf4a9d8d06523f52141237ed28d", "cc7a0874e80658004c3fbac34791dbd1"},
        {"750717831aa7e7df8fd53f281f5ed9f4", "5eb34e7fd10c5f93f19d132dddc9074b", "b0986318686614a630e0334c8f6361a7", "c0cfab989fdd57963630ece937375bc9", "19a23c39abd56af7006bc9a6cc570fbc", "552336bd1dbaf0c0c44d8cec26548b09", "fd9cdbeaf38e0e182b857412a2896d78"},
        {"2f512112d5cff90c0f19494deff1ac77", "6f7727e35b059c8063d37d0a31b15240", "6b4262c86e8d90e4ec89423bad02aa5e", "a06ca3fed981defcdd6d6bc8c0266161", "3d748b75830245c37dbf0496a9b738b2", "40d3239a4ff296d5c421e211cda3c2a4", "afc0f354bfaf2addc900b870a818d986"},
        {"bd1c2c18c108f04fd9cc828f211c795e", "ff67165ec513e66f7f2141f23a2c5a3a", "944d4f8d5dfe1fc20ae5ade466e7c80c", "37b582aac6d82fdcb29e3826d0e77e7f", "19aacd152f32d721a1c6b7c921dcac2d", "e2a8383f35b455a3c4ce0e74ea8c307a", "870e832883c8948112e9c484e129cfae"},
        {"8680c79f5b3e499805ab81cc86f62ac0", "82e739734b1968bfd462b89d6c7ae6b4", "5d07be7ee62518d3f195d009c231cb08", "0ef939eb5b70f7022641ae7111053e4a", "cbfd48f9d59f60fb32a3d9fae20aeabb", "74089719e70928f71c1f1281a284f1a2", "f66d3b9d2c16d0b1b3e772e32d0e3afb"},
        {"55cc6375927274b3345e4a86ead91f98", "dbff2f41cdf189b3dc259403670cd160", "e35898a069e9634c2e3ba7f03644cd7a", "d69a4f81229a6d6a9d04d747db47eebb", "48f5f684ba2af5a1b577c7520bb22b79", "3d5f591dc54fe816b69bfd82bb9b71e2", "5b0e07571145dbd48dae7576f386574b"},
    },
    {
        {"83874ea7134bb8f9d5812ae0548c1c36", "83874ea7134bb8f9d5812ae0548c1c36", "8bbf810d77cc8d774236597ef9620871", "82212fedb831497fcf7ebe00b9dcd176", "83874ea7134bb8f9d5812ae0548c1c36", "83874ea7134bb8f9d5812ae0548c1c36", "c38342bdfb7b7693b9fb04a86d7f4ab2"},
        {"af853ea83a0cd9fa6e431f2e3f12c547", "05e6465ec99f4eed551913f25d7ebd9c", "dc4c38e6667f1cddd094d9e7828298df", "541625b3281bb325008729408e9a2dde", "de2ee366e362091b5f58c81f893771bb", "33d53bf4a9d8d06523f52141237ed28d", "cc7a0874e80658004c3fbac34791dbd1"},
        {"750717831aa7e7df8fd53f281f5ed9f4", "5eb34e7fd10c5f93f19d132dddc9074b", "b0986318686614a630e0334c8f6361a7", "8f7a180a5e83d0984b7a51ec16a2e6e9", "19a23c39abd56af7006bc9a6cc570fbc", "552336bd1dbaf0c0c44d8cec26548b09", "fd9cdbeaf38e0e182b857412a2896d78"},
        {"2f512112d5cff90c0f19494deff1ac77", "6f7727e35b059c8063d37d0a31b15240", "6b4262c86e8d90e4ec89423bad02aa5e", "935fd69fff916627034db873c9f50f72", "3d748b75830245c37dbf0496a9b738b2", "40d3239a4ff296d5c421e211cda3c2a4", "afc0f354bfaf2addc900b870a818d986"},
        {"bd1c2c18c108f04fd9cc828f211c795e", "ff67165ec513e66f7f2141f23a2c5a3a", "944d4f8d5dfe1fc20ae5ade466e7c80c", "75a3f9a3e6c3a807289d6401b567e641", "19aacd152f32d721a1c6b7c921dcac2d", "e2a8383f35b455a3c4ce0e74ea8c307a", "870e832883c8948112e9c484e129cfae"},
        {"8680c79f5b3e499805ab81cc86f62ac0", "82e739734b1968bfd462b89d6c7ae6b4", "5d07be7ee62518d3f195d009c231cb08", "b94155b68888fa53dde38361dc85c4fe", "cbfd48f9d59f60fb32a3d9fae20aeabb", "74089719e70928f71c1f1281a284f1a2", "f66d3b9d2c16d0b1b3e772e32d0e3afb"},
        {"55cc6375927274b3345e4a86ead91f98", "dbff2f41cdf189b3dc259403670cd160", "e35898a069e9634c2e3ba7f03644cd7a", "31bbd23c372c0089ef1d50d17e0a35a5", "48f5f684ba2af5a1b577c7520bb22b79", "3d5f591dc54fe816b69bfd82bb9b71e2", "5b0e07571145dbd48dae7576f386574b"},
    },
    {
        {"83874ea7134bb8f9d5812ae0548c1c36", "83874ea7134bb8f9d5812ae0548c1c36", "8bbf810d77cc8d774236597ef9620871", "82212fedb831497fcf7ebe00b9dcd176", "83874ea7134bb8f9d5812ae0548c1c36", "83874ea7134bb8f9d5812ae0548c1c36", "c38342bdfb7b7693b9fb04a86d7f4ab2"},
        {"af853ea83a0cd9fa6e431f2e3f12c547", "05e6465ec99f4eed551913f25d7ebd9c", "dc4c38e6667f1cddd094d9e7828298df", "a89c5bad3758e4a1149196562bdc113c", "de2ee366e362091b5f58c81f893771bb", "33d53bf4a9d8d06523f52141237ed28d", "cc7a0874e80658004c3fbac34791dbd1"},
        {"750717831aa7e7df8fd53f281f5ed9f4", "5eb34e7fd10c5f93f19d132dddc9074b", "b0986318686614a630e0334c8f6361a7", "c0cfab989fdd57963630ece937375bc9", "19a23c39abd56af7006bc9a6cc570fbc", "552336bd1dbaf0c0c44d8cec26548b09", "fd9cdbeaf38e0e182b857412a2896d78"},
        {"2f512112d5cff90c0f19494deff1ac77", "6f7727e35b059c8063d37d0a31b15240", "6b4262c86e8d90e4ec89423bad02aa5e", "935fd69fff916627034db873c9f50f72", "3d748b75830245c37dbf0496a9b738b2", "40d3239a4ff296d5c421e211cda3c2a4", "afc0f354bfaf2addc900b870a818d986"},
        {"bd1c2c18c108f04fd9cc828f211c795e", "ff67165ec513e66f7f2141f23a2c5a3a", "944d4f8d5dfe1fc20ae5ade466e7c80c", "75a3f9a3e6c3a807289d6401b567e641", "19aacd152f32d721a1c6b7c921dcac2d", "e2a8383f35b455a3c4ce0e74ea8c307a", "870e832883c8948112e9c484e129cfae"},
        {"8680c79f5b3e499805ab81cc86f62ac0", "82e739734b1968bfd462b89d6c7ae6b4", "5d07be7ee62518d3f195d009c231cb08", "b94155b68888fa53dde38361dc85c4fe", "cbfd48f9d59f60fb32a3d9fae20aeabb", "74089719e70928f71c1f1281a284f1a2", "f66d3b9d2c16d0b1b3e772e32d0e3afb"},
        {"55cc6375927274b3345e4a86ead91f98", "dbff2f41cdf189b3dc259403670cd160", "e35898a069e9634c2e3ba7f03644cd7a", "31bbd23c372c0089ef1d50d17e0a35a5", "48f5f684ba2af5a1b577c7520bb22b79", "3d5f591dc54fe816b69bfd82bb9b71e2", "5b0e07571145dbd48dae7576f386574b"},
    },
};

TEST(AvcdecConvertGolden, EveryEntryOfTheTable) {
  // Widths 64 and 96 are multiples of 16 and 10 is not; 37x19 is odd both ways, so its chroma size
  // rounds up to 19x10.
  const int32_t sizes[][2] = {{64, 24}, {37, 19}, {10, 6}, {96, 18}};
  std::string listing;
  for (int t = 0; t < kCvtTiers; ++t)
    for (int di = 0; di < 7; ++di) {
      // Row 0 of the golden table is YV12 and rows 1 to 6 are formats 2 to 7. Format 1 has no row,
      // hence the shift by one.
      const int d = di == 0 ? kCvtYV12 : di + 1;
      for (int c = 0; c < kCvtCodes; ++c) {
        // Source index 0 is 4:2:0. Where codes share a driver, as codes 0, 1, 4 and 5 do into
        // YV12, their golden strings are equal too.
        const avcdec_cvt_driver driver = avcdec_convert_table[size_t(t)][0][size_t(d)][size_t(c)];
        ASSERT_NE(driver, nullptr);
        // One digest covers 4 sizes x 2 fields x 2 pitch signs = 16 runs in this fixed order, so
        // adding, dropping or reordering a case changes the golden values.
        zandu_test::Md5 md5;
        for (const auto& s : sizes)
          for (int32_t field : {0, 1})
            for (bool negative : {false, true}) md5.add(run_entry(driver, d, s[0], s[1], field, negative));
        const std::string got = md5.hex();
        // Built in the form of kGolden's initialisers, one line per destination with its seven
        // codes, so the values can be pasted in after an intended change.
        listing += "\"" + got + "\", ";
        // A mismatch doesn't stop the loop, so the remaining entries still run and the listing
        // comes out complete.
        EXPECT_EQ(got, kGolden[t][di][c]) << "tier " << t << " destination " << d << " code " << c;
      }
      listing += "\n";
    }
  if (HasFailure()) ADD_FAILURE() << "today's values:\n" << listing;
}

}  // namespace
}  // namespace zandu::avcdec
