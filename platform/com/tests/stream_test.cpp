// Memory streams and the in-memory storage against models, and the parameter framework's
// compact registry form through them.
#include <map>
#include <random>
#include <thread>

#include "com/com.h"
#include "registry_fixture.h"

namespace {

// Checks memory streams and in-memory storage by applying seeded random operations to them and to
// plain standard containers, and comparing the two as it goes. Further tests cover clones on
// several threads, a stream over a block the caller owns, and a round trip from storage to
// registry values and back. Interface pointers are released by hand throughout, and two tests end
// by asking whether the module could unload, which shows that nothing stayed alive.
LARGE_INTEGER li(int64_t v) {
  LARGE_INTEGER x;
  x.QuadPart = v;
  return x;
}
ULARGE_INTEGER uli(uint64_t v) {
  ULARGE_INTEGER x;
  x.QuadPart = v;
  return x;
}

// Rewinds first and leaves the position at the end, so a caller that cares about its position must
// note it before calling.
std::vector<uint8_t> read_all(IStream* s) {
  s->Seek(li(0), STREAM_SEEK_SET, nullptr);
  std::vector<uint8_t> out;
  uint8_t buf[97];
  // Read at the end of a stream still returns S_OK with zero bytes, so the loop must test got as
  // well or it would never stop.
  ULONG got = 0;
  while (s->Read(buf, sizeof buf, &got) == S_OK && got) out.insert(out.end(), buf, buf + got);
  return out;
}

// Storage names compare without the case of ASCII letters.
bool same_name(const std::u16string& a, const std::u16string& b) {
  // Only a to z are folded, by subtracting 32: 'b' (98) becomes 'B' (66). Other characters compare
  // as they are.
  auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
  // The sizes are compared first because this form of std::equal reads as many elements of b as a
  // has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) {
           return fold(x) == fold(y);
         });
}

}  // namespace

TEST(MemoryStream, FollowsAModelOfWritesReadsSeeksAndSizes) {
  // The fixed seed gives the same sequence of operations on each run, so a failure can be
  // repeated.
  std::mt19937 rng(7);
  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  std::vector<uint8_t> model;
  // The position may lie beyond the end of the model, after a seek or after the size has shrunk.
  uint64_t pos = 0;
  for (int step = 0; step < 3000; ++step) {
    const int op = static_cast<int>(rng() % 5);
    if (op == 0) {
      std::vector<uint8_t> data(rng() % 40);
      for (auto& b : data) b = static_cast<uint8_t>(rng());
      ULONG written = 0;
      ASSERT_EQ(s->Write(data.data(), static_cast<ULONG>(data.size()), &written), S_OK);
      ASSERT_EQ(written, data.size());
      // A write past the end fills the gap with zeros: with size 10 and position 15, three bytes
      // give size 18 and zeros at 10 to 14. An empty write doesn't extend the stream, wherever the
      // position is.
      if (!data.empty() && pos + data.size() > model.size()) model.resize(pos + data.size());
      std::copy(data.begin(), data.end(), model.begin() + static_cast<ptrdiff_t>(pos));
      pos += data.size();
    } else if (op == 1) {
      std::vector<uint8_t> buf(rng() % 40);
      ULONG got = 0;
      ASSERT_EQ(s->Read(buf.data(), static_cast<ULONG>(buf.size()), &got), S_OK);
      // A short read is still a success. With size 40 and position 30 a request for 20 bytes gets
      // 10, and at or past the end it gets 0.
      const size_t expect = pos >= model.size() ? 0 : std::min(buf.size(), model.size() - pos);
      ASSERT_EQ(got, expect);
      ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + got, model.begin() + static_cast<ptrdiff_t>(pos)));
      pos += got;
    } else if (op == 2) {
      const DWORD origin = rng() % 3;
      // Moves run from -60 to 59, so seeks before the start and past the end both occur.
      const int64_t move = static_cast<int64_t>(rng() % 120) - 60;
      const int64_t base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? static_cast<int64_t>(pos)
                                                                                     : static_cast<int64_t>(model.size());
      ULARGE_INTEGER now;
      const HRESULT hr = s->Seek(li(move), origin, &now);
      if (base + move < 0) {
        // The model's position stays as it was, so the following steps also check that a refused
        // seek moved nothing.
        ASSERT_EQ(hr, STG_E_INVALIDFUNCTION);
      } else {
        ASSERT_EQ(hr, S_OK);
        pos = static_cast<uint64_t>(base + move);
        ASSERT_EQ(now.QuadPart, pos) << "origin " << origin << " move " << move << " size " << model.size();
      }
    } else if (op == 3) {
      const uint64_t size = rng() % 200;
      // Changing the size doesn't move the position, and bytes gained must read as zero, as in the
      // resized model.
      ASSERT_EQ(s->SetSize(uli(size)), S_OK);
      model.resize(size);
    } else {
      STATSTG st;
      // Without the name there is no allocated string to free.
      ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
      ASSERT_EQ(st.cbSize.QuadPart, model.size());
      ASSERT_EQ(st.type, STGTY_STREAM);
    }
  }
  // A clone shares the bytes and starts at the same place.
  IStream* clone = nullptr;
  ASSERT_EQ(s->Clone(&clone), S_OK);
  ULARGE_INTEGER at;
  // Seeking by zero from the current place only reports the position. This has to come before
  // read_all, which moves it.
  clone->Seek(li(0), STREAM_SEEK_CUR, &at);
  EXPECT_EQ(at.QuadPart, pos);
  EXPECT_EQ(read_all(clone), model);
  HGLOBAL block = nullptr;
  // The block is fetched through the clone and has the full size. The handle is only borrowed
  // here: the streams were created to free it themselves.
  ASSERT_EQ(GetHGlobalFromStream(clone, &block), S_OK);
  EXPECT_EQ(GlobalSize(block), model.size());
  clone->Release();
  s->Release();
}

TEST(MemoryStream, ClonesOnThreadsShareTheBytes) {
  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  constexpr int kThreads = 4, kWrites = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    IStream* clone = nullptr;
    // Each clone has its own position, so a thread's seek and the write after it aren't disturbed
    // by the others. The thread takes over the reference and releases it.
    ASSERT_EQ(s->Clone(&clone), S_OK);
    threads.emplace_back([clone, t] {
      // Each thread fills every kThreads-th byte, so the block grows under all of them.
      for (int i = 0; i < kWrites; ++i) {
        const uint8_t b = static_cast<uint8_t>(t + 1);
        // Thread 2 in round 5 writes at 5 * 4 + 2 = 22. The check below expects 22 % 4 + 1 = 3
        // there, which is that thread's number plus one.
        clone->Seek(li(i * kThreads + t), STREAM_SEEK_SET, nullptr);
        clone->Write(&b, 1, nullptr);
      }
      clone->Release();
    });
  }
  for (auto& th : threads) th.join();
  const std::vector<uint8_t> all = read_all(s);
  // The highest offset is 199 * 4 + 3 = 799, so exactly 800 bytes must exist, with none lost while
  // the block grew.
  ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kWrites));
  for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], i % kThreads + 1) << i;
  s->Release();
}

TEST(MemoryStream, OverABlockTheCallerKeeps) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 3);
  std::memcpy(GlobalLock(block), "abc", 3);
  GlobalUnlock(block);
  IStream* s = nullptr;
  // FALSE leaves ownership of the block with the test, which frees it at the end.
  ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, &s), S_OK);
  EXPECT_EQ(read_all(s), (std::vector<uint8_t>{'a', 'b', 'c'}));
  // The read just before left the position at 3, so this appends.
  ASSERT_EQ(s->Write("d", 1, nullptr), S_OK);
  IStream* copy = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &copy), S_OK);
  s->Seek(li(1), STREAM_SEEK_SET, nullptr);
  ULARGE_INTEGER read, written;
  // The request for 100 bytes is cut to the 3 that remain after position 1.
  ASSERT_EQ(s->CopyTo(copy, uli(100), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 3u);
  EXPECT_EQ(read_all(copy), (std::vector<uint8_t>{'b', 'c', 'd'}));
  copy->Release();
  s->Release();
  // The block outlives the stream and holds its writes.
  EXPECT_EQ(GlobalSize(block), 4u);
  EXPECT_EQ(std::memcmp(GlobalLock(block), "abcd", 4), 0);
  // GlobalFree returns null on success.
  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_TRUE(ComModuleCanUnload());
}

TEST(MemoryStorage, FollowsAModelOfNamedStreams) {
  ILockBytes* bytes = nullptr;
  ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes), S_OK);
  IStorage* stg = nullptr;
  ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &stg), S_OK);
  bytes->Release();  // the storage holds it
  const DWORD mode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  // A list rather than a map, since the enumeration below must give the streams in the order they
  // were created.
  std::vector<std::pair<std::u16string, std::string>> model;  // creation order
  std::mt19937 rng(3);
  // The last name has 31 characters, the longest length accepted; one of 32 is refused further
  // down.
  const std::u16string names[] = {u"SaveToRegistry", u"A", u"b", u"Long name of thirty-one chars.."};
  for (int step = 0; step < 400; ++step) {
    const std::u16string& name = names[rng() % 4];
    auto it = std::find_if(model.begin(), model.end(), [&](auto& e) { return same_name(e.first, name); });
    IStream* s = nullptr;
    switch (rng() % 4) {
      case 0: {  // create, replacing or not
        const bool replace = rng() % 2;
        const HRESULT hr = stg->CreateStream(name.c_str(), mode | (replace ? STGM_CREATE : 0), 0, 0, &s);
        if (it != model.end() && !replace) {
          ASSERT_EQ(hr, STG_E_FILEALREADYEXISTS);
          break;
        }
        ASSERT_EQ(hr, S_OK);
        // The letter changes with the step, so step 27 writes 'b'. Contents left over from an
        // earlier write would show up in a later read.
        const std::string data(rng() % 30, static_cast<char>('a' + step % 26));
        ASSERT_EQ(s->Write(data.data(), static_cast<ULONG>(data.size()), nullptr), S_OK);
        // Open once at a time.
        IStream* second = nullptr;
        EXPECT_EQ(stg->OpenStream(name.c_str(), nullptr, mode, 0, &second), STG_E_ACCESSDENIED);
        // Releasing the stream ends its exclusive hold; without it, later steps on this name would
        // be denied.
        s->Release();
        // A replaced stream keeps its place in the order, so only its data changes.
        if (it == model.end()) model.push_back({name, data});
        else it->second = data;
        break;
      }
      case 1: {  // open and read
        const HRESULT hr = stg->OpenStream(name.c_str(), nullptr, mode, 0, &s);
        if (it == model.end()) {
          ASSERT_EQ(hr, STG_E_FILENOTFOUND);
          break;
        }
        ASSERT_EQ(hr, S_OK);
        const std::vector<uint8_t> got = read_all(s);
        EXPECT_EQ(std::string(got.begin(), got.end()), it->second);
        s->Release();
        break;
      }
      case 2: {  // destroy
        const HRESULT hr = stg->DestroyElement(name.c_str());
        ASSERT_EQ(hr, it == model.end() ? STG_E_FILENOTFOUND : S_OK);
        if (it != model.end()) model.erase(it);
        break;
      }
      default: {  // enumerate
        IEnumSTATSTG* e = nullptr;
        ASSERT_EQ(stg->EnumElements(0, nullptr, 0, &e), S_OK);
        size_t i = 0;
        STATSTG st;
        ULONG got = 0;
        while (e->Next(1, &st, &got) == S_OK) {
          // Checked before indexing, so a surplus element fails the test instead of reading
          // outside the model.
          ASSERT_LT(i, model.size());
          EXPECT_EQ(std::u16string(st.pwcsName), model[i].first);
          EXPECT_EQ(st.cbSize.QuadPart, model[i].second.size());
          EXPECT_EQ(st.type, STGTY_STREAM);
          // The name is allocated for the caller, once for each element.
          CoTaskMemFree(st.pwcsName);
          ++i;
        }
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(i, model.size());
        e->Release();
      }
    }
  }
  IStream* s = nullptr;
  for (const char16_t* bad : {u"", u"a/b", u"a\\b", u"a:b", u"a!b", u"Thirty-two characters long name."})
    EXPECT_EQ(stg->CreateStream(bad, mode, 0, 0, &s), STG_E_INVALIDNAME) << platform_utf16_to_utf8(bad);
  IStorage* sub = nullptr;
  EXPECT_EQ(stg->CreateStorage(u"sub", mode, 0, 0, &sub), STG_E_INVALIDFUNCTION);
  stg->Release();
  EXPECT_TRUE(ComModuleCanUnload());
}

// The compact registry form: a storage holding one stream "SaveToRegistry" is written as one
// REG_BINARY value per element, and read back into a fresh storage.
TEST_F(RegistryTest, CompactFormRoundTripsThroughStorageAndRegistry) {
  // At 300 bytes the data is longer than one chunk of read_all, so the comparison at the end
  // covers several reads.
  std::vector<uint8_t> persisted(300);
  for (size_t i = 0; i < persisted.size(); ++i) persisted[i] = static_cast<uint8_t>(i * 7);
  const DWORD mode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  // Gives the caller the only reference to a new storage. It uses EXPECT because ASSERT can't be
  // used in a function that returns a value.
  auto new_storage = [&]() {
    ILockBytes* bytes = nullptr;
    IStorage* stg = nullptr;
    EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes), S_OK);
    EXPECT_EQ(StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | mode, 0, &stg), S_OK);
    bytes->Release();
    return stg;
  };
  // Save.
  IStorage* stg = new_storage();
  IStream* s = nullptr;
  ASSERT_EQ(stg->CreateStream(u"SaveToRegistry", mode, 0, 0, &s), S_OK);
  ASSERT_EQ(s->Write(persisted.data(), static_cast<ULONG>(persisted.size()), nullptr), S_OK);
  s->Release();
  HKEY key = nullptr;
  DWORD disp = 0;
  // The path has two separators in a row before its last part, while the load below opens it with
  // one. Both must reach the same key.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Korvane (Zandu)\\Filter\\\\Default", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, &disp),
            ERROR_SUCCESS);
  const DWORD one = 1;
  RegSetValueExA(key, "Old value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  // An existing key loses its old values first.
  for (;;) {
    char name[1025];
    DWORD chars = sizeof name;
    // Index 0 is read each time, because deleting a value moves the rest down; a rising index
    // would skip values.
    if (RegEnumValueA(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    ASSERT_EQ(RegDeleteValueA(key, name), ERROR_SUCCESS);
  }
  IEnumSTATSTG* e = nullptr;
  ASSERT_EQ(stg->EnumElements(0, nullptr, 0, &e), S_OK);
  STATSTG st;
  int elements = 0;
  while (e->Next(1, &st, nullptr) == S_OK) {
    ++elements;
    IStream* element = nullptr;
    // Streams open exclusively, so this works only because the writing stream was released
    // earlier.
    ASSERT_EQ(stg->OpenStream(st.pwcsName, nullptr, mode, 0, &element), S_OK);
    const std::vector<uint8_t> data = read_all(element);
    element->Release();
    ASSERT_EQ(RegSetValueExW(key, st.pwcsName, 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    CoTaskMemFree(st.pwcsName);
  }
  e->Release();
  stg->Release();
  RegCloseKey(key);
  EXPECT_EQ(elements, 1);
  // Load.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Korvane (Zandu)\\Filter\\Default", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  stg = new_storage();
  for (DWORD i = 0;; ++i) {
    WCHAR name[1025];
    DWORD chars = 1025, type = 0, size = 0;
    // The first call passes no data buffer and only learns the size, so that the vector can be
    // made to fit.
    if (RegEnumValueW(key, i, name, &chars, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    std::vector<uint8_t> data(size);
    // The first call replaced the capacity with the name's length, which leaves no room for the
    // terminator.
    chars = 1025;
    ASSERT_EQ(RegEnumValueW(key, i, name, &chars, nullptr, &type, data.data(), &size), ERROR_SUCCESS);
    IStream* element = nullptr;
    ASSERT_EQ(stg->CreateStream(name, STGM_CREATE | mode, 0, 0, &element), S_OK);
    // A value of another type still gets its stream, but an empty one.
    if (type == REG_BINARY) element->Write(data.data(), size, nullptr);
    element->Release();
  }
  RegCloseKey(key);
  ASSERT_EQ(stg->OpenStream(u"SaveToRegistry", nullptr, mode, 0, &s), S_OK);
  EXPECT_EQ(read_all(s), persisted);
  s->Release();
  stg->Release();
}
