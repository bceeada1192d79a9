/*
 * Maps a stream type to the class that parses it. HasScanner answers without building anything,
 * while CreateScanner allocates the scanner and passes ownership to the caller. Both switches list
 * the same types, so a new type belongs in both; otherwise HasScanner could promise a scanner that
 * CreateScanner returns as null. The scanner keeps a reference to the owner, which must outlive
 * it.
 */
#include "ScannerFactory.h"

#include <new>

#include "EngineConfig.h"
#include "ScannerAudio.h"
#include "ScannerH264.h"
#include "ScannerMPEG2.h"
#include "ScannerMPEG4.h"
#include "ScannerPES.h"
#include "ScannerVC1.h"

namespace m2mux {

bool HasScanner(int32_t t) {
  switch (t) {
    case BrMuxer::kMpeg2Video: case BrMuxer::kMpeg1Video: case BrMuxer::kMpeg4v4: case BrMuxer::kMpeg4:
    case BrMuxer::kH264Video: case BrMuxer::kH264DedarAdoz: case BrMuxer::kVC1: case BrMuxer::kMpeg2Audio:
    case BrMuxer::kMpeg1Audio: case BrMuxer::kAAC: case BrMuxer::kAC3: case BrMuxer::kPCM: case BrMuxer::kIGPES:
    case BrMuxer::kPESMpegAudio: case BrMuxer::kPESDVDSubtitles:
      return true;
    default:
      return false;
  }
}

std::unique_ptr<CScannerBase> CreateScanner(int32_t t, IScannerOwner& owner) {
  // The parser-library scanners take their memory from its tracked allocation, which answers
  // null when it fails; the PCM scanner is a plain object.
  CScannerBase* s = nullptr;
  switch (t) {
    case BrMuxer::kMpeg2Video: case BrMuxer::kMpeg1Video: s = new CScannerMPEG2(owner); break;
    case BrMuxer::kMpeg4v4: case BrMuxer::kMpeg4: s = new CScannerMPEG4(owner); break;
    case BrMuxer::kH264Video: case BrMuxer::kH264DedarAdoz: s = new CScannerH264(owner); break;
    case BrMuxer::kVC1: s = new CScannerVC1(owner); break;
    case BrMuxer::kMpeg2Audio: case BrMuxer::kMpeg1Audio: s = new CScannerAES(owner); break;
    case BrMuxer::kAAC: s = new CScannerAAC(owner); break;
    case BrMuxer::kAC3: s = new CScannerAC3(owner); break;
    // The nothrow form makes a failed allocation give null here too, instead of throwing.
    case BrMuxer::kPCM: s = new (std::nothrow) CScannerLPCM(owner); break;
    case BrMuxer::kIGPES: case BrMuxer::kPESMpegAudio: case BrMuxer::kPESDVDSubtitles: s = new CScannerPES(owner); break;
    default: break;
  }
  // A null pointer gives an empty result, so callers must test it before use.
  return std::unique_ptr<CScannerBase>(s);
}

}  // namespace m2mux
