// The music facts adapter: title, artist, album and cover of a music file from one of three
// readers (ID3 tags, Windows Media metadata, MP4 metadata).
#pragma once

#include <memory>
#include <string>

#include "MetaData.h"
#include "ZDID3.h"
#include "win32/types.h"

constexpr DWORD ID3HEADER_INFO = 0, WMPHEADER_INFO = 1, QTHEADER_INFO = 2;

class MusicInfoAdp {
 public:
  explicit MusicInfoAdp(DWORD dwDelegate = ID3HEADER_INFO);
  virtual ~MusicInfoAdp() = default;
  MusicInfoAdp(const MusicInfoAdp&) = delete;
  MusicInfoAdp& operator=(const MusicInfoAdp&) = delete;

  // 0, 1 or 2 (asserted; another value is stored all the same and refused by Load).
  bool SetDelegate(DWORD dwDelegate);
  DWORD Delegate() const { return m_dwDelegate; }
  // Not loaded, the ID3 reader deleted, the texts empty, no artwork (the metadata reader stays
  // until the next Load replaces it).
  void Reset();
  // Reads the file through the delegate's reader; m_bLoaded = the result.
  bool Load(const std::u16string& path);
  bool IsLoaded() const { return m_bLoaded; }
  const std::u16string& Title() const { return m_bsTitle; }
  const std::u16string& Artist() const { return m_bsArtist; }
  const std::u16string& Album() const { return m_bsAlbum; }
  // The artwork pointer (owned by the reader, valid until the next Reset or Load) and its size.
  ULONG GetArtwork(const BYTE** ppArtwork) const;

 private:
  bool m_bLoaded = false;
  DWORD m_dwDelegate;
  std::unique_ptr<ZDID3> m_pID3;
  std::unique_ptr<CMetaDataBase> m_pMeta;
  std::u16string m_bsTitle, m_bsArtist, m_bsAlbum;
  const BYTE* m_pArtwork = nullptr;
  ULONG m_ulArtworkSize = 0;
};
