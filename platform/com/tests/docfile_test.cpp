// Compound files on disk: streams copied out of an in-memory storage and written as an OLE2
// compound file, read back by libgsf's own tool (the gsf program) as a peer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/api.h"
#include "com/docfile.h"
#include "zandu_test/peers.h"

namespace {

// Builds a storage in memory, copies it into a compound file on disk and checks that file twice:
// through the storage API and through the gsf program. Put fills one named stream and releases it,
// so no stream is still open when the storage is copied. The disk file is committed and released
// before anything else opens its path. Refused creations are checked in between.
void Put(IStorage* storage, const char16_t* name, const std::string& bytes) {
  IStream* s = nullptr;
  ASSERT_EQ(storage->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &s), S_OK);
  ULONG done = 0;
  ASSERT_EQ(s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &done), S_OK);
  s->Release();
}

}  // namespace

TEST(DocFile, CopiedStorageReadsBackThroughThePeer) {
  zandu_test::TempDir dir;
  const std::string path = dir.file("settings.stg");
  ILockBytes* bytes = nullptr;
  ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes), S_OK);
  IStorage* memory = nullptr;
  ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &memory), S_OK);
  // From here the storage's own reference keeps the byte array alive; the TRUE above frees the
  // memory with the last one.
  bytes->Release();
  std::string small = "\x93\xa2\x03\x43 small stream";
  small.push_back('\0');
  std::string big(10000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  Put(memory, u"SaveToRegistry", small);  // below the mini-stream cut-off
  // At 10000 bytes this is above the usual 4096-byte cut-off, so it takes ordinary sectors, while
  // the 18 bytes of the other stream take mini sectors.
  Put(memory, u"Big", big);
  const CLSID clsid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  ASSERT_EQ(memory->SetClass(clsid), S_OK);

  // Widens byte by byte, which is right only for an ASCII path.
  const std::u16string wide(path.begin(), path.end());
  IStorage* file = nullptr;
  ASSERT_EQ(StgCreateDocfile(wide.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &file), S_OK);
  EXPECT_EQ(memory->CopyTo(0, nullptr, nullptr, file), S_OK);
  EXPECT_EQ(memory->CopyTo(0, nullptr, nullptr, nullptr), STG_E_INVALIDPOINTER);
  EXPECT_EQ(file->Commit(0), S_OK);
  STATSTG st{};
  // Without the name there is no string for the caller to free.
  EXPECT_EQ(file->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.clsid, clsid);
  file->Release();
  memory->Release();

  // Without STGM_CREATE an existing file is refused; a folder that does not exist fails.
  EXPECT_EQ(StgCreateDocfile(wide.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &file), STG_E_FILEALREADYEXISTS);
  // The variable still held the released storage, so this proves that a failed call clears it.
  EXPECT_EQ(file, nullptr);
  const std::string nowhere = dir.file("missing/x.stg");
  EXPECT_EQ(StgCreateDocfile(std::u16string(nowhere.begin(), nowhere.end()).c_str(), STGM_CREATE, 0, &file),
            STG_E_PATHNOTFOUND);
  EXPECT_EQ(StgCreateDocfile(nullptr, STGM_CREATE, 0, &file), STG_E_INVALIDNAME);

  ZANDU_REQUIRE_PEER("gsf");
  const zandu_test::RunResult list = zandu_test::run({"gsf", "list", path});
  ASSERT_TRUE(list.ok()) << list.err;
  EXPECT_NE(list.out.find("SaveToRegistry"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("Big"), std::string::npos) << list.out;
  const zandu_test::RunResult a = zandu_test::run({"gsf", "cat", path, "SaveToRegistry"});
  ASSERT_TRUE(a.ok()) << a.err;
  // The comparison covers the trailing zero byte, so a stream cut at its terminator would fail.
  EXPECT_EQ(a.out, small);
  const zandu_test::RunResult b = zandu_test::run({"gsf", "cat", path, "Big"});
  ASSERT_TRUE(b.ok()) << b.err;
  EXPECT_EQ(b.out, big);
}
