/*
 * Two property pages are implemented here: one with a logo and version texts, and one showing the
 * filter, its programs and their streams as a tree beside the parameters of the selected node.
 * BuildTree walks the configuration objects into indented text lines, and FillControls repeats the
 * walk to create the tree items and the nodes behind them. Selecting an item fills the list, and a
 * double click opens an editor whose value EndEdit sends back. While the controls are up, a
 * notified output change sets a flag that is acted on after the outermost message returns, because
 * a rebuild destroys nodes that running handlers still point to.
 */
#include "Pages.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>

#include "Program.h"
#include "R35Ids.h"
#include "ui/controls.h"
#include "ui/cursor.h"
#include "ui/drag.h"
#include "ui/resources.h"
#include "ui/window.h"
#include "win32/sync.h"

namespace m2mux {

namespace {

// Its address, not its value, is what the resource calls use to name this module.
const char kAnchor = 0;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// These texts stand in until OnActivate sets the real ones; the version line keeps "Version" when
// no version record is found.
const UiDialogItem kAboutItems[] = {
    {"Static", "Name", -1, kChild, 7, 70, 236, 8},
    {"Static", "Version", IDC_VERSION, kChild, 7, 79, 236, 8},
    {"Static", "Line 1\nLine 2", IDC_NOTICE, kChild, 7, 114, 236, 18},
    {"Static", "WWW", IDC_WWW, kChild, 7, 136, 236, 8},
};
// The settings template has no items because OnActivate creates its tree and list, sized to the
// dialog.
const UiDialogTemplate kDialogs[] = {
    {IDD_ABOUT, WS_CHILD, 250, 152, "", "MS Shell Dlg", 8, kAboutItems, int(sizeof kAboutItems / sizeof kAboutItems[0])},
    {IDD_SETTINGS, WS_CHILD, 344, 182, "", "MS Sans Serif", 8, nullptr, 0},
};
const UiStringResource kStrings[] = {{IDS_ABOUT, "About"}, {IDS_MAIN, "Main"}};
// The command numbers here and in the next table must equal kDeleteStream, kDeleteProgram,
// kCreateProgram and kCreateStreamCmd, which ContextMenu switches on.
const UiMenuItem kStreamMenu[] = {{"Delete Stream", 1023, 0, nullptr, 0}};
const UiMenuItem kProgramMenu[] = {{"Delete Program", 40001, 0, nullptr, 0},
                                   {"Create Program", 1012, 0, nullptr, 0},
                                   {nullptr, 0, 0, nullptr, 0},
                                   {"Create Stream", 40002, 0, nullptr, 0}};
// ContextMenu picks a pop-up by position, 0 for a stream and 1 for a program, so the order
// matters. The last number of each entry is the length of its table.
const UiMenuItem kMenuBar[] = {{"Stream", 0, 0, kStreamMenu, 1}, {"Program", 0, 0, kProgramMenu, 4}};
const UiMenuResource kMenus[] = {{IDM_SETTINGS, kMenuBar, 2}};
const UiBitmapResource kBitmaps[] = {{IDB_LOGO, 197, 96, 32}};

// Static storage keeps the pointers given to ui_register_resources valid after Register returns.
VS_FIXEDFILEINFO g_version{};
UiModuleResources g_resources{};

void Register(bool withVersion) {
  g_version.dwSignature = 0xFEEF04BD;
  g_version.dwStrucVersion = 0x10000;
  // Each DWORD packs two version parts, the first in the high word: 7 and 3 give 0x00070003.
  // OnActivate spells the same version out as fixed text, so the two have to be changed together.
  g_version.dwFileVersionMS = (7u << 16) | 3u;
  g_version.dwFileVersionLS = (0u << 16) | 19211u;
  g_resources = UiModuleResources{kDialogs, 2, kStrings, 2, kMenus, 1, kBitmaps, 1, withVersion ? &g_version : nullptr};
  ui_register_resources(ui_module_instance(&kAnchor), &g_resources);
}

// Returns a reference that the caller must release, or null when there is no object or it lacks
// the interface.
IModuleConfig* TakeConfig(IUnknown* object) {
  IModuleConfig* c = nullptr;
  if (!object || FAILED(object->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&c)))) return nullptr;
  return c;
}

// Reads a parameter as a 32-bit number. A failed read and a failed conversion both give the
// fallback, so a caller that must tell them from a real value has to pick a fallback outside the
// expected values.
long GetLong(IModuleConfig* object, const GUID& id, long fallback) {
  VARIANT v{};
  if (FAILED(object->GetValue(&id, &v))) return fallback;
  VARIANT c{};
  long r = fallback;
  if (SUCCEEDED(VariantChangeType(&c, &v, 0, VT_I4))) r = c.lVal;
  VariantClear(&v);
  VariantClear(&c);
  return r;
}

}  // namespace

void RegisterPageResources() { Register(true); }
void RegisterPageResourcesWithoutVersion() { Register(false); }

// Accepts decimal or hexadecimal text with a binary multiplier: "2k" gives 2048, "0x10" and "10h"
// both give 16. The marks are searched for anywhere in the first 100 characters, and M wins over
// K. Without a leading number the result is false and value is left as it was.
bool ParseEditedValue(const std::string& in, long long& value) {
  std::string t = in.substr(0, 100);
  // toupper is defined for unsigned char values, so a negative char has to be converted first.
  for (char& c : t) c = char(std::toupper(static_cast<unsigned char>(c)));
  long long mult = 1;
  if (t.find('M') != std::string::npos) mult = 1048576;
  else if (t.find('K') != std::string::npos) mult = 1024;
  const bool hex = t.find("0X") != std::string::npos || t.find('H') != std::string::npos;
  char* end = nullptr;
  const char* s = t.c_str();
  while (*s == ' ') ++s;
  // Parsing stops at the first character that is no digit of the base, which is how a trailing K,
  // M or H is left out of the number.
  const long long v = std::strtoll(s, &end, hex ? 16 : 10);
  if (end == s) return false;
  value = v * mult;
  return true;
}

// Groups digits by three with spaces and puts one space in front: 1234567 becomes " 1 234 567" and
// -1234 becomes " -1 234".
std::string GroupedDigits(long long v) {
  const bool negative = v < 0;
  // Negating in unsigned arithmetic also works for the smallest long long, whose positive
  // counterpart does not fit the signed type.
  unsigned long long u = negative ? 0ULL - (unsigned long long)v : (unsigned long long)v;
  std::string groups;
  char part[8];
  while (u >= 1000) {
    // Lower groups keep their leading zeros, so 1005 reads " 1 005"; the highest group is printed
    // without padding after the loop.
    std::snprintf(part, sizeof part, " %03llu", u % 1000);
    groups = part + groups;
    u /= 1000;
  }
  std::snprintf(part, sizeof part, " %llu", u);
  return std::string(negative ? " -" : "") + (negative ? std::string(part + 1) : std::string(part)) + groups;
}

// Formats milliseconds as sign, hours, minutes, seconds and thousandths: 3723004 gives "
// 01:02:03,004". Hours are not wrapped at 24 and may take more than two digits.
std::string TimeText(long long ms) {
  const char sign = ms < 0 ? '-' : ' ';
  unsigned long long u = ms < 0 ? 0ULL - (unsigned long long)ms : (unsigned long long)ms;
  char text[48];
  std::snprintf(text, sizeof text, "%c%02llu:%02llu:%02llu,%03llu", sign, u / 3600000, (u / 60000) % 60, (u / 1000) % 60,
                u % 1000);
  return text;
}

// ---- About ----

CUnknown* CVersionInfoPropPage::CreateInstance(IUnknown* outer, HRESULT* phr) {
  if (phr) *phr = S_OK;
  auto* page = new (std::nothrow) CVersionInfoPropPage(outer, phr);
  if (!page && phr) *phr = E_OUTOFMEMORY;
  return page;
}

CVersionInfoPropPage::CVersionInfoPropPage(IUnknown* outer, HRESULT*)
    : CBasePropertyPage("", outer, IDD_ABOUT, IDS_ABOUT) {}

CVersionInfoPropPage::~CVersionInfoPropPage() {
  if (config) config->Release();
}

HRESULT CVersionInfoPropPage::OnConnect(IUnknown* object) {
  // The interface from the first connection is held until the destructor. OnDisconnect frees the
  // logo alone, so a later connection reuses this interface and loads the logo again.
  if (!config) config = TakeConfig(object);
  if (!config) return E_NOINTERFACE;
  // As a DIB section of its own depth: a monochrome load would drop the alpha the blend uses.
  logo.Load(ui_module_instance(&kAnchor), IDB_LOGO);
  return S_OK;
}

HRESULT CVersionInfoPropPage::OnDisconnect() {
  logo.Free();
  return S_OK;
}

intptr_t CVersionInfoPropPage::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_PAINT) return CBasePropertyPage::OnReceiveMessage(hwnd, msg, wp, lp);
  // The default handling comes first because it validates the update region; the logo is then
  // drawn over the finished background.
  DefWindowProcA(hwnd, msg, wp, lp);
  logo.Paint(hwnd, 80, 5);
  return 0;
}

HRESULT CVersionInfoPropPage::OnActivate() {
  SetDlgItemTextA(m_Dlg, -1, "Korvane (Zandu) MPEG Multiplexer-Plus");
  // The version record "#1" (resource 1 of its type).
  const HINSTANCE module = ui_module_instance(&kAnchor);
  // The record only decides whether the version line is filled in; the text itself is not read
  // from it. After RegisterPageResourcesWithoutVersion there is no record to find in the
  // registered set.
  if (HRSRC res = FindResourceA(module, MAKEINTRESOURCEA(1), RT_VERSION))
    if (HGLOBAL_RES data = LoadResource(module, res))
      if (LockResource(data)) SetDlgItemTextA(m_Dlg, IDC_VERSION, "Version: 7.3.0.19211 (build 2007/09/06)");
  SetDlgItemTextA(m_Dlg, IDC_NOTICE, "Copyright (c) 2003-2007 Korvane\nAll rights reserved.");
  SetDlgItemTextA(m_Dlg, IDC_WWW, "");
  return S_OK;
}

// ---- Settings ----

CUnknown* CR35PropertyPage::CreateInstance(IUnknown* outer, HRESULT* phr) {
  if (phr) *phr = S_OK;
  auto* page = new (std::nothrow) CR35PropertyPage(outer, phr);
  if (!page && phr) *phr = E_OUTOFMEMORY;
  return page;
}

CR35PropertyPage::CR35PropertyPage(IUnknown* outer, HRESULT*) : CBasePropertyPage("", outer, IDD_SETTINGS, IDS_MAIN) {}

// The change notifications of one object (a node's, or the filter's for the page itself). The
// owner detaches it before it lets go, waiting for a notification being delivered.
class CR35PropertyPage::Sink final : public ModuleConfig::IModuleCallback {
 public:
  // A null node marks the page's own sink on the filter. The count starts at one, and that
  // reference belongs to whoever created the sink.
  Sink(CR35PropertyPage* page, ViewNode* node) : page(page), node(node) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == ModuleConfig::IID_IModuleCallback) {
      *ppv = static_cast<ModuleConfig::IModuleCallback*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ULONG(++refs); }
  ULONG Release() override {
    // The new count is kept in a local because the object may be gone before the return.
    const int n = --refs;
    if (n == 0) delete this;
    return ULONG(n);
  }
  HRESULT OnConfigChanged(LONG count, const GUID* ids) override {
    // The lock is held for the whole delivery, so Detach on another thread waits until the page
    // has finished with the notification. After Detach, late notifications find no page and do
    // nothing.
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (page) page->OnChanged(node, count, ids);
    return S_OK;
  }
  void Detach() {
    std::lock_guard<std::recursive_mutex> hold(lock);
    page = nullptr;
    node = nullptr;
  }

 private:
  std::recursive_mutex lock;  // a node's discard may notify it again on the same thread
  CR35PropertyPage* page;
  ViewNode* node;
  std::atomic<int> refs{1};
};

// With the controls up, an output change only sets the atomic flag, so a notification from another
// thread never touches the windows. The page's own sink then does nothing for it, since the root
// node watches the same object.
void CR35PropertyPage::OnChanged(ViewNode* node, LONG count, const GUID* ids) {
  for (LONG i = 0; ids && i < count; ++i) {
    if (ids[i] == fp::Output) {
      if (node) rebuildAsked.store(true);
      else if (!controlsUp.load()) BuildTree();  // the texts alone: no controls, no nodes
    } else if (ids[i] == fp::FilterState && node && node->object && GetLong(node->object, fp::FilterState, 1) == 0) {
      node->object->DiscardPending();
    }
  }
}

// Sets up notifications for one node. If registration fails, the sink is dropped and left null, so
// the node still works and its destructor has nothing to unregister.
void CR35PropertyPage::Watch(ViewNode* node) {
  node->sink = new (std::nothrow) Sink(this, node);
  if (node->sink && FAILED(node->object->AddNotifySink(node->sink))) {
    node->sink->Release();
    node->sink = nullptr;
  }
}

void CR35PropertyPage::RebuildIfAsked() {
  // The exchange stands last on purpose: a request that arrives while a rebuild or message is in
  // progress stays set and is served later.
  if (building || messageDepth > 0 || !treeWnd || !rebuildAsked.exchange(false)) return;
  BuildTree();
}

// The controls and nodes go before the connection, because closing an editor or a drag still uses
// them.
CR35PropertyPage::~CR35PropertyPage() {
  OnDeactivate();
  OnDisconnect();
}

HRESULT CR35PropertyPage::OnConnect(IUnknown* object) {
  IModuleConfig* c = TakeConfig(object);
  if (!c) return E_NOINTERFACE;
  // The new interface is taken before the old connection is dropped, so an unsuitable object
  // leaves the page connected as it was.
  OnDisconnect();
  config = c;
  sink = new (std::nothrow) Sink(this, nullptr);
  if (sink) config->AddNotifySink(sink);
  BuildTree();
  return S_OK;
}

HRESULT CR35PropertyPage::OnDisconnect() {
  // Unregister first, then detach, which waits for a running delivery, and only then release. The
  // pointers are cleared, so a second call does nothing.
  if (config && sink) config->RemoveNotifySink(sink);
  if (sink) sink->Detach();
  if (sink) sink->Release();
  sink = nullptr;
  if (config) config->Release();
  config = nullptr;
  return S_OK;
}

// Produces one line per object, indented by depth: the output text, then lines such as "  Program
// 0x10 (#1)" and "    PES (224) " followed by the stream type. If the tree control exists, it is
// refilled from these lines.
std::vector<std::string> CR35PropertyPage::BuildTree() {
  tree.clear();
  if (!config) return tree;
  ++rebuilds;
  // Cleared before the objects are read, so a change notified during the walk asks for another
  // rebuild.
  rebuildAsked.store(false);
  tree.push_back(RootText());
  VARIANT program{};
  // The programs parameter works as an enumerator: each read yields the next program, and a result
  // other than S_OK ends the walk. The streams of a program are read the same way.
  while (config->GetValue(&fp::Programs, &program) == S_OK && program.vt == VT_UNKNOWN) {
    IModuleConfig* p = TakeConfig(program.punkVal);
    if (!p) break;
    char label[96];
    VARIANT number{};
    if (SUCCEEDED(p->GetValue(&kProgramNumber, &number))) {
      std::snprintf(label, sizeof label, "  Program 0x%lx (#%ld)", GetLong(p, kProgramId, 0), GetLong(p, kProgramNumber, 0));
    } else {
      std::snprintf(label, sizeof label, "  Program");
    }
    VariantClear(&number);
    tree.push_back(label);
    VARIANT stream{};
    while (p->GetValue(&kEnumStreams, &stream) == S_OK && stream.vt == VT_UNKNOWN) {
      IModuleConfig* st = TakeConfig(stream.punkVal);
      if (!st) break;
      const long connected = GetLong(st, sp::IsConnected, 0);
      std::string type;
      IParamConfig* tp = nullptr;
      if (SUCCEEDED(st->GetParam(&sp::StreamType, &tp)) && tp) {
        VARIANT v{};
        BSTR text = nullptr;
        if (SUCCEEDED(tp->GetValue(&v, TRUE)) && SUCCEEDED(tp->ValueToText(&v, &text)) && text)
          for (const WCHAR* ch = text; *ch; ++ch) type.push_back(char(*ch));
        SysFreeString(text);
        VariantClear(&v);
        tp->Release();
      }
      // A stream that is not connected shows 0 in place of its identifier.
      std::snprintf(label, sizeof label, "    PES (%ld) %s", connected ? GetLong(st, sp::StreamId, 0) : 0L, type.c_str());
      tree.push_back(label);
      st->Release();
    }
    VariantClear(&stream);
    p->Release();
  }
  VariantClear(&program);
  if (treeWnd) {
    // Filling the controls sends messages back through OnReceiveMessage; the flag keeps those from
    // starting a second rebuild inside this one.
    building = true;
    FillControls();
    building = false;
  }
  return tree;
}

// Only the selected node's pending values are applied, or the filter's when nothing is selected.
HRESULT CR35PropertyPage::OnApplyChanges() {
  // An open editor is closed first so that its value is part of what gets applied. That may
  // request a rebuild, which has to happen before current is used, as it replaces the nodes.
  EndEdit();
  RebuildIfAsked();
  if (!current || !current->object) return config ? config->ApplyPending(0) : S_OK;
  const HRESULT hr = current->object->ApplyPending(0);
  bool changed = false;
  // The exchange stands on the left of the || so that it runs for each node and clears its flag
  // even after one was found set.
  for (auto& node : nodes) changed = std::exchange(node->changed, false) || changed;
  if (changed) BuildTree();
  else FillList(current);
  RebuildIfAsked();
  return hr;
}

// Text of the filter's current output value, used as the root label. It is empty without a
// connection or when any step fails.
std::string CR35PropertyPage::RootText() const {
  if (!config) return {};
  IParamConfig* p = nullptr;
  if (FAILED(config->GetParam(&fp::Output, &p)) || !p) return {};
  VARIANT v{};
  BSTR text = nullptr;
  std::string out;
  if (SUCCEEDED(p->GetValue(&v, TRUE)) && SUCCEEDED(p->ValueToText(&v, &text)) && text) {
    for (const WCHAR* c = text; *c; ++c) out.push_back(char(*c));
  }
  SysFreeString(text);
  VariantClear(&v);
  p->Release();
  return out;
}

// Stream types 3 and 13 also show their sub-identifier: 189 with sub-identifier 0x80 gives "189
// (0xbd),0x80" under "Stream ID, sub_id". For other types 224 gives just "224 (0xe0)".
void CR35PropertyPage::IdentifierRow(IModuleConfig* stream, const GUID& id, std::string& label, std::string& value) {
  const long v = GetLong(stream, id, 0);
  const long type = GetLong(stream, sp::StreamType, 0);
  const bool sub = type == 3 || type == 13;
  label = id == sp::StreamId ? "Stream ID" : "Stream PES ID";
  char text[64];
  if (sub) {
    std::snprintf(text, sizeof text, "%ld (0x%lx),0x%02lx", v, v, GetLong(stream, sp::SubId, 0));
    label += ", sub_id";
  } else {
    std::snprintf(text, sizeof text, "%ld (0x%lx)", v, v);
  }
  value = text;
}

// Text without a number is refused before the object is touched, and a refused SetValue returns
// before ApplyPending. EndEdit counts only S_OK as applied.
HRESULT CR35PropertyPage::ApplyEdit(IModuleConfig* object, const GUID& id, const std::string& text) {
  long long v = 0;
  if (!object || !ParseEditedValue(text, v)) return E_INVALIDARG;
  VARIANT var{};
  var.vt = VT_I4;
  var.lVal = LONG(v);
  const HRESULT hr = object->SetValue(&id, &var);
  if (FAILED(hr)) return hr;
  return object->ApplyPending(0);
}

// S_FALSE means there was nothing to move: no stream, no target, or the program that already holds
// the stream.
HRESULT CR35PropertyPage::DropStream(IModuleConfig* stream, IModuleConfig* own, IModuleConfig* target) {
  if (!stream || !target || target == own) return S_FALSE;
  VARIANT v{};
  v.vt = VT_UNKNOWN;
  // The pointer is borrowed without AddRef, so the VARIANT must not be cleared here; that would
  // release a reference this method does not own.
  v.punkVal = target;
  return stream->SetValue(&sp::MoveToProgram, &v);
}

// ---- Settings: the controls ----

namespace {

constexpr int kTreeId = 1, kListId = 2;
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kDeleteStream = 1023, kCreateProgram = 1012, kDeleteProgram = 40001, kCreateStreamCmd = 40002;

// Keeps the low byte of each character. Null gives an empty string, so callers can pass an unset
// BSTR.
std::string Narrow(const WCHAR* text) {
  std::string out;
  for (const WCHAR* c = text; c && *c; ++c) out.push_back(char(*c));
  return out;
}

bool NameIs(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (name == n) return true;
  return false;
}

// The VARIANT borrows the object's reference and is deliberately not cleared.
HRESULT SendObject(IModuleConfig* to, const GUID& id, IUnknown* object) {
  VARIANT v{};
  v.vt = VT_UNKNOWN;
  v.punkVal = object;
  return to->SetValue(&id, &v);
}

}  // namespace

CR35PropertyPage::ViewNode::~ViewNode() {
  // The sink is unregistered and detached while the object is still held, so no delivery can reach
  // a node that is being destroyed.
  if (sink) {
    object->RemoveNotifySink(sink);
    sink->Detach();
    sink->Release();
  }
  if (object) object->Release();
  if (program) program->Release();
}

// Builds one list row. False means there is no row to show: the parameter is missing, hidden,
// unnamed or cannot be read.
bool CR35PropertyPage::RowText(IModuleConfig* object, const GUID& id, std::string& label, std::string& value) {
  IParamConfig* p = nullptr;
  if (!object || FAILED(object->GetParam(&id, &p)) || !p) return false;
  VARIANT v{};
  BSTR text = nullptr, name = nullptr;
  LONG readOnly = 0, shown = 0;
  const HRESULT hr = p->GetAllInfo(&v, &text, &name, &readOnly, &shown);
  p->Release();
  label = Narrow(name);
  const std::string valid = Narrow(text);
  SysFreeString(text);
  SysFreeString(name);
  if (FAILED(hr) || !shown || label.empty()) {
    VariantClear(&v);
    return false;
  }
  char buffer[1024];
  long long n = 0;
  VARIANT w{};
  // Each 64-bit value is divided by 10000, whatever its label. For "Muxer time", 15000000 becomes
  // 1500, which TimeText shows as " 00:00:01,500". A value that cannot be converted leaves n at 0.
  if (v.vt == VT_I8 || v.vt == VT_UI8) n = v.llVal / 10000;
  else if (SUCCEEDED(VariantChangeType(&w, &v, 0, VT_I4))) n = w.lVal;
  // The object's own text for the value wins, then the variant's type, then the label or
  // identifier. The formats below are chosen by matching label text exactly, so a parameter whose
  // label changes falls through to plain decimal.
  if (!valid.empty()) {
    value = valid;
  } else if (v.vt == VT_BSTR) {
    value = Narrow(v.bstrVal);
  } else if (v.vt == VT_BOOL) {
    value = v.boolVal ? "True" : "False";
  } else if (label == "Overhead %") {
    std::snprintf(buffer, sizeof buffer, "%lld%%", n);
    value = buffer;
  } else if (NameIs(label, {"Muxer time", "Current Pin PTS", "Initial time shift(ms)"})) {
    value = TimeText(n);
  } else if (NameIs(label, {"Required Bitrate, bit/s", "Real Output Bitrate", "Announced Bitrate", "Real Bitrate",
                            "Correct Bitrate", "Correct EB size", "Input Buffer Size(Byte)", "PES packet size in Bytes"})) {
    value = GroupedDigits(n);
  } else if (id == sp::StreamId || id == sp::PESId) {
    IdentifierRow(object, id, label, value);
  } else if (NameIs(label, {"Transport Stream ID", "Program #", "Program ID"})) {
    std::snprintf(buffer, sizeof buffer, "%lld (0x%llx)", n, n);
    value = buffer;
  } else {
    std::snprintf(buffer, sizeof buffer, "%lld", n);
    value = buffer;
  }
  VariantClear(&w);
  VariantClear(&v);
  return true;
}

HRESULT CR35PropertyPage::OnActivate() {
  if (!m_Dlg) return E_UNEXPECTED;
  RECT client{};
  GetClientRect(m_Dlg, &client);
  // The tree takes the left two fifths. With a client width of 500 the split is at 200, the tree
  // is 198 wide, the list 298 and each column 149.
  const int left = 2, top = 2, bottom = client.bottom - 4, split = client.right * 2 / 5;
  treeWnd = CreateWindowExA(0, "SysTreeView32", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS |
                            TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS, left, top, split - left, bottom - top,
                            m_Dlg, reinterpret_cast<HMENU>(static_cast<intptr_t>(kTreeId)), nullptr, nullptr);
  listWnd = CreateWindowExA(0, "SysListView32", "", WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS,
                            split, top, client.right - 2 - split, bottom - top, m_Dlg,
                            reinterpret_cast<HMENU>(static_cast<intptr_t>(kListId)), nullptr, nullptr);
  if (!treeWnd || !listWnd) return E_OUTOFMEMORY;
  SendMessageA(listWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  const int width = (client.right - 2 - split) / 2;
  const char* headings[] = {"Parameter", "Value"};
  for (int k = 0; k < 2; ++k) {
    LVCOLUMNA c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    c.cx = width;
    c.pszText = const_cast<char*>(headings[k]);
    c.iSubItem = k;
    SendMessageA(listWnd, LVM_INSERTCOLUMNA, WPARAM(k), reinterpret_cast<LPARAM>(&c));
  }
  menu = LoadMenuA(ui_module_instance(&kAnchor), MAKEINTRESOURCEA(IDM_SETTINGS));
  // Set before the first BuildTree, so that from here on an output change asks for a rebuild
  // instead of running one inside the notification.
  controlsUp.store(true);
  BuildTree();
  SetTimer(m_Dlg, kRefreshTimer, 100, nullptr);
  return S_OK;
}

HRESULT CR35PropertyPage::OnDeactivate() {
  if (m_Dlg) KillTimer(m_Dlg, kRefreshTimer);
  if (dragSource) {
    // Without a target, Drop moves nothing but still gives back the mouse capture, the drag image
    // and the cursor.
    dropTarget = nullptr;
    Drop();
  }
  // This applies the open editor's value; the discard after it removes only what is still pending
  // on the selected object.
  EndEdit();
  if (current && current->object) current->object->DiscardPending();
  ClearNodes();
  if (treeWnd) DestroyWindow(treeWnd);
  if (listWnd) DestroyWindow(listWnd);
  treeWnd = listWnd = nullptr;
  controlsUp.store(false);
  // Closing the editor may have asked for a rebuild, and there are no controls left to rebuild.
  rebuildAsked.store(false);
  if (menu) DestroyMenu(menu);
  menu = nullptr;
  return S_OK;
}

void CR35PropertyPage::ClearNodes() {
  current = nullptr;
  rows.clear();
  if (listWnd) SendMessageA(listWnd, LVM_DELETEALLITEMS, 0, 0);
  // The tree items go before the nodes because each item carries an index into nodes, and
  // notifications sent during the deletion still look it up.
  if (treeWnd) SendMessageA(treeWnd, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  nodes.clear();
}

void CR35PropertyPage::FillControls() {
  ClearNodes();
  if (!config || !treeWnd) return;
  auto insert = [&](HTREEITEM parent, const std::string& text, std::unique_ptr<ViewNode> node) {
    TVINSERTSTRUCTA ins{};
    ins.hParent = parent;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM;
    ins.item.pszText = const_cast<char*>(text.c_str());
    // The index this node is about to get in nodes. Handlers turn it back into a node, so nodes
    // may only grow until the next ClearNodes.
    ins.item.lParam = LPARAM(nodes.size());
    // The sink keeps the raw node pointer, which stays the same when the unique_ptr moves into the
    // vector.
    Watch(node.get());
    nodes.push_back(std::move(node));
    auto item = reinterpret_cast<HTREEITEM>(SendMessageA(treeWnd, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
    // An item can be expanded only once it has a child, so the parent is expanded after the
    // insertion.
    if (parent != TVI_ROOT) SendMessageA(treeWnd, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
    return item;
  };
  // The labels are those of BuildTree, without their indentation.
  auto label = [](const std::string& s) { return s.substr(s.find_first_not_of(' ') == std::string::npos ? 0 : s.find_first_not_of(' ')); };
  // Steps through the lines of BuildTree in parallel with the objects, so both walks must visit
  // them in the same order. If this walk finds more objects than there are lines, plain labels are
  // used.
  size_t line = 0;
  auto root = std::make_unique<ViewNode>();
  // The node's destructor releases its object, so the root needs a reference of its own beside
  // config.
  config->AddRef();
  root->object = config;
  HTREEITEM rootItem = insert(TVI_ROOT, tree.empty() ? std::string() : tree[line++], std::move(root));
  VARIANT program{};
  while (config->GetValue(&fp::Programs, &program) == S_OK && program.vt == VT_UNKNOWN) {
    IModuleConfig* p = TakeConfig(program.punkVal);
    if (!p) break;
    auto node = std::make_unique<ViewNode>();
    node->kind = 'p';
    // The node takes over the reference from TakeConfig, so unlike in BuildTree nothing is
    // released in this loop.
    node->object = p;
    HTREEITEM programItem = insert(rootItem, line < tree.size() ? label(tree[line++]) : "Program", std::move(node));
    VARIANT stream{};
    while (p->GetValue(&kEnumStreams, &stream) == S_OK && stream.vt == VT_UNKNOWN) {
      IModuleConfig* st = TakeConfig(stream.punkVal);
      if (!st) break;
      auto sn = std::make_unique<ViewNode>();
      sn->kind = 's';
      sn->object = st;
      p->AddRef();
      sn->program = p;
      insert(programItem, line < tree.size() ? label(tree[line++]) : "PES", std::move(sn));
    }
    VariantClear(&stream);
  }
  VariantClear(&program);
  SendMessageA(treeWnd, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(rootItem));
  // Selecting the root sends the selection notification, and through it FillList shows the
  // filter's parameters.
  SendMessageA(treeWnd, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(rootItem));
}

// Makes the node current and lists its parameters. A null node leaves an empty list and nothing to
// edit.
void CR35PropertyPage::FillList(ViewNode* node) {
  current = node;
  rows.clear();
  SendMessageA(listWnd, LVM_DELETEALLITEMS, 0, 0);
  if (!node || !node->object) return;
  LONG count = 0;
  if (FAILED(node->object->ListParams(&count, nullptr)) || count <= 0) return;
  std::vector<GUID> ids(static_cast<size_t>(count));
  if (FAILED(node->object->ListParams(&count, ids.data()))) return;
  // The second call may report fewer identifiers than the first, so the vector is cut to what was
  // actually written.
  ids.resize(size_t(std::max<LONG>(count, 0)));
  for (const GUID& id : ids) UpdateRow(node, id);
}

// The position of an identifier in rows is also its row number in the list. Rows are only
// appended, never sorted or removed singly, which keeps the two in step.
void CR35PropertyPage::UpdateRow(ViewNode* node, const GUID& id) {
  std::string label, value;
  if (!RowText(node->object, id, label, value)) return;
  size_t row = 0;
  while (row < rows.size() && rows[row] != id) ++row;
  LVITEMA item{};
  if (row == rows.size()) {
    rows.push_back(id);
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = int(row);
    item.pszText = const_cast<char*>(label.c_str());
    item.lParam = LPARAM(row);
    SendMessageA(listWnd, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  }
  item = LVITEMA{};
  item.iSubItem = 1;
  item.pszText = const_cast<char*>(value.c_str());
  SendMessageA(listWnd, LVM_SETITEMTEXTA, WPARAM(row), reinterpret_cast<LPARAM>(&item));
  // With nothing selected, the first row gets selection and focus, so that BeginEdit has a focused
  // row to start from.
  if (SendMessageA(listWnd, LVM_GETSELECTEDCOUNT, 0, 0) == 0) {
    LVITEMA state{};
    state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(listWnd, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
  }
}

void CR35PropertyPage::RefreshRows() {
  if (!current || !current->object) return;
  // Walks a copy, because UpdateRow may append to rows when a parameter has become visible.
  for (const GUID& id : std::vector<GUID>(rows)) {
    IParamConfig* p = nullptr;
    if (FAILED(current->object->GetParam(&id, &p)) || !p) continue;
    BOOL readOnly = FALSE, shown = FALSE;
    p->GetReadOnly(&readOnly);
    p->GetShown(&shown);
    p->Release();
    // The timer touches only visible read-only rows; editable ones change when FillList runs.
    if (readOnly && shown) UpdateRow(current, id);
  }
}

void CR35PropertyPage::ContextMenu() {
  // The item under the cursor is selected (its rows listed) and its pop-up shown there.
  POINT at{};
  if (!menu || !GetCursorPos(&at)) return;
  TVHITTESTINFO hit{};
  hit.pt = at;
  if (!ScreenToClient(treeWnd, &hit.pt)) return;
  auto under = reinterpret_cast<HTREEITEM>(SendMessageA(treeWnd, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  if (!under) return;
  SendMessageA(treeWnd, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(under));
  TVITEMA item{};
  item.mask = TVIF_PARAM;
  item.hItem = under;
  if (!SendMessageA(treeWnd, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)) || size_t(item.lParam) >= nodes.size()) return;
  // This pointer outlives the menu's own message loop because messageDepth is above zero here,
  // which holds back requested rebuilds.
  ViewNode* node = nodes[size_t(item.lParam)].get();
  if (node->kind != 'p' && node->kind != 's') return;
  // The chosen command comes back as the result; closing the menu without a choice gives 0 and
  // ends in the default case.
  const UINT command = UINT(TrackPopupMenu(GetSubMenu(menu, node->kind == 's' ? 0 : 1), TPM_RETURNCMD | TPM_RIGHTBUTTON,
                                           int(at.x), int(at.y), 0, m_Dlg, nullptr));
  VARIANT v{};
  switch (command) {
    case kCreateProgram:
      config->SetValue(&fp::AddProgram, &v);
      VariantClear(&v);
      break;
    case kDeleteProgram:
      SendObject(config, fp::RemoveProgram, node->object);
      break;
    case kCreateStreamCmd:
      node->object->SetValue(&kCreateStream, &v);
      VariantClear(&v);
      break;
    case kDeleteStream:
      if (node->program) SendObject(node->program, kRemoveStream, node->object);
      break;
    default:
      return;
  }
  // The nodes are replaced here, so node must not be used afterwards.
  BuildTree();
}

namespace {
constexpr int kEditorId = 3;
constexpr UINT kEndEditMessage = WM_USER + 35;
// A hook procedure receives no user pointer, so it finds the page and dialog through these. The
// hook covers one thread, and so do the variables.
thread_local CR35PropertyPage* t_editingPage = nullptr;
thread_local HWND t_editingDialog = nullptr;
}  // namespace

LRESULT CR35PropertyPage::KeyHook(int code, WPARAM wp, LPARAM lp) {
  if (code >= 0 && t_editingPage && (wp == VK_RETURN || wp == VK_ESCAPE)) {
    // Posted rather than called, so the editor is not destroyed from inside its own key handling.
    // Returning 1 keeps the key from reaching the editor.
    PostMessageA(t_editingDialog, kEndEditMessage, 0, 0);
    return 1;
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

void CR35PropertyPage::BeginEdit() {
  if (editor) EndEdit();
  if (!current || !current->object || !listWnd) return;
  const int row = int(SendMessageA(listWnd, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED));
  if (row < 0 || size_t(row) >= rows.size()) return;
  IParamConfig* p = nullptr;
  if (FAILED(current->object->GetParam(&rows[size_t(row)], &p)) || !p) return;
  // Starts as read-only, so a failed query gives an editor that applies nothing.
  BOOL readOnly = TRUE;
  p->GetReadOnly(&readOnly);
  LONG count = 0;
  p->ListValidValues(&count, nullptr, nullptr);
  RECT cell{};
  // The message takes its input in the rectangle: top holds the subitem, here the value column,
  // and left the kind of bounds wanted.
  cell.top = 1;
  cell.left = LVIR_BOUNDS;
  SendMessageA(listWnd, LVM_GETSUBITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(&cell));
  RECT at{};
  GetWindowRect(listWnd, &at);
  const int x = at.left + cell.left, y = at.top + cell.top, w = cell.right - cell.left, h = cell.bottom - cell.top;
  VARIANT v{};
  p->GetValue(&v, FALSE);
  edited = rows[size_t(row)];
  const HMENU id = reinterpret_cast<HMENU>(static_cast<intptr_t>(kEditorId));
  editorIsPcr = false;
  if (!readOnly && current->kind == 'p' && edited == kPCRPID) {
    // The program's present streams (connected, or the filter's own PCR stream) by "Stream ID".
    editor = CreateWindowExA(0, "ComboBox", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, x, y, w, 280, m_Dlg, id, nullptr,
                             nullptr);
    editorIsList = editorIsPcr = true;
    const long pcr = GetLong(current->object, kPCRPID, 0);  // the program keeps it up itself
    VARIANT stream{};
    int index = 0;
    while (current->object->GetValue(&kEnumStreams, &stream) == S_OK && stream.vt == VT_UNKNOWN) {
      IModuleConfig* st = TakeConfig(stream.punkVal);
      if (!st) break;
      if (GetLong(st, sp::IsConnected, 0)) {
        const long pid = GetLong(st, sp::StreamId, 0);
        char text[24];
        std::snprintf(text, sizeof text, "%ld", pid);
        SendMessageA(editor, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        if (pid == pcr) SendMessageA(editor, CB_SETCURSEL, WPARAM(index), 0);
        ++index;
      }
      st->Release();
    }
    VariantClear(&stream);
  } else if (!readOnly && count > 0) {
    std::vector<VARIANT> values(static_cast<size_t>(count));
    std::vector<BSTR> names(static_cast<size_t>(count));
    if (SUCCEEDED(p->ListValidValues(&count, values.data(), names.data()))) {
      editor = CreateWindowExA(0, "ComboBox", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, x, y, w, 280, m_Dlg, id, nullptr,
                               nullptr);
      editorIsList = true;
      BSTR currentText = nullptr;
      p->ValueToText(&v, &currentText);
      const std::string now = Narrow(currentText);
      SysFreeString(currentText);
      // The names go in unsorted, so the position in the box equals the position in the list of
      // valid values, which EndEdit relies on.
      for (LONG k = 0; k < count; ++k) {
        const std::string name = Narrow(names[size_t(k)]);
        SendMessageA(editor, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        if (name == now) SendMessageA(editor, CB_SETCURSEL, WPARAM(k), 0);
      }
    }
    for (VARIANT& value : values) VariantClear(&value);
    for (BSTR name : names) SysFreeString(name);
  } else {
    VARIANT w8{};
    char text[64] = {};
    // A 64-bit value appears here undivided, unlike in its list row.
    if (v.vt == VT_I8 || v.vt == VT_UI8) std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v.llVal));
    else if (SUCCEEDED(VariantChangeType(&w8, &v, 0, VT_I4))) std::snprintf(text, sizeof text, "%ld", long(w8.lVal));
    VariantClear(&w8);
    // A read-only parameter still gets an edit window, but a hidden one, and editorWritable stops
    // EndEdit from applying it.
    editor = CreateWindowExA(0, "Edit", text, WS_CHILD | WS_BORDER | ES_AUTOHSCROLL | (readOnly ? 0 : WS_VISIBLE), x, y, w,
                             h, m_Dlg, id, nullptr, nullptr);
    editorIsList = false;
  }
  editorWritable = !readOnly;
  VariantClear(&v);
  p->Release();
  if (!editor) return;
  t_editingPage = this;
  t_editingDialog = m_Dlg;
  hook = SetWindowsHookExA(WH_KEYBOARD, &CR35PropertyPage::KeyHook, nullptr, GetCurrentThreadId());
  // Focus matters for ending the edit: a plain editor closes when it loses it.
  SetFocus(editor);
  if (editorIsList) SendMessageA(editor, CB_SHOWDROPDOWN, TRUE, 0);
}

// Reads the chosen or typed value, applies it to the current object and then removes the window.
// It does nothing without an open editor, so callers need not check.
void CR35PropertyPage::EndEdit() {
  if (!editor) return;
  // The messages that closing the editor sends (the focus moving) rebuild nothing under it.
  ++messageDepth;
  // Restores the depth on each way out, including the early return.
  struct Done {
    int& depth;
    ~Done() { --depth; }
  } done{messageDepth};
  HWND window = editor;
  editor = nullptr;  // a focus change while closing does not end it twice
  if (hook) UnhookWindowsHookEx(hook);
  hook = nullptr;
  t_editingPage = nullptr;
  bool applied = false;
  if (current && current->object) {
    if (editorIsPcr) {
      // This list holds only connected streams, so the entry's text is applied as the number, not
      // its position. No selection gives -1 and applies nothing.
      const int chosen = int(SendMessageA(window, CB_GETCURSEL, 0, 0));
      char text[24] = {};
      if (chosen >= 0 && SendMessageA(window, CB_GETLBTEXT, WPARAM(chosen), reinterpret_cast<LPARAM>(text)) > 0)
        applied = ApplyEdit(current->object, edited, text) == S_OK;
    } else if (editorIsList) {
      const int chosen = int(SendMessageA(window, CB_GETCURSEL, 0, 0));
      IParamConfig* p = nullptr;
      if (chosen >= 0 && SUCCEEDED(current->object->GetParam(&edited, &p)) && p) {
        LONG count = 0;
        p->ListValidValues(&count, nullptr, nullptr);
        std::vector<VARIANT> values(size_t(std::max<LONG>(count, 0)));
        std::vector<BSTR> names(values.size());
        // The valid values are read afresh, and the position is checked against the new count in
        // case the list has become shorter.
        if (chosen < count && SUCCEEDED(p->ListValidValues(&count, values.data(), names.data()))) {
          VARIANT value{};
          if (SUCCEEDED(p->TextToValue(names[size_t(chosen)], &value)))
            applied = SUCCEEDED(current->object->SetValue(&edited, &value)) &&
                      SUCCEEDED(current->object->ApplyPending(0));
          VariantClear(&value);
        }
        for (VARIANT& value : values) VariantClear(&value);
        for (BSTR name : names) SysFreeString(name);
        p->Release();
      }
    } else if (editorWritable) {
      char text[128] = {};
      // The limit counts the terminator, so 100 characters are read, as many as ParseEditedValue
      // looks at.
      GetWindowTextA(window, text, 101);
      applied = ApplyEdit(current->object, edited, text) == S_OK;
    }
  }
  DestroyWindow(window);
  if (!applied || !current) return;
  // An applied "Output" rebuilds the tree (the root's text and the streams' rows change); an
  // applied "Program #", "Program ID" or "Stream Type" changes the node's label, which the
  // next Apply shows.
  if (current->kind == 'm' && edited == fp::Output) rebuildAsked.store(true);
  if ((current->kind == 'p' && (edited == kProgramNumber || edited == kProgramId)) ||
      (current->kind == 's' && edited == sp::StreamType)) {
    // Remembered until OnApplyChanges, which rebuilds the tree for it; the dirty mark tells the
    // property frame that there is something to apply.
    current->changed = true;
    SetDirty(true);
  }
  FillList(current);
}

void CR35PropertyPage::BeginDrag(LPARAM nodeIndex) {
  // Only streams can be dragged, and a stale index is ignored.
  if (size_t(nodeIndex) >= nodes.size() || nodes[size_t(nodeIndex)]->kind != 's') return;
  dragSource = nodes[size_t(nodeIndex)].get();
  dropTarget = nullptr;
  HIMAGELIST image = ImageList_Create(16, 16, 0, 1, 0);
  dragImage = image;
  ImageList_BeginDrag(image, 0, 0, 0);
  ImageList_DragEnter(m_Dlg, 0, 0);
  ShowCursor(FALSE);
  // Capture sends the mouse messages to the dialog even outside the tree, so the button release
  // always reaches HandleMessage.
  SetCapture(m_Dlg);
}

void CR35PropertyPage::DragTo(LPARAM at) {
  RECT where{};
  GetWindowRect(treeWnd, &where);
  TVHITTESTINFO hit{};
  // The halves go through short because captured coordinates can be negative: 0xFFFB has to become
  // -5, not 65531.
  hit.pt = {LONG(short(LOWORD(at))) - where.left, LONG(short(HIWORD(at))) - where.top};
  ImageList_DragMove(hit.pt.x, hit.pt.y);
  SendMessageA(treeWnd, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
  if (!hit.hItem) return;
  TVITEMA item{};
  item.mask = TVIF_PARAM;
  item.hItem = hit.hItem;
  // Only a program item sets the target. Over other items or empty space the last program passed
  // stays the target.
  if (SendMessageA(treeWnd, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)) && size_t(item.lParam) < nodes.size() &&
      nodes[size_t(item.lParam)]->kind == 'p')
    dropTarget = nodes[size_t(item.lParam)].get();
}

void CR35PropertyPage::Drop() {
  ViewNode* source = dragSource;
  ViewNode* target = dropTarget;
  // Cleared before anything else, so messages sent while the drag is taken down no longer count as
  // part of it.
  dragSource = dropTarget = nullptr;
  ImageList_DragLeave(m_Dlg);
  ImageList_EndDrag();
  ImageList_Destroy(static_cast<HIMAGELIST>(dragImage));
  dragImage = nullptr;
  ReleaseCapture();
  // ShowCursor keeps a counter, so this must match the one hiding call in BeginDrag.
  ShowCursor(TRUE);
  if (source && target && target->object != source->program) {
    DropStream(source->object, source->program, target->object);
    BuildTree();
  }
}

// Handlers can nest when controls send messages back. Only when the depth returns to zero may a
// requested rebuild replace the nodes.
intptr_t CR35PropertyPage::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  ++messageDepth;
  const intptr_t result = HandleMessage(hwnd, msg, wp, lp);
  --messageDepth;
  RebuildIfAsked();
  return result;
}

intptr_t CR35PropertyPage::HandleMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Drag messages are taken before all others, so nothing else reacts to the mouse while a stream
  // is being moved.
  if (dragSource && msg == WM_MOUSEMOVE) {
    DragTo(lp);
    return 1;
  }
  if (dragSource && msg == WM_LBUTTONUP) {
    DragTo(lp);
    Drop();
    return 1;
  }
  if (msg == kEndEditMessage) {
    EndEdit();
    return 1;
  }
  if (msg == WM_COMMAND && editor && LOWORD(wp) == kEditorId) {
    const WORD code = HIWORD(wp);
    // A list editor ends when its selection is accepted or cancelled, a plain one when it loses
    // focus. Other codes from the editor are swallowed.
    if ((editorIsList && (code == CBN_SELENDOK || code == CBN_SELENDCANCEL)) || (!editorIsList && code == EN_KILLFOCUS))
      EndEdit();
    return 1;
  }
  if (msg == WM_TIMER && wp == kRefreshTimer) {
    RefreshRows();
    return 1;
  }
  if (msg == WM_NOTIFY && lp) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
    if (hdr->hwndFrom == treeWnd && hdr->code == TVN_SELCHANGEDA) {
      const auto* nm = reinterpret_cast<const NMTREEVIEWA*>(lp);
      const size_t index = size_t(nm->itemNew.lParam);
      // An empty selection or an index past the nodes gives null, which clears the list.
      FillList(nm->itemNew.hItem && index < nodes.size() ? nodes[index].get() : nullptr);
      return 1;
    }
    if (hdr->hwndFrom == treeWnd && hdr->code == NM_RCLICK) {
      ContextMenu();
      return 1;
    }
    if (hdr->hwndFrom == treeWnd && hdr->code == TVN_BEGINDRAGA) {
      BeginDrag(reinterpret_cast<const NMTREEVIEWA*>(lp)->itemNew.lParam);
      return 1;
    }
    if (hdr->hwndFrom == listWnd && hdr->code == NM_DBLCLK) {
      BeginEdit();
      return 1;
    }
  }
  return CBasePropertyPage::OnReceiveMessage(hwnd, msg, wp, lp);
}

}  // namespace m2mux
