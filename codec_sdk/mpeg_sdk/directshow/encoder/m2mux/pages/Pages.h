// The filter's two property pages (headless: they draw nothing): About with the product,
// version and notice lines, and Settings, which reaches the filter, its programs and their
// streams only through IModuleConfig. The text rules of the Settings page's editor and value
// column are functions of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CModuleConfig.h"
#include "FilterLogo.h"
#include "ui/proppage.h"

namespace m2mux {

inline constexpr int IDD_ABOUT = 104;
inline constexpr int IDD_SETTINGS = 107;
inline constexpr int IDM_SETTINGS = 108;
inline constexpr int IDB_LOGO = 113;
inline constexpr int IDS_ABOUT = 1;
inline constexpr int IDS_MAIN = 2;
inline constexpr int IDC_VERSION = 1001;
inline constexpr int IDC_NOTICE = 1004;
inline constexpr int IDC_WWW = 1005;

// Makes the module's dialogs, strings, menu, bitmap and version record known.
void RegisterPageResources();
// The same without the version record (a module built without one).
void RegisterPageResourcesWithoutVersion();

// The editor's integer rule: "M" multiplies by 1,048,576, "K" by 1,024; "0X" or "H" reads hex.
bool ParseEditedValue(const std::string& text, long long& value);
// The value column: bit rates and sizes in groups of three, times as [-]hh:mm:ss,mmm.
std::string GroupedDigits(long long v);
std::string TimeText(long long milliseconds);

class CVersionInfoPropPage : public CBasePropertyPage {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);
  CVersionInfoPropPage(IUnknown* outer, HRESULT* phr);
  ~CVersionInfoPropPage() override;
  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  // After the default painting, each WM_PAINT blends the logo (bitmap 113, loaded at the
  // connection) at (80, 5) with its own alpha.
  intptr_t OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  IModuleConfig* config = nullptr;
  FilterPageLogo logo;
};

class CR35PropertyPage : public CBasePropertyPage {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);
  CR35PropertyPage(IUnknown* outer, HRESULT* phr);
  ~CR35PropertyPage() override;
  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  // Applies an open editor, then the current node's object; the tree is rebuilt when a node's
  // label may have changed (an applied "Program #", "Program ID" or "Stream Type"), else the
  // list is refilled.
  HRESULT OnApplyChanges() override;

  // The root text: the value text of the filter's "Output".
  std::string RootText() const;
  // A stream's identifier row: label and value ("Stream ID, sub_id" for AC-3 and PCM).
  static void IdentifierRow(IModuleConfig* stream, const GUID& id, std::string& label, std::string& value);
  // Applies an edited text to one parameter of an object (SetValue and ApplyPending).
  static HRESULT ApplyEdit(IModuleConfig* object, const GUID& id, const std::string& text);
  // Moves a stream to a program; dropping it on its own program changes nothing.
  static HRESULT DropStream(IModuleConfig* stream, IModuleConfig* own, IModuleConfig* target);
  // The tree as it is built from the filter: the root, then each program and its streams,
  // each label indented by its depth (two spaces a level).
  std::vector<std::string> BuildTree();
  // Rebuilds so far (a change of the filter's "Output" rebuilds the tree).
  int Rebuilds() const { return rebuilds.load(); }

  // The controls while active: the tree (id 1) of nodes, the list (id 2) of the selected
  // node's parameters, refreshed every 100 ms; a right click on a program or stream item opens
  // its pop-up of menu 108.
  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override;
  intptr_t OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;
  HWND TreeWindow() const { return treeWnd; }
  HWND ListWindow() const { return listWnd; }
  HWND EditorWindow() const { return editor; }
  bool Dragging() const { return dragSource != nullptr; }
  // One parameter's row: false when it is not shown or has no name.
  static bool RowText(IModuleConfig* object, const GUID& id, std::string& label, std::string& value);

  // One tree item: kind 'm' (the filter), 'p' (a program) or 's' (a stream), its object and,
  // for a stream, its program (both counted); whether an applied edit changed what its label
  // shows; the change sink it keeps on its object while it lives.
  class Sink;
  struct ViewNode {
    char kind = 'm';
    IModuleConfig* object = nullptr;
    IModuleConfig* program = nullptr;
    bool changed = false;
    Sink* sink = nullptr;
    ~ViewNode();
  };

 private:
  // A node's (or, with no node, the page's) change notification: the filter's "Output" asks
  // for a rebuild of the tree, which runs on the page's thread once the message being handled
  // is done (never inside the notification, whose object walks its sinks); the filter's
  // "Filter State" at 0 discards the node's pending changes.
  void OnChanged(ViewNode* node, LONG count, const GUID* ids);
  void Watch(ViewNode* node);
  void RebuildIfAsked();
  intptr_t HandleMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void FillControls();
  void ClearNodes();
  void FillList(ViewNode* node);
  void UpdateRow(ViewNode* node, const GUID& id);
  void RefreshRows();
  void ContextMenu();
  // The in-place editor over a row's value (double click): a drop-down list for a writable
  // parameter with valid values, else an edit box (only for a writable one). Enter and Esc
  // (through a keyboard hook of the page's thread), the list's selection ending and the edit
  // box losing the focus end it and apply it.
  void BeginEdit();
  void EndEdit();
  static LRESULT KeyHook(int code, WPARAM wp, LPARAM lp);
  // Dragging a stream onto another program (TVN_BEGINDRAG, then the captured mouse).
  void BeginDrag(LPARAM nodeIndex);
  void DragTo(LPARAM at);
  void Drop();
  ViewNode* dragSource = nullptr;
  ViewNode* dropTarget = nullptr;
  void* dragImage = nullptr;
  HWND editor = nullptr;
  bool editorIsList = false, editorWritable = false;
  // The program's "PCR PID" edits in a list of its present streams' "Stream ID"s.
  bool editorIsPcr = false;
  GUID edited{};
  HHOOK hook = nullptr;
  IModuleConfig* config = nullptr;
  Sink* sink = nullptr;
  std::atomic<int> rebuilds{0};
  std::atomic<bool> rebuildAsked{false}, controlsUp{false};
  int messageDepth = 0;
  bool building = false;
  std::vector<std::string> tree;
  HWND treeWnd = nullptr, listWnd = nullptr;
  HMENU menu = nullptr;
  std::vector<std::unique_ptr<ViewNode>> nodes;
  ViewNode* current = nullptr;
  std::vector<GUID> rows;  // the list's rows by index
};

}  // namespace m2mux
