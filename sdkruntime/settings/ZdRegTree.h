// ZdRegTree: a small registry-like tree of keys and typed values in memory, stored as XML in
// the protected settings file. Paths are "\" separated ("/" counts as "\") and names match
// without regard to the case of ASCII letters.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "win32/types.h"
#include "xml/dom.h"

constexpr DWORD REGTREE_NONE = 0;
constexpr DWORD REGTREE_DWORD = 1;
constexpr DWORD REGTREE_STRING = 2;
constexpr DWORD REGTREE_OTHER = 3;  // read and written back, never made or read otherwise

struct RegTreeNode {
  RegTreeNode* parent = nullptr;
  std::u16string name;
  bool isKey = false;
  DWORD valueType = REGTREE_NONE;
  std::u16string value;
  std::vector<std::unique_ptr<RegTreeNode>> children;

  RegTreeNode* Append(std::unique_ptr<RegTreeNode> child);
};

// Thrown by LoadFile when the stored checksum does not match ("File corrupted").
struct ZdRegTreeCorrupted {
  std::u16string text;
};

class ZdRegTree {
 public:
  ZdRegTree() = default;
  ZdRegTree(const ZdRegTree&) = delete;
  ZdRegTree& operator=(const ZdRegTree&) = delete;
  virtual ~ZdRegTree() = default;

  bool NewTree();
  // The node a normalised path names (key or value), or null.
  RegTreeNode* FindKey(const std::u16string& path) const;
  bool KeyExists(const std::u16string& path) const;
  bool CreateKey(const std::u16string& parentPath, const std::u16string& name);
  bool CreateKeyPath(const std::u16string& path);

  bool GetValue(const std::u16string& keyPath, const std::u16string& valueName, DWORD valueType,
                std::u16string& value) const;
  bool SetValue(const std::u16string& keyPath, const std::u16string& valueName, DWORD valueType,
                const std::u16string& value);
  bool AddValue(const std::u16string& keyPath, const std::u16string& valueName, DWORD valueType,
                const std::u16string& value);

  bool GetDwordValue(const std::u16string& keyPath, const std::u16string& valueName, DWORD& value) const;
  bool SetDwordValue(const std::u16string& keyPath, const std::u16string& valueName, DWORD value);
  bool AddDwordValue(const std::u16string& keyPath, const std::u16string& valueName, DWORD value);
  bool GetStringValue(const std::u16string& keyPath, const std::u16string& valueName, std::u16string& value) const;
  bool SetStringValue(const std::u16string& keyPath, const std::u16string& valueName, const std::u16string& value);
  bool AddStringValue(const std::u16string& keyPath, const std::u16string& valueName, const std::u16string& value);

  // Replaces the tree by the document's content; siblings come back in reverse order.
  bool ParseDocument(const zxml::Document* doc);
  // Appends the tree to a document that holds only its declaration.
  bool BuildDocument(zxml::Document* doc) const;

  // The protected settings file: a 4-byte checksum and the scrambled XML text.
  bool LoadFile(const std::u16string& path);
  bool SaveFile(const std::u16string& path);

  const RegTreeNode* Root() const { return root_.get(); }
  const std::u16string& ErrorText() const { return errorText_; }

  static std::u16string NormalizePath(const std::u16string& path);
  // The current file's checksum of a plain body (CRC-32 over the fixed string twice, then the body).
  static uint32_t ComputeChecksum(const BYTE* body, size_t size);
  static const char* ChecksumString();  // the 8-character fixed string

 private:
  bool LoadDocument(zxml::Document* doc, const std::u16string& path);
  bool SaveDocument(zxml::Document* doc, IStream* stream) const;
  void ReadProtectedFile(const std::u16string& path, IStream* stream);
  bool WriteProtectedFile(const std::u16string& path, IStream* stream) const;
  static std::vector<BYTE> ScrambleBuffer(const BYTE* plain, size_t size);

  std::unique_ptr<RegTreeNode> root_;
  std::u16string errorText_;
};
