/*
 * Loads title, artist, album and cover through the reader that the delegate number selects. Texts
 * are copied into the adapter, but the cover is only a pointer into the reader's data, which is
 * why the readers are kept as members after loading.
 */
#include "MusicInfoAdp.h"

#include "ZDDebugLog.h"

MusicInfoAdp::MusicInfoAdp(DWORD dwDelegate) : m_dwDelegate(dwDelegate) { Reset(); }

bool MusicInfoAdp::SetDelegate(DWORD dwDelegate) {
  ZDASSERT((ID3HEADER_INFO == dwDelegate) || (WMPHEADER_INFO == dwDelegate) || (QTHEADER_INFO == dwDelegate));
  // Takes effect at the next Load; facts already loaded stay as they are.
  m_dwDelegate = dwDelegate;
  return true;
}

void MusicInfoAdp::Reset() {
  m_bLoaded = false;
  m_pID3.reset();
  m_bsTitle.clear();
  m_bsArtist.clear();
  m_bsAlbum.clear();
  m_pArtwork = nullptr;
  m_ulArtworkSize = 0;
}

bool MusicInfoAdp::Load(const std::u16string& path) {
  // Comes first so that a failed load shows nothing of the previous file, and no cover pointer
  // outlives the reader replaced below.
  Reset();
  bool ok = false;
  if (m_dwDelegate == ID3HEADER_INFO) {
    m_pID3 = std::make_unique<ZDID3>();
    if (m_pID3->Open(path) == 0) {
      m_bsTitle = m_pID3->GetText(1);
      m_bsArtist = m_pID3->GetText(2);
      m_bsAlbum = m_pID3->GetText(3);
      const uint8_t* picture = nullptr;
      m_ulArtworkSize = m_pID3->GetPicture(&picture);
      m_pArtwork = m_ulArtworkSize ? picture : nullptr;
      // Pointer and size agree either way: a size without a picture becomes 0, and a size of 0
      // gives a null pointer.
      if (!m_pArtwork) m_ulArtworkSize = 0;
      ok = true;
    }
  } else if (m_dwDelegate == WMPHEADER_INFO || m_dwDelegate == QTHEADER_INFO) {
    if (m_dwDelegate == WMPHEADER_INFO)
      m_pMeta = std::make_unique<CWmaMetaData>();
    else
      m_pMeta = std::make_unique<CM4aMetaData>();
    // Both kinds of reader signal success with 0.
    if (m_pMeta->Read(path) == 0) {
      m_bsTitle = m_pMeta->m_strTitle;
      m_bsArtist = m_pMeta->m_strArtist;
      m_bsAlbum = m_pMeta->m_strAlbum;
      uint32_t size = 0;
      m_pMeta->GetArtworkSize(&size);
      m_pArtwork = m_pMeta->GetArtworkData();
      m_ulArtworkSize = m_pArtwork ? size : 0;
      ok = true;
    }
  } else {
    ZDASSERT_AS(false, "Unknown delegate");
  }
  m_bLoaded = ok;
  return ok;
}

ULONG MusicInfoAdp::GetArtwork(const BYTE** ppArtwork) const {
  if (ppArtwork) *ppArtwork = m_pArtwork;
  return m_ulArtworkSize;
}
