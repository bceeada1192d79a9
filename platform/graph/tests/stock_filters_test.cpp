// The stock filters: the async file source's reads against the file (random positions, sizes and
// alignments, past the end, flushes, a growing file), its check-byte table on files ffmpeg made,
// the file writer's file (positioned samples and IStream), the null renderer, and the color
// space converter against a BT.601 model and ffmpeg's conversion.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <random>

#include "com/api.h"
#include "registry_fixture.h"
#include "test_filters.h"
#include "zandu_test/child_process.h"
#include "zandu_test/peers.h"

using namespace zandu::graphtest;
using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;
using zandu::dshowtest::StreamType;
using zandu::dshowtest::VideoType;

namespace {

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// A loaded async source and its reader.
struct Source {
  Holder<IBaseFilter> filter;
  Holder<IAsyncReader> reader;
  Holder<IPin> pin;
  HRESULT load = E_FAIL;
  explicit Source(const std::string& path) {
    GraphRegisterBuiltinClasses();
    EXPECT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.vout()), S_OK);
    Holder<IFileSourceFilter> fs;
    filter->QueryInterface(IID_IFileSourceFilter, fs.vout());
    load = fs->Load(Wide(path).c_str(), nullptr);
    if (FAILED(load)) return;
    IEnumPins* e = nullptr;
    filter->EnumPins(&e);
    e->Next(1, pin.out(), nullptr);
    e->Release();
    pin->QueryInterface(IID_IAsyncReader, reader.vout());
  }
  GUID Subtype() {
    AM_MEDIA_TYPE* mt = nullptr;
    IEnumMediaTypes* e = nullptr;
    pin->EnumMediaTypes(&e);
    GUID sub = {1, 1, 1, {1}};
    if (e->Next(1, &mt, nullptr) == S_OK) {
      EXPECT_EQ(mt->majortype, MEDIATYPE_Stream);
      sub = mt->subtype;
      DeleteMediaType(mt);
    }
    e->Release();
    return sub;
  }
};

class StockTest : public RegistryTest {
 protected:
  std::string File(const char* name) { return dir_.file(name); }
};

}  // namespace

TEST_F(StockTest, AsyncReaderReadsEqualTheFile) {
  const std::vector<uint8_t> data = RandomBytes(200003, 7);
  ASSERT_TRUE(zandu_test::write_file(File("data.bin"), data));
  Source src(File("data.bin"));
  ASSERT_EQ(src.load, S_OK);
  LONGLONG total = 0, available = 0;
  ASSERT_EQ(src.reader->Length(&total, &available), S_OK);
  EXPECT_EQ(total, LONGLONG(data.size()));

  // A caller's allocator is taken; its samples carry the reads.
  HRESULT hr = S_OK;
  auto* mine = new CMemAllocator("caller's allocator", nullptr, &hr);
  Holder<IMemAllocator> preferred;
  mine->NonDelegatingQueryInterface(IID_IMemAllocator, preferred.vout());
  ALLOCATOR_PROPERTIES props{3, 8192, 1, 0};
  Holder<IMemAllocator> alloc;
  ASSERT_EQ(src.reader->RequestAllocator(preferred.get(), &props, alloc.out()), S_OK);
  EXPECT_EQ(alloc.get(), preferred.get());
  ASSERT_EQ(alloc->Commit(), S_OK);

  std::mt19937 rng(11);
  for (int i = 0; i < 300; ++i) {
    // Positions and sizes at every alignment, some reaching past the end.
    LONGLONG pos = LONGLONG(rng() % (data.size() + 100));
    LONG len = LONG(rng() % 8192);
    LONGLONG real = std::max<LONGLONG>(0, std::min<LONGLONG>(len, LONGLONG(data.size()) - pos));
    std::vector<BYTE> buf(size_t(len) + 16, 0xCD);
    HRESULT want = real == len ? S_OK : S_FALSE;
    ASSERT_EQ(src.reader->SyncRead(pos, len, buf.data()), want) << pos << "+" << len;
    if (real) {
      ASSERT_EQ(std::memcmp(buf.data(), &data[size_t(pos)], size_t(real)), 0);
    }
    for (size_t k = size_t(real); k < buf.size(); ++k) ASSERT_EQ(buf[k], 0xCD) << "a byte that was not read";

    IMediaSample* s = nullptr;
    ASSERT_EQ(alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    REFERENCE_TIME t0 = pos * UNITS, t1 = (pos + len) * UNITS;
    s->SetTime(&t0, &t1);
    if (i % 2) {
      ASSERT_EQ(src.reader->SyncReadAligned(s), want);
    } else {
      ASSERT_EQ(src.reader->Request(s, DWORD_PTR(i)), S_OK);
      IMediaSample* back = nullptr;
      DWORD_PTR user = 0;
      ASSERT_EQ(src.reader->WaitForNext(1000, &back, &user), want);
      ASSERT_EQ(back, s);
      EXPECT_EQ(user, DWORD_PTR(i));
    }
    ASSERT_EQ(s->GetActualDataLength(), LONG(real));
    BYTE* p = nullptr;
    s->GetPointer(&p);
    if (real) {
      ASSERT_EQ(std::memcmp(p, &data[size_t(pos)], size_t(real)), 0);
    }
    s->GetTime(&t0, &t1);
    EXPECT_EQ(t1 - t0, real * UNITS);
    s->Release();
  }

  // Requests that name no readable range are refused.
  IMediaSample* s = nullptr;
  ASSERT_EQ(alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  REFERENCE_TIME a = -UNITS, b = 10 * UNITS;
  s->SetTime(&a, &b);
  EXPECT_EQ(src.reader->Request(s, 0), E_INVALIDARG);
  a = 0, b = 9000 * UNITS;  // more than the sample holds
  s->SetTime(&a, &b);
  EXPECT_EQ(src.reader->Request(s, 0), E_INVALIDARG);
  EXPECT_EQ(src.reader->SyncRead(-1, 4, nullptr), E_POINTER);
  BYTE four[4];
  EXPECT_EQ(src.reader->SyncRead(-1, 4, four), E_INVALIDARG);

  // A flush hands pending requests back unread, refuses new ones, and ends.
  IMediaSample* t = nullptr;
  ASSERT_EQ(alloc->GetBuffer(&t, nullptr, nullptr, 0), S_OK);
  a = 0, b = 100 * UNITS;
  s->SetTime(&a, &b);
  t->SetTime(&a, &b);
  ASSERT_EQ(src.reader->Request(s, 1), S_OK);
  ASSERT_EQ(src.reader->Request(t, 2), S_OK);
  ASSERT_EQ(src.reader->BeginFlush(), S_OK);
  EXPECT_EQ(src.reader->Request(s, 3), VFW_E_WRONG_STATE);
  IMediaSample* back = nullptr;
  DWORD_PTR user = 0;
  EXPECT_EQ(src.reader->WaitForNext(INFINITE, &back, &user), VFW_E_WRONG_STATE);
  EXPECT_EQ(back, s);
  EXPECT_EQ(src.reader->WaitForNext(INFINITE, &back, &user), VFW_E_WRONG_STATE);
  EXPECT_EQ(back, t);
  EXPECT_EQ(src.reader->WaitForNext(INFINITE, &back, &user), VFW_E_WRONG_STATE);
  EXPECT_EQ(back, nullptr);
  ASSERT_EQ(src.reader->EndFlush(), S_OK);
  EXPECT_EQ(src.reader->WaitForNext(5, &back, &user), VFW_E_TIMEOUT);
  s->Release();
  t->Release();
  alloc->Decommit();

  // Without a preferred allocator the reader makes one.
  Holder<IMemAllocator> own;
  ASSERT_EQ(src.reader->RequestAllocator(nullptr, &props, own.out()), S_OK);
  ASSERT_NE(own.get(), nullptr);

  LPOLESTR name = nullptr;
  Holder<IFileSourceFilter> fs;
  src.filter->QueryInterface(IID_IFileSourceFilter, fs.vout());
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(fs->GetCurFile(&name, &mt), S_OK);
  EXPECT_EQ(std::u16string(name), Wide(File("data.bin")));
  EXPECT_EQ(mt.majortype, MEDIATYPE_Stream);
  EXPECT_EQ(mt.subtype, GUID_NULL);
  CoTaskMemFree(name);
  FreeMediaType(mt);
  EXPECT_EQ(fs->Load(Wide(File("data.bin")).c_str(), nullptr), E_UNEXPECTED);
}

TEST_F(StockTest, AsyncReaderRefusesWhatIsNoFile) {
  EXPECT_EQ(Source(File("missing.bin")).load, HRESULT(0x80070002u));
  EXPECT_EQ(Source(dir_.path()).load, E_INVALIDARG);
  Source empty(File("empty.bin"));
  ASSERT_TRUE(zandu_test::write_file(File("empty.bin"), nullptr, 0));
  Source e(File("empty.bin"));
  ASSERT_EQ(e.load, S_OK);
  BYTE b[8];
  EXPECT_EQ(e.reader->SyncRead(0, 8, b), S_FALSE);
  EXPECT_EQ(e.Subtype(), GUID_NULL);
}

// A file another thread appends to is read to its last byte by a pull loop; the length is an
// estimate while it grows.
class AsyncReaderGrowth : public StockTest {};
TEST_F(AsyncReaderGrowth, FileIsReadToTheEnd) {
  const std::vector<uint8_t> data = RandomBytes(300000, 3);
  std::string path = File("growing.bin");
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(data.data(), 1, 1000, out);
  std::fflush(out);
  Source src(path);
  ASSERT_EQ(src.load, S_OK);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (size_t at = 1000; at < data.size(); at += 7001) {
      std::fwrite(&data[at], 1, std::min<size_t>(7001, data.size() - at), out);
      std::fflush(out);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    std::fclose(out);
    done = true;
  });
  std::vector<uint8_t> got;
  bool estimated = false;
  for (;;) {
    bool finished = done;  // read before the length, so the last length is final
    LONGLONG total = 0, available = 0;
    HRESULT hr = src.reader->Length(&total, &available);
    ASSERT_TRUE(SUCCEEDED(hr));
    estimated |= hr == VFW_S_ESTIMATED;
    while (LONGLONG(got.size()) < available) {
      LONG n = LONG(std::min<LONGLONG>(4096, available - LONGLONG(got.size())));
      std::vector<BYTE> buf(static_cast<size_t>(n));
      ASSERT_EQ(src.reader->SyncRead(LONGLONG(got.size()), n, buf.data()), S_OK);
      got.insert(got.end(), buf.begin(), buf.end());
    }
    if (finished) break;
    std::this_thread::yield();
  }
  writer.join();
  EXPECT_TRUE(estimated);
  EXPECT_EQ(got, data);
  LONGLONG total = 0, available = 0;
  src.reader->Length(&total, &available);
  EXPECT_EQ(src.reader->Length(&total, &available), S_OK);  // unchanged since the last call
}

TEST_F(StockTest, AsyncReaderCheckBytesNameTheSubtype) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "0.2"};
  const std::vector<std::string> audio = {"-f", "lavfi", "-i", "sine=sample_rate=44100", "-t", "0.2"};
  struct Row {
    const char* file;
    bool is_video;
    std::vector<std::string> args;
    GUID subtype;
  } rows[] = {
      {"a.avi", true, {"-c:v", "mpeg4"}, MEDIASUBTYPE_Avi},
      {"a.wav", false, {}, MEDIASUBTYPE_WAVE},
      {"a.au", false, {}, MEDIASUBTYPE_AU},
      {"a.mov", true, {"-c:v", "mpeg4"}, MEDIASUBTYPE_QTMovie},
      {"a.mp4", true, {"-c:v", "mpeg4"}, MEDIASUBTYPE_QTMovie},
      {"a.mpg", true, {"-c:v", "mpeg1video", "-f", "mpeg"}, MEDIASUBTYPE_MPEG1System},
      {"a.vob", true, {"-c:v", "mpeg2video", "-f", "vob"}, MEDIASUBTYPE_MPEG2_PROGRAM},
      {"a.m1v", true, {"-c:v", "mpeg1video", "-f", "mpeg1video"}, MEDIASUBTYPE_MPEG1Video},
      {"a.ts", true, {"-c:v", "mpeg2video", "-f", "mpegts"}, MEDIASUBTYPE_MPEG2_TRANSPORT},
      {"a.mp2", false, {"-c:a", "mp2", "-f", "mp2"}, MEDIASUBTYPE_MPEG1Audio},
      {"a.mp3", false, {"-c:a", "libmp3lame"}, MEDIASUBTYPE_MPEG1Audio},  // starts with an ID3 tag
      {"a.ac3", false, {"-c:a", "ac3"}, MEDIASUBTYPE_DOLBY_AC3},
      {"a.aac", false, {"-c:a", "aac", "-f", "adts"}, GUID_NULL},  // ADTS: layer 0, no MPEG audio
      {"a.flv", true, {"-c:v", "flv"}, GUID_NULL},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    std::vector<std::string> args = r.is_video ? video : audio;
    args.insert(args.end(), r.args.begin(), r.args.end());
    args.push_back(File(r.file));
    ASSERT_TRUE(zandu_test::ffmpeg(args).ok());
    Source src(File(r.file));
    ASSERT_EQ(src.load, S_OK);
    EXPECT_EQ(src.Subtype(), r.subtype);
  }
  // A Video CD track (made here: ffmpeg writes none) and an MPEG audio frame of 0xFFFF are told.
  std::vector<uint8_t> cdxa = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'C', 'D', 'X', 'A', 'f', 'm', 't', ' '};
  ASSERT_TRUE(zandu_test::write_file(File("track.dat"), cdxa));
  EXPECT_EQ(Source(File("track.dat")).Subtype(), MEDIASUBTYPE_MPEG1VideoCD);
  ASSERT_TRUE(zandu_test::write_file(File("ff.bin"), std::vector<uint8_t>(64, 0xFF)));
  EXPECT_EQ(Source(File("ff.bin")).Subtype(), GUID_NULL);
}

namespace {

// A graph of a push source and one stock filter.
struct StockGraph {
  Holder<IGraphBuilder> g;
  Holder<IMediaControl> control;
  Holder<IMediaEvent> events;
  Holder<IBaseFilter> stock;
  PushSource* src;
  StockGraph(const CLSID& clsid, const CMediaType& type) {
    GraphRegisterBuiltinClasses();
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, g.vout()), S_OK);
    g->QueryInterface(IID_IMediaControl, control.vout());
    g->QueryInterface(IID_IMediaEvent, events.vout());
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, stock.vout()), S_OK);
    src = new PushSource(type, 4, 1 << 18);
    src->NonDelegatingAddRef();
    EXPECT_EQ(g->AddFilter(src, u"Source"), S_OK);
    src->NonDelegatingRelease();
    EXPECT_EQ(g->AddFilter(stock.get(), nullptr), S_OK);
  }
  ~StockGraph() { control->Stop(); }
  // Sends end of stream, waits for the graph's completion, stops.
  void EndAndStop() {
    PushItem eos;
    eos.kind = PushItem::kEndOfStream;
    src->Push(eos);
    LONG code = 0;
    EXPECT_EQ(events->WaitForCompletion(5000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(control->Stop(), S_OK);
  }
  IPin* StockPin(int n) {
    IEnumPins* e = nullptr;
    stock->EnumPins(&e);
    IPin* p = nullptr;
    e->Skip(ULONG(n));
    e->Next(1, &p, nullptr);
    e->Release();
    p->Release();  // the filter keeps it
    return p;
  }
};

PushItem At(const std::vector<uint8_t>& data, size_t from, size_t n, bool timed) {
  PushItem it;
  it.bytes.assign(data.begin() + long(from), data.begin() + long(from + n));
  if (timed) {
    it.start = REFERENCE_TIME(from);
    it.stop = REFERENCE_TIME(from + n);
  }
  return it;
}

}  // namespace

TEST_F(StockTest, FileWriterWritesEachSampleAtItsPosition) {
  const std::vector<uint8_t> data = RandomBytes(50000, 5);
  std::string path = File("out.bin");
  ASSERT_TRUE(zandu_test::write_file(path, std::vector<uint8_t>(80000, 0xEE)));  // an older, longer file
  StockGraph gr(CLSID_FileWriter, StreamType(kSubStreamX));
  Holder<IFileSinkFilter2> sink;
  ASSERT_EQ(gr.stock->QueryInterface(IID_IFileSinkFilter2, sink.vout()), S_OK);
  EXPECT_EQ(gr.control->Pause(), S_OK);  // not connected: no file opens
  gr.control->Stop();
  ASSERT_EQ(gr.g->ConnectDirect(gr.src->GetPin(0), gr.StockPin(0), nullptr), S_OK);
  EXPECT_EQ(gr.control->Pause(), E_FAIL);  // connected, no file name
  gr.control->Stop();
  ASSERT_EQ(sink->SetFileName(Wide(path).c_str(), nullptr), S_OK);
  EXPECT_EQ(sink->SetMode(2), E_INVALIDARG);
  ASSERT_EQ(sink->SetMode(AM_FILE_OVERWRITE), S_OK);
  ASSERT_EQ(gr.control->Run(), S_OK);
  EXPECT_EQ(sink->SetFileName(u"other", nullptr), VFW_E_WRONG_STATE);
  // Out of order, then two samples without times that follow the previous one.
  gr.src->Push(At(data, 20000, 10000, true));
  gr.src->Push(At(data, 0, 12000, true));
  gr.src->Push(At(data, 12000, 8000, true));
  gr.src->Push(At(data, 30000, 15000, true));
  gr.src->Push(At(data, 45000, 3000, false));
  gr.src->Push(At(data, 48000, 2000, false));
  gr.EndAndStop();
  EXPECT_EQ(zandu_test::read_file(path), data);

  LPOLESTR name = nullptr;
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(sink->GetCurFile(&name, &mt), S_OK);
  EXPECT_EQ(std::u16string(name), Wide(path));
  EXPECT_EQ(mt.subtype, kSubStreamX);
  CoTaskMemFree(name);
  FreeMediaType(mt);
}

TEST_F(StockTest, FileWriterInputPinIsAStream) {
  std::string path = File("stream.bin");
  ASSERT_TRUE(zandu_test::write_file(path, std::vector<uint8_t>(20, 'z')));
  StockGraph gr(CLSID_FileWriter, StreamType(kSubStreamX));
  Holder<IFileSinkFilter2> sink;
  gr.stock->QueryInterface(IID_IFileSinkFilter2, sink.vout());
  ASSERT_EQ(sink->SetFileName(Wide(path).c_str(), nullptr), S_OK);
  DWORD mode = 9;
  ASSERT_EQ(sink->GetMode(&mode), S_OK);
  EXPECT_EQ(mode, 0u);  // written over, not truncated
  ASSERT_EQ(gr.g->ConnectDirect(gr.src->GetPin(0), gr.StockPin(0), nullptr), S_OK);
  Holder<IStream> stream;
  ASSERT_EQ(gr.StockPin(0)->QueryInterface(IID_IStream, stream.vout()), S_OK);
  ULONG n = 0;
  EXPECT_EQ(stream->Write("abc", 3, &n), E_UNEXPECTED);  // no file open while stopped
  ASSERT_EQ(gr.control->Pause(), S_OK);
  ASSERT_EQ(stream->Write("hello world", 11, &n), S_OK);
  EXPECT_EQ(n, 11u);
  LARGE_INTEGER at;
  at.QuadPart = 6;
  ULARGE_INTEGER pos;
  ASSERT_EQ(stream->Seek(at, STREAM_SEEK_SET, &pos), S_OK);
  ASSERT_EQ(stream->Write("WORLD", 5, &n), S_OK);
  at.QuadPart = -2;
  ASSERT_EQ(stream->Seek(at, STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 18u);
  ASSERT_EQ(stream->Write("!!", 2, &n), S_OK);
  STATSTG st{};
  ASSERT_EQ(stream->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.cbSize.QuadPart, 20u);
  EXPECT_EQ(st.pwcsName, nullptr);
  at.QuadPart = 0;
  ASSERT_EQ(stream->Seek(at, STREAM_SEEK_SET, nullptr), S_OK);
  char back[32] = {};
  ULONG got = 0;
  EXPECT_EQ(stream->Read(back, 32, &got), S_FALSE);
  EXPECT_EQ(std::string(back, got), "hello WORLDzzzzzzz!!");
  at.QuadPart = -100;
  EXPECT_EQ(stream->Seek(at, STREAM_SEEK_CUR, nullptr), STG_E_INVALIDFUNCTION);
  ULARGE_INTEGER size;
  size.QuadPart = 16;
  ASSERT_EQ(stream->SetSize(size), S_OK);
  ASSERT_EQ(gr.control->Stop(), S_OK);
  std::vector<uint8_t> file = zandu_test::read_file(path);
  EXPECT_EQ(std::string(file.begin(), file.end()), "hello WORLDzzzzz");
}

// A write that fails reaches the graph under its own cause: a full disk (/dev/full) as disk full
// (0x80070070 from a sample, STG_E_MEDIUMFULL through IStream), the file size limit (in a child
// process, SIGXFSZ ignored) as "file too large"; what was written before stays whole.
TEST_F(StockTest, FileWriterWriteFailuresKeepTheirCause) {
  auto first_abort = [](StockGraph& gr) -> HRESULT {
    LONG c;
    LONG_PTR a, b;
    while (gr.events->GetEvent(&c, &a, &b, 5000) == S_OK)
      if (c == EC_ERRORABORT) return HRESULT(a);
    return S_OK;
  };
  if (::access("/dev/full", W_OK) == 0) {
    StockGraph gr(CLSID_FileWriter, StreamType(kSubStreamX));
    Holder<IFileSinkFilter2> sink;
    gr.stock->QueryInterface(IID_IFileSinkFilter2, sink.vout());
    ASSERT_EQ(sink->SetFileName(u"/dev/full", nullptr), S_OK);
    ASSERT_EQ(gr.g->ConnectDirect(gr.src->GetPin(0), gr.StockPin(0), nullptr), S_OK);
    Holder<IStream> stream;
    ASSERT_EQ(gr.StockPin(0)->QueryInterface(IID_IStream, stream.vout()), S_OK);
    ASSERT_EQ(gr.control->Run(), S_OK);
    ULONG n = 7;
    EXPECT_EQ(stream->Write("abc", 3, &n), STG_E_MEDIUMFULL);
    EXPECT_EQ(n, 0u);
    gr.src->Push(At(RandomBytes(100, 1), 0, 100, true));
    EXPECT_EQ(first_abort(gr), HRESULT(0x80070070u));
    EXPECT_EQ(gr.control->Stop(), S_OK);
  }
  const std::vector<uint8_t> data = RandomBytes(30000, 9);
  const std::string path = File("limited.bin");
  const int code = zandu_test::in_child([&]() -> int {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{10000, 10000};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 1;
    StockGraph gr(CLSID_FileWriter, StreamType(kSubStreamX));
    Holder<IFileSinkFilter2> sink;
    gr.stock->QueryInterface(IID_IFileSinkFilter2, sink.vout());
    if (sink->SetFileName(Wide(path).c_str(), nullptr) != S_OK) return 2;
    if (gr.g->ConnectDirect(gr.src->GetPin(0), gr.StockPin(0), nullptr) != S_OK) return 3;
    if (gr.control->Run() != S_OK) return 4;
    gr.src->Push(At(data, 0, 8000, true));
    gr.src->Push(At(data, 8000, 8000, true));
    if (first_abort(gr) != HRESULT(0x800700DFu)) return 5;
    Holder<IStream> stream;
    gr.StockPin(0)->QueryInterface(IID_IStream, stream.vout());
    LARGE_INTEGER at;
    at.QuadPart = 20000;
    stream->Seek(at, STREAM_SEEK_SET, nullptr);
    ULONG n = 0;
    if (stream->Write("abc", 3, &n) != HRESULT(0x800700DFu)) return 6;
    return gr.control->Stop() == S_OK ? 0 : 7;
  });
  EXPECT_EQ(code, 0);
  const std::vector<uint8_t> written = zandu_test::read_file(path);
  ASSERT_EQ(written.size(), 10000u);
  EXPECT_TRUE(std::equal(written.begin(), written.end(), data.begin()));
}

TEST_F(StockTest, NullRendererTakesAnyTypeAndSeeksUpstream) {
  StockGraph gr(CLSID_NullRenderer, VideoType(64, 48, MEDIASUBTYPE_YUY2));
  ASSERT_EQ(gr.g->Render(gr.src->GetPin(0)), S_OK);  // the renderer already in the graph
  ASSERT_EQ(gr.control->Run(), S_OK);
  gr.src->Push(zandu::dshowtest::MakeFrames(5, 100, 0, kFrame));
  gr.EndAndStop();
  for (HRESULT hr : gr.src->Results()) EXPECT_EQ(hr, S_OK);

  // Its seeking pass-through asks the pin upstream: a seeking source's duration comes through.
  Holder<IGraphBuilder> g;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, g.vout()), S_OK);
  Holder<IBaseFilter> null;
  ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, null.vout()), S_OK);
  auto* seek = new SeekSource(25, StreamType(kSubStreamX));
  seek->NonDelegatingAddRef();
  ASSERT_EQ(g->AddFilter(seek, u"Seek"), S_OK);
  seek->NonDelegatingRelease();
  ASSERT_EQ(g->AddFilter(null.get(), u"Null"), S_OK);
  ASSERT_EQ(g->Render(seek->GetPin(0)), S_OK);
  Holder<IMediaSeeking> own;
  ASSERT_EQ(null->QueryInterface(IID_IMediaSeeking, own.vout()), S_OK);
  LONGLONG d = 0;
  ASSERT_EQ(own->GetDuration(&d), S_OK);
  EXPECT_EQ(d, 25 * kFrame);
}

namespace {

// BT.601 studio range to 8-bit RGB in fixed point, chroma of the pixel's 2x2 block.
void ModelBgra(const std::vector<uint8_t>& i420, int w, int h, std::vector<uint8_t>* top_down) {
  top_down->resize(size_t(w) * size_t(h) * 4);
  auto clip = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int Y = i420[size_t(y) * w + x];
      int U = i420[size_t(w) * h + size_t(y / 2) * (w / 2) + x / 2];
      int V = i420[size_t(w) * h + size_t(w / 2) * (h / 2) + size_t(y / 2) * (w / 2) + x / 2];
      int c = 298 * (Y - 16) + 128;
      uint8_t* p = &(*top_down)[(size_t(y) * w + x) * 4];
      p[0] = clip((c + 516 * (U - 128)) >> 8);
      p[1] = clip((c - 100 * (U - 128) - 208 * (V - 128)) >> 8);
      p[2] = clip((c + 409 * (V - 128)) >> 8);
      p[3] = 255;
    }
}

// The I420 picture in another layout (4:2:2 layouts repeat each chroma row).
std::vector<uint8_t> Repack(const std::vector<uint8_t>& i420, int w, int h, const GUID& sub) {
  const size_t luma = size_t(w) * h, q = luma / 4;
  const uint8_t* Y = i420.data();
  const uint8_t* U = Y + luma;
  const uint8_t* V = U + q;
  std::vector<uint8_t> out;
  if (sub == MEDIASUBTYPE_I420) return i420;
  if (sub == MEDIASUBTYPE_YV12) {
    out.assign(Y, Y + luma);
    out.insert(out.end(), V, V + q);
    out.insert(out.end(), U, U + q);
  } else if (sub == MEDIASUBTYPE_NV12) {
    out.assign(Y, Y + luma);
    for (size_t i = 0; i < q; ++i) {
      out.push_back(U[i]);
      out.push_back(V[i]);
    }
  } else {
    bool yuy2 = sub == MEDIASUBTYPE_YUY2;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; x += 2) {
        uint8_t y0 = Y[size_t(y) * w + x], y1 = Y[size_t(y) * w + x + 1];
        uint8_t u = U[size_t(y / 2) * (w / 2) + x / 2], v = V[size_t(y / 2) * (w / 2) + x / 2];
        if (yuy2) out.insert(out.end(), {y0, u, y1, v});
        else out.insert(out.end(), {u, y0, v, y1});
      }
  }
  return out;
}

// Runs one picture through the converter into a sink that takes only `accept`.
std::vector<uint8_t> ConvertThrough(const std::vector<uint8_t>& picture, int w, int h, const GUID& in, const GUID& accept,
                                    GUID* connected) {
  StockGraph gr(CLSID_Colour, VideoType(w, h, in));
  auto* sink = new RecordingSink;
  sink->NonDelegatingAddRef();
  sink->SetAccept([accept](const CMediaType& mt) { return mt.subtype == accept; });
  EXPECT_EQ(gr.g->AddFilter(sink, u"Sink"), S_OK);
  sink->NonDelegatingRelease();
  std::vector<uint8_t> out;
  if (FAILED(gr.g->ConnectDirect(gr.src->GetPin(0), gr.StockPin(0), nullptr))) return out;
  if (FAILED(gr.g->ConnectDirect(gr.StockPin(1), sink->GetPin(0), nullptr))) return out;
  *connected = sink->Input()->CurrentMediaType().subtype;
  EXPECT_EQ(gr.control->Run(), S_OK);
  PushItem item;
  item.bytes = picture;
  item.start = 0;
  item.stop = kFrame;
  gr.src->Push(item);
  EXPECT_TRUE(sink->WaitForSamples(1));
  gr.control->Stop();
  std::vector<Record> rec = sink->Records();
  for (const Record& r : rec)
    if (r.kind == Record::kSample) return r.bytes;
  return out;
}

}  // namespace

TEST_F(StockTest, ColorConverterMatchesTheBt601ModelAndFfmpeg) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const int w = 176, h = 144;
  auto i420 = zandu_test::lavfi_raw_picture("testsrc2=size=176x144", "", "yuv420p");
  ASSERT_TRUE(i420 && i420->size() == size_t(w) * h * 3 / 2);
  std::vector<uint8_t> model;
  ModelBgra(*i420, w, h, &model);

  for (const GUID& sub : {MEDIASUBTYPE_I420, MEDIASUBTYPE_YV12, MEDIASUBTYPE_NV12, MEDIASUBTYPE_YUY2, MEDIASUBTYPE_UYVY}) {
    SCOPED_TRACE(ComGuidText(sub));
    GUID connected = GUID_NULL;
    std::vector<uint8_t> rgb = ConvertThrough(Repack(*i420, w, h, sub), w, h, sub, MEDIASUBTYPE_RGB32, &connected);
    EXPECT_EQ(connected, MEDIASUBTYPE_RGB32);
    ASSERT_EQ(rgb.size(), model.size());
    // A bottom-up picture: the buffer's first row is the picture's last.
    for (int y = 0; y < h; ++y)
      ASSERT_EQ(std::memcmp(&rgb[size_t(h - 1 - y) * w * 4], &model[size_t(y) * w * 4], size_t(w) * 4), 0) << "row " << y;
  }

  // Close to ffmpeg's own conversion of the same picture.
  auto ff = zandu_test::convert_raw_picture(*i420, w, h, "yuv420p", "bgra");
  ASSERT_TRUE(ff && ff->size() == model.size());
  double psnr = zandu_test::psnr_8bit(model.data(), ff->data(), model.size());
  EXPECT_GT(psnr, 40.0) << psnr;  // 49.5 dB with ffmpeg 5.1
  std::printf("converter against ffmpeg bgra: %.2f dB\n", psnr);

  // The input type passes through where the sink wants it.
  GUID connected = GUID_NULL;
  std::vector<uint8_t> yuy2 = Repack(*i420, w, h, MEDIASUBTYPE_YUY2);
  EXPECT_EQ(ConvertThrough(yuy2, w, h, MEDIASUBTYPE_YUY2, MEDIASUBTYPE_YUY2, &connected), yuy2);
  EXPECT_EQ(connected, MEDIASUBTYPE_YUY2);
  // Odd sizes and compressed video are refused.
  connected = GUID_NULL;
  EXPECT_TRUE(ConvertThrough(*i420, 175, 144, MEDIASUBTYPE_I420, MEDIASUBTYPE_RGB32, &connected).empty());
  EXPECT_TRUE(ConvertThrough(*i420, w, h, kSubCoded, MEDIASUBTYPE_RGB32, &connected).empty());
}

// The WAVE parser behind the file source, inserted by Render's intelligent connection: ffmpeg's
// PCM, float and extensible files come out as their samples (ffmpeg's raw decode, byte for byte)
// with times from 0 and the duration ffprobe gives; what is no PCM or float WAVE is refused.
// (Its own streaming thread delivers: the suite runs under ThreadSanitizer too.)
using WaveParserThreads = StockTest;
TEST_F(WaveParserThreads, DeliversFfmpegsSamplesAndDuration) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  GraphRegisterBuiltinClasses();
  struct Row {
    const char* name;
    std::vector<std::string> codec;  // ffmpeg's output options
    const char* raw;                 // the raw format of the same samples
    bool accepted;
  } rows[] = {
      {"s16.wav", {"-c:a", "pcm_s16le", "-ac", "2"}, "s16le", true},
      {"u8.wav", {"-c:a", "pcm_u8", "-ac", "1", "-ar", "8000"}, "u8", true},
      {"f32.wav", {"-c:a", "pcm_f32le", "-ac", "1"}, "f32le", true},
      {"s24x6.wav", {"-c:a", "pcm_s24le", "-ac", "6"}, "s24le", true},  // WAVEFORMATEXTENSIBLE
      {"adpcm.wav", {"-c:a", "adpcm_ms", "-ac", "1"}, nullptr, false},
  };
  for (const Row& row : rows) {
    const std::string file = File(row.name);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=d=0.4:sample_rate=22050"};
    args.insert(args.end(), row.codec.begin(), row.codec.end());
    args.push_back(file);
    ASSERT_TRUE(zandu_test::ffmpeg(args).ok()) << row.name;

    Holder<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.vout()), S_OK);
    Holder<IBaseFilter> source;
    ASSERT_EQ(graph->AddSourceFilter(Wide(file).c_str(), nullptr, source.out()), S_OK);
    auto* sink = new RecordingSink;
    sink->NonDelegatingAddRef();
    sink->SetAccept([](const CMediaType& mt) { return mt.majortype == MEDIATYPE_Audio; });
    ASSERT_EQ(graph->AddFilter(sink, u"Sink"), S_OK);
    IEnumPins* pins = nullptr;
    source->EnumPins(&pins);
    Holder<IPin> out;
    pins->Next(1, out.out(), nullptr);
    pins->Release();
    const HRESULT connected = graph->Connect(out.get(), sink->Input());
    if (!row.accepted) {
      EXPECT_TRUE(FAILED(connected)) << row.name;
      graph->RemoveFilter(sink);
      sink->NonDelegatingRelease();
      continue;
    }
    ASSERT_EQ(connected, S_OK) << row.name;
    Holder<IMediaSeeking> seeking;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaSeeking, seeking.vout()), S_OK);
    LONGLONG duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_NEAR(duration / 1e7, std::stod(zandu_test::probe_format(file).at("duration")), 1e-4) << row.name;

    Holder<IMediaControl> control;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.vout()), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_TRUE(sink->WaitForEndOfStream()) << row.name;
    control->Stop();
    std::vector<BYTE> got;
    REFERENCE_TIME next = 0;
    for (const Record& r : sink->Records()) {
      if (r.kind != Record::kSample) continue;
      EXPECT_EQ(r.start, next) << row.name;
      next = r.stop;
      got.insert(got.end(), r.bytes.begin(), r.bytes.end());
    }
    EXPECT_NEAR(double(next), double(duration), 1.0) << row.name;
    const std::string raw = File("raw.bin");
    ASSERT_TRUE(zandu_test::ffmpeg({"-i", file, "-f", row.raw, "-c:a", std::string("pcm_") + row.raw, raw}).ok());
    const std::vector<uint8_t> samples = zandu_test::read_file(raw);
    EXPECT_EQ(got, samples) << row.name;

    // From a start 0.25 s in: the samples from there, times from 0 (the first block holds it).
    LONGLONG start = 2500000;
    ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    sink->Clear();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_TRUE(sink->WaitForEndOfStream()) << row.name;
    control->Stop();
    got.clear();
    REFERENCE_TIME first = -1;  // the block that holds the start begins at most one sample before it
    for (const Record& r : sink->Records()) {
      if (r.kind != Record::kSample) continue;
      if (got.empty()) first = r.start;
      got.insert(got.end(), r.bytes.begin(), r.bytes.end());
    }
    EXPECT_LE(first, 0) << row.name;
    EXPECT_GT(first, -1000) << row.name;
    const size_t skipped = samples.size() - got.size();
    EXPECT_NEAR(double(skipped) / double(samples.size()), 0.25 / 0.4, 0.01) << row.name;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), samples.begin() + long(skipped))) << row.name;
    graph->RemoveFilter(sink);
    sink->NonDelegatingRelease();
  }
}
