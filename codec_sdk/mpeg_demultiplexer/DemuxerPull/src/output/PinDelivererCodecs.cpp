// The video deliverers' picture scans: where a sample starts and which start takes a time, per
// codec (MPEG-1/2 picture headers, H.264 slices, MPEG-4 Part 2 planes, VC-1 frames).
#include <cstring>

#include "DemuxerPinOutput.h"
#include "Logging.h"
#include "PinDeliverer.h"
#include "SRRegistry.h"
#include "spl/mpeg4.h"
#include "spl/vc1.h"
#include "spl/ves.h"

namespace DMX {

namespace {
// The pin's stream entry of the filter's registry (the pin's own entry without a registry).
template <class T>
const T* StreamEntry(DemuxerPinOutput* pin) {
  // Falls back to the pin's own entry when the filter, its registry or the matching stream is
  // absent.
  SRRoot* root = pin->GetFilter() ? pin->GetFilter()->GetSRRoot() : nullptr;
  SRStream* stream = root ? root->FindStream(pin->GetStreamIdentity()) : nullptr;
  if (!stream) stream = pin->GetStream();
  // Gives null when the entry describes another codec or there is none; the callers then wait for
  // headers in the data.
  return dynamic_cast<const T*>(stream);
}
}  // namespace

// Cuts at each picture header. With headers at offsets 0 and 5000, the second one sends out bytes
// 0 to 4999 and becomes the pending start. Headers standing before a picture stay with the bytes
// ahead of it.
const BYTE* PinDelivererVideoMPEG::ParsePictures(bool* pbBreak) {
  const BYTE* begin = m_pScratch.get();
  const BYTE* end = begin + m_lScratch;
  const BYTE* pending = begin;
  SPL_VES::VESParser parser;
  parser.SetData(begin, static_cast<uint32_t>(m_lScratch));
  bool bEndReached = false;
  while (const uint8_t* p = parser.FindNextStartCode(&bEndReached)) {
    // A group of pictures restarts the temporal references: the same reference after its
    // header is a new picture, not the second field of the last one (I-only streams number
    // every picture 0).
    if (p[3] == 0xB8) m_lTemporalRef = -1;
    // The byte after the 00 00 01 prefix is the start code's value; 0x00 marks a picture, and no
    // other code starts a sample.
    if (p[3] != 0x00) continue;
    SPL_VES::VESPictureHdr picture;
    if (!picture.Parse(p, static_cast<uint32_t>(end - p))) continue;
    const int began = BeginSample(p, &pending, false);
    if (began < 0) return pending;
    if (began == 0) continue;
    // A field pair shares its temporal reference and takes one time.
    if (picture.temporal_reference == m_lTemporalRef) {
      StampPicture(kNoTime);
    } else {
      m_lTemporalRef = picture.temporal_reference;
      StampPicture(TakeTime("PinDelivererVideoMPEG::ParseState::ProcessPicture %lld", 4));
    }
  }
  if (bEndReached) *pbBreak = true;
  // Guards the comparison, which would otherwise read before the start of a scratch shorter than
  // four bytes.
  if (m_lScratch >= 4) {
    DMX_TRACE(7, "CByPictureDeliverer::OnSample - less 32 more 3 byte of data");
    static const BYTE kSequenceEnd[4] = {0x00, 0x00, 0x01, 0xB7};
    // A sequence end code closes the last picture, so the remainder goes out at once instead of
    // waiting for a following picture header.
    if (std::memcmp(end - 4, kSequenceEnd, 4) == 0) *pbBreak = true;
  }
  return pending;
}

// Cuts at each slice rather than each picture, and never asks for the remainder to be sent early.
const BYTE* PinDelivererVideoH264::ParsePictures(bool*) {
  const BYTE* begin = m_pScratch.get();
  const BYTE* end = begin + m_lScratch;
  const BYTE* pending = begin;
  // The parameter sets: the stream entry's until the data brings its own.
  SPL_H264::H264HdrSeqParSet& sps = m_Sps;
  SPL_H264::H264HdrPictParSet& pps = m_Pps;
  // Each set is filled from the entry only while it is invalid, so one already taken from the data
  // is not overwritten by the entry's.
  if (!sps.IsValid() || !pps.IsValid()) {
    if (const SRStreamH264* entry = StreamEntry<SRStreamH264>(m_pPin)) {
      if (!sps.IsValid()) sps = entry->m_Descriptor.seqParSet;
      if (!pps.IsValid()) pps = entry->m_Descriptor.pictParSet;
    }
  }
  SPL_H264::H264Parser parser;
  parser.SetEndOfData(true);
  parser.SetData(begin, static_cast<uint32_t>(m_lScratch));
  while (const uint8_t* p = parser.FindNext()) {
    const uint32_t available = static_cast<uint32_t>(end - p);
    SPL_H264::H264HdrSeqParSet s;
    if (s.Parse(p, available)) {
      // Replaced only after a successful parse, so a damaged set leaves the previous one in use.
      // Parameter sets do not begin a sample; they go out with the bytes before the next slice.
      sps = s;
      continue;
    }
    SPL_H264::H264HdrPictParSet q;
    if (q.Parse(p, available)) {
      pps = q;
      continue;
    }
    // A slice header cannot be read without both sets, so earlier slices are passed over and their
    // bytes stay pending.
    if (!sps.IsValid() || !pps.IsValid()) continue;
    SPL_H264::H264HdrSlice slice;
    if (!slice.ParseWithParamSets(p, available, sps, pps)) continue;
    DMX_TRACE(1, "New Slice Header");
    // Forced while the first time is awaited, so the first slice after a seek takes a time even if
    // it sits at the pending start.
    const int began = BeginSample(p, &pending, m_bAwaitingFirstTime);
    if (began < 0) return pending;
    if (began == 0) continue;
    // Reached only for slices that BeginSample accepts; a carried slice scanned again would
    // otherwise be fed to the picture detection twice.
    m_Slices.ProcessSlice(slice, sps);
    // Only the slice that opens a picture takes a listed time. Two pictures of three slices each
    // are stamped: time, none, none, time, none, none.
    if (m_Slices.IsNewPicture()) {
      DMX_TRACE(1, "IsNewFrame");
      StampPicture(TakeTime("CPinDelivererVideoMPEG::ParseState::ProcessPicture %lld", 2));
    } else {
      StampPicture(kNoTime);
    }
  }
  return pending;
}

const BYTE* PinDelivererVideoMPEG4::ParsePictures(bool*) {
  const BYTE* begin = m_pScratch.get();
  const BYTE* end = begin + m_lScratch;
  const BYTE* pending = begin;
  SPL_MPEG4::MPEG4HdrVidObjLayer& vol = m_Layer;
  // The entry's layer serves until the data brings one that parses; planes are skipped while
  // neither is valid, since their headers are read with the layer's settings.
  if (!vol.IsValid()) {
    if (const SRStreamMPEG4* entry = StreamEntry<SRStreamMPEG4>(m_pPin)) vol = entry->m_Descriptor.vol;
  }
  SPL_MPEG4::MPEG4Parser parser(4, 16);
  parser.SetData(begin, static_cast<uint32_t>(m_lScratch));
  while (const uint8_t* p = parser.FindNext()) {
    const uint32_t available = static_cast<uint32_t>(end - p);
    if (SPL_MPEG4::MPEG4HdrVidObjLayer::IsStartCode(p, available)) {
      SPL_MPEG4::MPEG4HdrVidObjLayer layer;
      if (layer.Parse(p, available)) vol = layer;
      continue;
    }
    if (!vol.IsValid() || !SPL_MPEG4::MPEG4HdrVidObjPlane::IsStartCode(p, available)) continue;
    SPL_MPEG4::MPEG4HdrVidObjPlane plane;
    if (!plane.ParseWithVOL(p, available, vol)) continue;
    const int began = BeginSample(p, &pending, false);
    if (began < 0) return pending;
    // Every newly begun plane takes its own listed time. A result of 0 leaves the pending time
    // alone, because that plane was stamped in an earlier call.
    if (began > 0) StampPicture(TakeTime("PinDelivererVideoMPEG4::ParseState::ProcessPicture %lld", 4));
  }
  return pending;
}

const BYTE* PinDelivererVideoVC1::ParsePictures(bool*) {
  const BYTE* begin = m_pScratch.get();
  const BYTE* end = begin + m_lScratch;
  const BYTE* pending = begin;
  SPL_VC1::VC1HdrSequenceLayer& sequence = m_Sequence;
  if (!sequence.IsValid()) {
    if (const SRStreamVC1* entry = StreamEntry<SRStreamVC1>(m_pPin)) sequence = entry->m_SequenceLayer;
  }
  // The MPEG video parser serves here because VC-1 start codes use the same 00 00 01 prefix.
  SPL_VES::VESParser parser;
  parser.SetData(begin, static_cast<uint32_t>(m_lScratch));
  bool bEndReached = false;
  while (const uint8_t* p = parser.FindNextStartCode(&bEndReached)) {
    const uint32_t available = static_cast<uint32_t>(end - p);
    // A sequence layer only updates the settings that later picture headers are read with. It
    // starts no sample, and one that fails to parse changes nothing.
    if (SPL_VC1::VC1HdrSequenceLayer::IsStartCode(p)) {
      SPL_VC1::VC1HdrSequenceLayer layer;
      if (layer.Parse(p, available)) sequence = layer;
      continue;
    }
    if (!sequence.IsValid() || !SPL_VC1::VC1HdrPictureLayer::IsStartCode(p)) continue;
    SPL_VC1::VC1HdrPictureLayer picture;
    if (!picture.ParseWithSequence(p, available, sequence)) continue;
    const int began = BeginSample(p, &pending, false);
    if (began < 0) return pending;
    // Each picture layer that begins a sample takes one listed time, with no pairing of fields as
    // in the MPEG scan.
    if (began > 0) StampPicture(TakeTime("PinDelivererVideoVC1::ParseState::ProcessPicture %lld", 4));
  }
  return pending;
}

}  // namespace DMX
