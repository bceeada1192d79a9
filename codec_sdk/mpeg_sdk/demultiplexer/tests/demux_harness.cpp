/*
 * Drives the demultiplexer through both of its output modes and gathers the results for
 * comparison. In push mode, bytes arrive in pieces through copy_bytes and auxinfo then closes each
 * piece with a record; in pull mode, the test asks auxinfo for records until the end record. Both
 * fill a Received, whose data is the payloads joined in record order. Outputs are bound to a
 * parser by address, so they must stay put until that parser is freed.
 */
#include "demux_harness.h"

#include <unistd.h>

#include <cstdlib>

namespace dmx_test {

// Walks data with a running offset, since records hold only lengths. With keep_from 6, a 14-byte
// header contributes its last 8 bytes; a header of 6 bytes or fewer contributes none.
std::vector<uint8_t> Received::with_headers(uint32_t keep_from) const {
  std::vector<uint8_t> out;
  size_t at = 0;
  for (auto& r : records) {
    if (r.header_length > keep_from) out.insert(out.end(), r.header + keep_from, r.header + r.header_length);
    out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + r.length));
    at += r.length;
  }
  return out;
}

static PushOutput* push_of(bufstream* bs) { return static_cast<PushOutput*>(bs->state); }

PushOutput::PushOutput() {
  bs.state = this;
  bs.chunk_size = [](bufstream* b) { return push_of(b)->chunk; };
  bs.copy_bytes = [](bufstream* b, uint8_t* p, uint32_t n) {
    auto* o = push_of(b);
    o->piece.insert(o->piece.end(), p, p + n);
    return n;
  };
  bs.auxinfo = [](bufstream* b, uint32_t, uint32_t id, void* ptr, uint32_t size) -> int32_t {
    if (id != MPGDMUX_AUX_PACKET || size != sizeof(demux_packet_info)) return -1;
    auto* o = push_of(b);
    auto* r = static_cast<demux_packet_info*>(ptr);
    // A record must account for exactly the bytes copied since the previous one, otherwise it is
    // refused and nothing is stored.
    if (r->length != o->piece.size()) return -1;
    o->got.records.push_back(*r);
    o->got.data.insert(o->got.data.end(), o->piece.begin(), o->piece.end());
    o->piece.clear();
    return 0;
  };
}

PullOutput::PullOutput() {
  bs.chunk_size = [](bufstream*) -> uint32_t { return 0; };
  // Placeholder that fails: pull_all succeeds only once binding the stream has put another
  // callback here.
  bs.auxinfo = [](bufstream*, uint32_t, uint32_t, void*, uint32_t) -> int32_t { return -1; };
}

bool PullOutput::pull_all(Received* got, size_t limit) {
  for (size_t n = 0; n < limit; ++n) {
    demux_packet_info r{};
    if (bs.auxinfo(&bs, 0, MPGDMUX_AUX_PACKET, &r, sizeof r) != 0) return false;
    if (r.end_of_data) return true;
    if (r.length) got->data.insert(got->data.end(), r.data, r.data + r.length);
    // The payload has been copied, so the stored record keeps no pointer into the demuxer's
    // memory.
    r.data = nullptr;
    got->records.push_back(r);
  }
  return false;
}

std::map<std::pair<int, int>, Received> push_all(mpgdmux* d, const std::vector<std::pair<int, int>>& streams) {
  std::map<std::pair<int, int>, Received> out;
  mpgdmux_parser_settings ps{};
  int parser = mpegDemuxNewParser(d, &ps);
  EXPECT_GT(parser, 0);
  if (parser <= 0) return out;
  // Held by pointer because each bs.state points at its own PushOutput, which must not move when
  // the vector grows.
  std::vector<std::unique_ptr<PushOutput>> outputs;
  for (auto [p, s] : streams) {
    outputs.push_back(std::make_unique<PushOutput>());
    mpgdmux_stream_settings ss{uint32_t(p), uint32_t(s), &outputs.back()->bs};
    EXPECT_EQ(mpegDemuxAddStream(d, parser, &ss), 0);
  }
  int32_t r;
  size_t guard = 0;
  // The guard stops an endless push; r is then still positive, so the check below fails.
  while ((r = mpegDemuxPush(d, parser)) > 0 && ++guard < (1u << 24)) {}
  EXPECT_EQ(r, 0) << "push ended with a failure";
  for (size_t i = 0; i < streams.size(); ++i) out[streams[i]] = std::move(outputs[i]->got);
  mpegDemuxFreeParser(d, parser);
  return out;
}

bool pull_one(mpgdmux* d, int program, int stream, Received* got) {
  mpgdmux_parser_settings ps{};
  int parser = mpegDemuxNewParser(d, &ps);
  if (parser <= 0) return false;
  PullOutput out;
  mpgdmux_stream_settings ss{uint32_t(program), uint32_t(stream), &out.bs};
  bool ok = mpegDemuxAddStream(d, parser, &ss) == 0 && out.pull_all(got);
  mpegDemuxFreeParser(d, parser);
  return ok;
}

const std::string& fixture_dir() {
  static zandu_test::TempDir* dir = new zandu_test::TempDir();  // lives for the whole program
  return dir->path();
}

std::string ffmpeg_fixture(const std::string& name, const std::vector<std::string>& args) {
  static std::map<std::string, std::string> made;
  auto it = made.find(name);
  if (it != made.end()) return it->second;
  std::string path = fixture_dir() + "/" + name;
  std::vector<std::string> a = args;
  a.push_back(path);
  auto r = zandu_test::ffmpeg(a);
  // A failure is cached too, as an empty path, so ffmpeg runs once per name.
  if (!r.ok()) path.clear();
  made[name] = path;
  return path;
}

std::vector<std::string> av_sources(double seconds) {
  std::string t = std::to_string(seconds);
  return {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
          "-t", t};
}

}  // namespace dmx_test
