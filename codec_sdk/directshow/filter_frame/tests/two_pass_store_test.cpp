// The two-pass statistics store: part operations, refusals, deletion and the default name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "TwoPassStore.h"
#include "zandu_test/peers.h"

namespace {

// Drives a two-pass statistics store through its auxinfo entry, passing a part number and an
// operation id, and checks both the return codes and the files left on disk. A part's file is the
// store's base name plus ".md" and the part number. Parts open and close independently, and free
// ends the store and carries out pending deletions. The fixture puts the base name in a temporary
// directory, so tests share no part files.
int32_t Op(bufstream* s, int part, uint32_t id, void* p = nullptr, uint32_t n = 0) {
  return s->auxinfo(s, static_cast<uint32_t>(part), id, p, n);
}
bool Exists(const std::string& path) {
  struct stat st {};
  // lstat examines the link itself, so a symbolic link counts as existing even when its target is
  // gone.
  return lstat(path.c_str(), &st) == 0;
}

class Store : public ::testing::Test {
 protected:
  std::string base() const { return dir_.file("stats"); }
  zandu_test::TempDir dir_;
};

TEST_F(Store, WriteReadRewindSize) {
  bufstream* s = two_pass_store_new(base().c_str());
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(Op(s, 3, TWO_PASS_OPEN_WRITE), 0);
  EXPECT_EQ(Op(s, 3, TWO_PASS_OPEN_WRITE), -1);  // already open; the first handle stays valid
  char data[] = "0123456789";
  EXPECT_EQ(Op(s, 3, TWO_PASS_WRITE, data, 10), 0);
  uint32_t size = 0;
  EXPECT_EQ(Op(s, 3, TWO_PASS_SIZE, &size, 4), 0);
  EXPECT_EQ(size, 10u);
  // Asking for the size must not move the write position: these 2 bytes land after the first 10,
  // giving the 12 bytes "0123456789" + "01" read back below.
  EXPECT_EQ(Op(s, 3, TWO_PASS_WRITE, data, 2), 0);  // the position was kept
  EXPECT_EQ(Op(s, 3, TWO_PASS_CLOSE), 0);
  EXPECT_EQ(Op(s, 3, TWO_PASS_SIZE, &size, 4), -1);  // closed
  ASSERT_EQ(Op(s, 3, TWO_PASS_OPEN_READ), 0);
  EXPECT_EQ(Op(s, 3, TWO_PASS_SIZE, nullptr, 4), -1);
  char back[12] = {};
  EXPECT_EQ(Op(s, 3, TWO_PASS_READ, back, 12), 0);
  EXPECT_EQ(std::string(back, 12), "012345678901");
  EXPECT_EQ(Op(s, 3, TWO_PASS_READ, back, 1), -1);  // past the end
  EXPECT_EQ(Op(s, 3, TWO_PASS_REWIND), 0);
  EXPECT_EQ(Op(s, 3, TWO_PASS_READ, back, 4), 0);
  // Part 4 was never opened, so it refuses although part 3 is open at this moment.
  EXPECT_EQ(Op(s, 4, TWO_PASS_REWIND), -1);
  EXPECT_EQ(Op(s, 4, TWO_PASS_WRITE, data, 1), -1);
  EXPECT_EQ(Op(s, 0, 0x12345), -1);  // no chained stream
  struct stat st {};
  ASSERT_EQ(stat((base() + ".md3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  s->free(s);
  EXPECT_TRUE(Exists(base() + ".md3"));  // kept: nothing asked for deletion
}

TEST_F(Store, PartEightIsRefusedByEveryOperation) {
  bufstream* s = two_pass_store_new(base().c_str());
  uint32_t v = 0;
  // Walks the ids as consecutive numbers. A valid 4-byte buffer goes with each one, so a null
  // argument cannot be what causes the refusal.
  for (uint32_t id = TWO_PASS_OPEN_WRITE; id <= TWO_PASS_SIZE; ++id) EXPECT_EQ(Op(s, 8, id, &v, 4), -1) << id;
  s->free(s);
}

TEST_F(Store, DeletionRules) {
  bufstream* s = two_pass_store_new(base().c_str());
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Op(s, i, TWO_PASS_OPEN_WRITE), 0);
    EXPECT_EQ(Op(s, i, TWO_PASS_CLOSE), 0);
  }
  ASSERT_EQ(Op(s, 5, TWO_PASS_OPEN_WRITE), 0);
  EXPECT_EQ(Op(s, 5, TWO_PASS_DELETE), -1);  // open: refused, marks nothing
  s->done(s, 0);
  // done leaves all four files in place, the closed ones and part 5, which is still open.
  for (int i : {0, 1, 2, 5}) EXPECT_TRUE(Exists(two_pass_part_name(base().c_str(), i))) << i;
  EXPECT_EQ(Op(s, 1, TWO_PASS_DELETE), 0);
  EXPECT_FALSE(Exists(base() + ".md1"));
  s->free(s);  // a deletion marks every part
  // Only part 1 was deleted by request, yet 0, 2 and 5 go too, including the part whose own
  // deletion was refused while open.
  for (int i : {0, 2, 5}) EXPECT_FALSE(Exists(two_pass_part_name(base().c_str(), i))) << i;

  // The AVC variant deletes only what it was asked to.
  bufstream* a = two_pass_store_new(base().c_str(), kTwoPassStoreAvc);
  for (int i = 0; i < 2; ++i) {
    Op(a, i, TWO_PASS_OPEN_WRITE);
    Op(a, i, TWO_PASS_CLOSE);
  }
  EXPECT_EQ(Op(a, 0, TWO_PASS_DELETE), 0);
  a->free(a);
  EXPECT_FALSE(Exists(base() + ".md0"));
  EXPECT_TRUE(Exists(base() + ".md1"));
}

TEST_F(Store, LinksAreNeverFollowed) {
  const std::string victim = dir_.file("victim");
  zandu_test::write_file(victim, std::vector<uint8_t>(100, 7));
  ASSERT_EQ(symlink(victim.c_str(), (base() + ".md0").c_str()), 0);
  bufstream* s = two_pass_store_new(base().c_str());
  EXPECT_EQ(Op(s, 0, TWO_PASS_OPEN_WRITE), -1);
  EXPECT_EQ(Op(s, 0, TWO_PASS_OPEN_READ), -1);
  EXPECT_EQ(Op(s, 0, TWO_PASS_DELETE), 0);  // the link goes, its target stays whole
  s->free(s);
  EXPECT_FALSE(Exists(base() + ".md0"));
  // An open for writing that followed the link would have truncated these 100 bytes.
  EXPECT_EQ(zandu_test::read_file(victim).size(), 100u);
}

TEST_F(Store, NameLengths) {
  // Each limit is tested on both sides: 2047 passes and 2048 fails for one option set, 255 and 256
  // for the other.
  struct Case {
    size_t length;
    const TwoPassStoreOptions* options;
    bool made;
  } cases[] = {{0, &kTwoPassStoreMpeg2, false}, {1, &kTwoPassStoreMpeg2, true},  {2047, &kTwoPassStoreMpeg2, true},
               {2048, &kTwoPassStoreMpeg2, false}, {255, &kTwoPassStoreAvc, true}, {256, &kTwoPassStoreAvc, false}};
  for (const Case& c : cases) {
    const std::string name(c.length, 'n');
    bufstream* s = two_pass_store_new(name.c_str(), *c.options);
    EXPECT_EQ(s != nullptr, c.made) << c.length;
    if (s) s->free(s);
  }
  EXPECT_EQ(two_pass_store_new(nullptr), nullptr);
}

TEST_F(Store, DefaultNameLiesInAPrivateFolder) {
  const char* old = std::getenv("TEMP");
  // Copied because setenv may invalidate the pointer getenv returned; afterwards `old` only tells
  // whether the variable was set.
  const std::string saved = old ? old : "";
  ::setenv("TEMP", dir_.path().c_str(), 1);
  const std::string a = two_pass_default_name("m2ve_stat_");
  const std::string b = two_pass_default_name("m2ve_stat_");
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  const std::string folder = a.substr(0, a.rfind('/'));
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(folder.rfind(dir_.path(), 0), 0u);
  EXPECT_NE(a.find("/m2ve_stat_"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A folder others may write into, or a link in its place, is not used.
  chmod(folder.c_str(), 0777);
  EXPECT_TRUE(two_pass_default_name("x").empty());
  // rmdir removes only an empty folder, so this relies on the names above having created no files;
  // otherwise the symlink call would find its place taken.
  rmdir(folder.c_str());
  ASSERT_EQ(symlink(dir_.path().c_str(), folder.c_str()), 0);
  EXPECT_TRUE(two_pass_default_name("x").empty());
  unlink(folder.c_str());
  if (old) ::setenv("TEMP", saved.c_str(), 1); else ::unsetenv("TEMP");
}

}  // namespace
