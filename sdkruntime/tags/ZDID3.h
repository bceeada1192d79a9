// The ID3 tag of a music file: title, lead artist, album and track number, and the cover
// picture. ID3v2.2, 2.3 and 2.4 tags at the start of the file are read (unsynchronisation,
// extended headers and the frame flags applied; compressed and encrypted frames passed over);
// a file without one gives the items of an ID3v1 tag in its last 128 bytes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The results of one tag: texts by frame id, and the last picture read.
class ZDID3Data {
 public:
  std::map<std::string, std::u16string> texts;
  std::vector<uint8_t> picture;  // empty when no picture frame was read
};

// A run of tag bytes being read: every read is bounded by the end.
struct ID3Bytes {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  size_t left() const { return size - pos; }
};

class IRdFrm {
 public:
  virtual ~IRdFrm() = default;
  virtual const std::string& GetId() const = 0;
  // Reads the frame body `body` (unsynchronisation already undone); returns its size.
  virtual size_t Read(const ID3Bytes& body) = 0;
};

class RdFrm_null : public IRdFrm {
 public:
  explicit RdFrm_null(std::string id) : m_id(std::move(id)) {}
  const std::string& GetId() const override { return m_id; }
  size_t Read(const ID3Bytes& body) override { return body.size; }

 protected:
  std::string m_id;
};

class RdFrmTextInfo : public RdFrm_null {
 public:
  RdFrmTextInfo(std::string id, std::shared_ptr<ZDID3Data> dat) : RdFrm_null(std::move(id)), m_pDat(std::move(dat)) {}
  size_t Read(const ID3Bytes& body) override;

 protected:
  std::shared_ptr<ZDID3Data> m_pDat;
};

// "PIC" of ID3v2.2 and "APIC" of the later versions.
class RdFrmPIC : public RdFrmTextInfo {
 public:
  using RdFrmTextInfo::RdFrmTextInfo;
  size_t Read(const ID3Bytes& body) override;
};
class RdFrmAPIC : public RdFrmTextInfo {
 public:
  using RdFrmTextInfo::RdFrmTextInfo;
  size_t Read(const ID3Bytes& body) override;
};

class IFrmsParser {
 public:
  virtual ~IFrmsParser() = default;
  // Reads the frames of `tag` (the bytes after the tag header and any extended header);
  // returns the bytes of frame headers and bodies counted.
  virtual size_t Parse(const ID3Bytes& tag, const std::shared_ptr<ZDID3Data>& data) = 0;
  virtual std::string GetTagId(int item) const = 0;
};

// Frames of one tag version: 2 (three-character ids, 24-bit sizes), 3 (four characters,
// plain 32-bit sizes, two flag bytes) or 4 (synchsafe sizes, the flags of version 2.4).
class FrmsParser : public IFrmsParser {
 public:
  FrmsParser(int version, bool unsyncAll);
  size_t Parse(const ID3Bytes& tag, const std::shared_ptr<ZDID3Data>& data) override;
  std::string GetTagId(int item) const override;

 private:
  bool ReadFrame(ID3Bytes& tag, const std::shared_ptr<ZDID3Data>& data);
  bool ReadTextFrame(const std::string& id, const ID3Bytes& body, const std::shared_ptr<ZDID3Data>& data);

  int m_version;
  bool m_unsyncAll;  // version 2.4: the tag header's flag marks every frame unsynchronised
  size_t m_bytesRead = 0;
  size_t m_TagSize = 0;
  std::map<int, std::string> m_tags;
  std::shared_ptr<IRdFrm> m_pReader;
  std::vector<uint8_t> m_frame;  // a frame body with its unsynchronisation undone
};
class FrmsParser2 : public FrmsParser {
 public:
  FrmsParser2() : FrmsParser(2, false) {}
};
class FrmsParser3 : public FrmsParser {
 public:
  FrmsParser3() : FrmsParser(3, false) {}
};
class FrmsParser4 : public FrmsParser {
 public:
  explicit FrmsParser4(bool unsyncAll) : FrmsParser(4, unsyncAll) {}
};

class ZDID3 {
 public:
  ZDID3();
  virtual ~ZDID3() = default;

  // 0 when a tag was read (an ID3v2 tag, else an ID3v1 tag at the end); -1 when the file
  // cannot be opened; 1 when it has neither; 2 for an ID3v2 version other than 2 to 4.
  int Open(const std::u16string& path);
  // The same over a whole file's bytes in memory.
  int OpenBytes(const uint8_t* file, uint64_t size);

  // Items 1 title, 2 lead artist, 3 album, 4 track number; empty when absent.
  std::u16string GetText(int item) const;
  // The picture's size and address (owned here until the next Open); 0 and *out unchanged
  // without a picture.
  uint32_t GetPicture(const uint8_t** out) const;

  int Version() const { return m_byVersion; }

 private:
  int ParseTag(const uint8_t* file, uint64_t size);
  bool ParseId3v1(const uint8_t* file, uint64_t size);

  bool m_bOpen = false;
  uint8_t m_byVersion = 0, m_byRevision = 0, m_byFlags = 0;
  uint32_t m_ulTagSize = 0;
  std::shared_ptr<IFrmsParser> m_pParser;
  std::shared_ptr<ZDID3Data> m_pDat;
  std::vector<uint8_t> m_tag;  // the tag body with a whole-tag unsynchronisation undone
};
