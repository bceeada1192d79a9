// Support of the index tests: ffmpeg-made files and a registry indexed by a whole-input build
// over the graph's async file source.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "IDXIndexator.h"
#include "nav_scan_window.h"
#include "nav_wiring.h"

namespace idxtest {

struct MediaCase {
  const char* name;
  navtest::Kind kind;
  bool h264;
  bool elementary;
  uint32_t streamType;  // as the filter's "Stream type" numbers it
  std::vector<std::string> args;
};

inline const std::vector<MediaCase>& VideoCases() {
  static const std::vector<MediaCase> cases = {
      {"closed.mpg", navtest::Kind::PS, false, false, 2,
       {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-flags", "+cgop", "-sc_threshold", "1000000000", "-f", "vob"}},
      {"open.ts", navtest::Kind::TS188, false, false, 3, {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-f", "mpegts"}},
      {"idr30.ts", navtest::Kind::TS188, true, false, 3,
       {"-c:v", "libx264", "-g", "30", "-keyint_min", "30", "-bf", "2", "-f", "mpegts"}},
      {"system.mpg", navtest::Kind::SS, false, false, 1,
       {"-c:v", "mpeg1video", "-g", "12", "-bf", "2", "-c:a", "mp2", "-f", "mpeg"}},
      {"disc.m2ts", navtest::Kind::TS192, true, false, 3,
       {"-c:v", "libx264", "-g", "30", "-keyint_min", "30", "-bf", "2", "-c:a", "mp2", "-f", "mpegts", "-mpegts_m2ts_mode",
        "1"}},
      {"es.m2v", navtest::Kind::VES, false, true, 4, {"-an", "-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-f", "mpeg2video"}},
      {"es.h264", navtest::Kind::H264, true, true, 8,
       {"-an", "-c:v", "libx264", "-g", "30", "-keyint_min", "30", "-bf", "2", "-f", "h264"}},
  };
  return cases;
}

// Registry entries for a file: those of the container's streams, or the one elementary stream.
inline DMX::SRStream* AddAllStreams(DMX::SRRoot& root, navtest::Wiring& w, const std::vector<uint8_t>& bytes,
                                   navtest::Kind kind) {
  if (!navtest::IsElementary(kind)) return navtest::AddStreams(root, w);
  DMX::SRStream* s = nullptr;
  if (kind == navtest::Kind::VES) {
    SPL_VES::VESStreamDetector ves;
    if (ves.Detect(bytes.data(), uint32_t(bytes.size())))
      s = new DMX::SRStreamVES(SPL::StreamID(), ves.seqHdr.bitRate, ves.seqHdr.frameDuration, ves);
  } else if (kind == navtest::Kind::H264) {
    SPL_H264::H264StreamDescriptor h264;
    if (h264.Detect(bytes.data(), uint32_t(bytes.size()))) s = new DMX::SRStreamH264(SPL::StreamID(), 0, h264);
  } else if (kind == navtest::Kind::M4V) {
    SPL_MPEG4::MPEG4StreamDescriptor m4v;
    if (m4v.Detect(bytes.data(), uint32_t(bytes.size()))) {
      auto* m = new DMX::SRStreamMPEG4(SPL::StreamID(), 0, m4v);
      // The frame duration the layer's time base gives (one increment a frame when not fixed).
      const uint32_t inc = m4v.vol.fixed_vop_time_increment ? m4v.vol.fixed_vop_time_increment : 1;
      if (m4v.vol.vop_time_increment_resolution)
        m->m_lFrameDuration = int64_t(inc) * 10000000 / m4v.vol.vop_time_increment_resolution;
      s = m;
    }
  } else if (kind == navtest::Kind::H263) {
    SPL_H263::H263StreamDescriptor h263;
    if (h263.Detect(bytes.data(), uint32_t(bytes.size()))) s = new DMX::SRStreamH263(SPL::StreamID(), 0, h263);
  }
  if (s) root.AddStream(s);
  return s;
}

// A file made once per run, its registry and a whole-input index build.
struct Built {
  explicit Built(const MediaCase& c)
      : made(&navtest::MadeEightSeconds(c.name, c.args)), wiring(made->path, made->bytes, c.kind), root(nullptr) {
    if (made->path.empty()) return;
    video = AddAllStreams(root, wiring, made->bytes, c.kind);
    if (!video) return;
    root.m_Nav.m_eStreamType = int32_t(c.streamType);
    root.GetAllStreams(streams);
    DMX::IDXIndexator indexator;
    ok = indexator.Perform(wiring.reader, navtest::MakeProcessor(c.kind, made->bytes, &indexator.GetParser(), &hook),
                           c.streamType, &root) == S_OK;
  }

  const spl_test::MadeFile* made;
  navtest::PidHook hook;  // outlives the build's processor
  navtest::Wiring wiring;
  DMX::SRRoot root;
  DMX::SRStream* video = nullptr;
  std::vector<DMX::SRStream*> streams;
  bool ok = false;
};

}  // namespace idxtest

namespace idxtest {

// What the initial analysis leaves for a seek by scanning (standing in for it as the seek
// tests do): PTS navigation, a bit rate, the base time and the first and last windows scanned.
inline void PrepareForScan(DMX::SRRoot& root, navtest::Wiring& w, const std::vector<uint8_t>& bytes, int64_t base) {
  root.m_Nav.m_bPtsAvailable = 1;
  root.m_Nav.m_eNavigationMethod = 1;
  root.m_Nav.m_dwBitrate = uint32_t(bytes.size());  // 8 s of it: bytes x 8 / 8
  for (DMX::SRProgram* p : root) p->m_Params.m_rtBaseTime = base;
  w.parser.SetActive(true);
  navtest::ScanWindow(root, w.parser, 0, 65536);
  navtest::ScanWindow(root, w.parser, int64_t(bytes.size()) - 196608, 196608);
}

}  // namespace idxtest
