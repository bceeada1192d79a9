// Title, artist, album and cover of MP4/M4A files (the iTunes item list moov/udta/meta/ilst)
// and of Windows Media files (the ASF header's attributes), read natively.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CMetaDataBase {
 public:
  virtual ~CMetaDataBase() = default;
  // 0 on success, -1 when the file cannot be opened as a file of the reader's kind; single
  // missing items only leave their members empty.
  virtual int Read(const std::u16string& path) = 0;
  // The same over a whole file's bytes in memory.
  virtual int ReadData(const uint8_t* data, uint64_t size) = 0;
  virtual int GetArtworkSize(uint32_t* size) const {
    if (size) *size = m_cbArtwork;
    return 0;
  }
  virtual const uint8_t* GetArtworkData() const { return m_cbArtwork ? m_pbArtwork.data() : nullptr; }

  std::u16string m_strTitle, m_strArtist, m_strAlbum;

 protected:
  void Clear();
  void SetArtwork(const uint8_t* p, size_t n);

  std::vector<uint8_t> m_pbArtwork;
  uint32_t m_cbArtwork = 0;
};

// Items ©nam, ©ART, ©alb (data types 1 UTF-8, 2 UTF-16 big-endian, 3 Mac OS Roman) and covr
// (the value's bytes as stored).
class CM4aMetaData : public CMetaDataBase {
 public:
  int Read(const std::u16string& path) override;
  int ReadData(const uint8_t* data, uint64_t size) override;
};

// Attributes "Title", "Author" and "WM/AlbumArtist" of the file, and the picture inside the
// first "WM/Picture" attribute (name compared without case) of any stream.
class CWmaMetaData : public CMetaDataBase {
 public:
  int Read(const std::u16string& path) override;
  int ReadData(const uint8_t* data, uint64_t size) override;
};
