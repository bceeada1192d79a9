// A settings page built like the filters' parameter pages, over a small parameter model: a
// two-column list whose value cells open an editor, a refresh timer on the test clock, the
// dirty state told to the site, Apply, and a refresh thread stopped cooperatively.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "com/api.h"
#include "ui/controls.h"
#include "ui/proppage.h"
#include "ui/resources.h"

namespace {

// --- The parameter model: a filter with three enumerated values and a free text -------
struct Values {
  int stream_type = 0;  // read-only: the filter finds it
  int init_mode = 0;
  int subpicture = 0;
  std::string label;
  // Compares member by member, so a new field joins the dirty check by itself. TestFilter::Write
  // copies field by field and has to be extended by hand.
  bool operator==(const Values&) const = default;
};

inline constexpr IID IID_ITestParams = {0x5a1d0001, 0x1111, 0x4222, {0x83, 0x33, 0, 0, 0, 0, 0, 1}};
inline constexpr CLSID CLSID_TestParamPage = {0x5a1d0002, 0x1111, 0x4222, {0x83, 0x33, 0, 0, 0, 0, 0, 2}};

struct ITestParams : IUnknown {
  virtual HRESULT Read(Values* v) = 0;
  virtual HRESULT Write(const Values& v) = 0;
};

// The object the page edits. The same values are reached through the interface by the page and
// directly by the tests, so both sides take the mutex while a page may be polling.
class TestFilter : public CUnknown, public ITestParams, public ISpecifyPropertyPages {
 public:
  TestFilter() : CUnknown("TestFilter", nullptr) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // The casts pick the right base subobject, since several bases derive from IUnknown.
    // GetInterface adds the reference that the caller must release.
    if (riid == IID_ITestParams) return GetInterface(static_cast<ITestParams*>(this), ppv);
    if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT Read(Values* v) override {
    std::lock_guard lock(mutex);
    *v = values;
    return S_OK;
  }
  HRESULT Write(const Values& v) override {
    std::lock_guard lock(mutex);
    // Copies the editable fields one by one and leaves out stream_type: the page's copy may be
    // older than what the filter has found since, and an Apply must not put it back.
    values.init_mode = v.init_mode;
    values.subpicture = v.subpicture;
    values.label = v.label;
    ++writes;
    return S_OK;
  }
  HRESULT GetPages(CAUUID* pages) override {
    pages->cElems = 1;
    // The caller frees the array with CoTaskMemFree, so it has to come from the COM allocator.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    pages->pElems[0] = CLSID_TestParamPage;
    return S_OK;
  }
  std::mutex mutex;
  Values values;
  int writes = 0;
};

// A row: its name, the names of its values (none: free text) and its field.
struct RowDef {
  const char* name;
  std::vector<const char*> names;
  bool read_only;
  // Null for the free-text row, whose value is a string and not an int. It goes together with an
  // empty names list: BeginEdit picks the control by names, while Commit and ValueText go by
  // field.
  int Values::*field;
};
// The position in this table is the row number in the list, and the position in names is the
// stored value: "MPEG-2" is 2. Reordering either changes what rows and values mean.
const RowDef kRows[] = {{"Stream type", {"UNKNOWN", "MPEG-1", "MPEG-2"}, true, &Values::stream_type},
                         {"Init mode", {"Normal", "Simple", "Full"}, false, &Values::init_mode},
                         {"Subpicture support", {"Off", "On"}, false, &Values::subpicture},
                         {"Label", {}, false, nullptr}};

constexpr int kListId = 2, kEditorId = 3;
// Sent by ListProc to the editor after a choice in the combo box, and answered in EditorProc by
// closing it.
constexpr UINT kCloseEditor = WM_USER + 1;
// Cleared by Escape, set by Enter and Tab: whether an editor losing the focus commits.
bool g_commit = true;
std::atomic<int> g_apply_calls{0};

// Keeps two records: baseline_ is what was last read or applied, edit_ is that plus the user's
// changes. An editor commits into edit_, the timer compares the two and tells the site, and Apply
// writes edit_ to the filter and makes it the new baseline. The list and its editor are subclassed
// with static procedures that find the page through GWLP_USERDATA. The window parts live from
// OnActivate to OnDeactivate, the filter reference from OnConnect to OnDisconnect, so pending
// changes outlast a deactivation.
class ParamPage : public CBasePropertyPage {
 public:
  // 107 is the dialog template in kDialogs and 1 the title in kStrings; both must be registered
  // before the page is shown.
  explicit ParamPage(IUnknown* outer) : CBasePropertyPage(nullptr, outer, 107, 1) {}
  // Destroying a std::thread that is still joinable ends the process, so the worker is joined here
  // even if no deactivation came first.
  ~ParamPage() override { StopRefresh(); }

  HRESULT OnConnect(IUnknown* unknown) override {
    // The reference gained here is held until OnDisconnect.
    HRESULT hr = unknown->QueryInterface(IID_ITestParams, reinterpret_cast<void**>(&params_));
    if (FAILED(hr)) return hr;
    params_->Read(&baseline_);
    // Starting from equal records makes a newly connected page clean.
    edit_ = baseline_;
    return S_OK;
  }
  HRESULT OnDisconnect() override {
    // The null check covers a disconnect without a successful connect, and clearing the pointer
    // keeps a second call from releasing twice.
    if (params_) params_->Release();
    params_ = nullptr;
    return S_OK;
  }
  HRESULT OnActivate() override {
    RECT r{};
    GetClientRect(m_Dlg, &r);
    list_ = CreateWindowExA(0, "SysListView32", "", 0x5081000D, 0, 0, r.right, r.bottom, m_Dlg,
                            reinterpret_cast<HMENU>(static_cast<intptr_t>(kListId)), nullptr, nullptr);
    if (!list_) return E_FAIL;
    SendMessageA(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 SendMessageA(list_, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) | LVS_EX_FULLROWSELECT);
    // The page pointer goes in before the procedure is swapped, because ListProc dereferences it
    // on every message it gets.
    SetWindowLongPtrA(list_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    list_previous_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(list_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ListProc)));
    // Both columns are inserted at index 0, so "Parameter", inserted second, pushes "Value" to
    // index 1. That is why the value texts are set with iSubItem 1.
    for (const char* title : {"Value", "Parameter"}) {
      LVCOLUMNA col{LVCF_TEXT | LVCF_WIDTH, 0, r.right / 2, const_cast<char*>(title), 0, 0};
      SendMessageA(list_, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&col));
    }
    for (const RowDef& row : kRows) {
      LVITEMA it{};
      it.mask = LVIF_TEXT | LVIF_PARAM;
      // Inserting at the current count appends, which keeps list row i equal to kRows[i].
      it.iItem = static_cast<int>(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0));
      it.pszText = const_cast<char*>(row.name);
      it.lParam = reinterpret_cast<LPARAM>(&row);
      SendMessageA(list_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it));
    }
    LVITEMA top{};
    // Gives row 0 the focus, so F2 has a row to edit before the user has clicked anything.
    top.state = top.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list_, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&top));
    RefreshRows();
    SetTimer(m_Dlg, 1, 100, nullptr);
    // Set last, so a WM_COMMAND arriving while the list is being built starts no dirty check.
    active_ = true;
    return S_OK;
  }
  HRESULT OnDeactivate() override {
    // The order matters. Clearing active_ first silences WM_COMMAND, the worker is joined while
    // its list still exists, and the editor closes before its parent list because CloseEditor
    // rewrites the rows. If g_commit is set, the open editor's text still goes into edit_.
    active_ = false;
    StopRefresh();
    KillTimer(m_Dlg, 1);
    CloseEditor();
    // With the old procedure back, the messages of the destruction no longer pass through
    // ListProc.
    SetWindowLongPtrA(list_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(list_previous_));
    DestroyWindow(list_);
    list_ = nullptr;
    return S_OK;
  }
  HRESULT OnApplyChanges() override {
    ++g_apply_calls;
    params_->Write(edit_);
    // Once the records are equal again, the next timer tick finds the page clean.
    baseline_ = edit_;
    RefreshRows();
    return S_OK;
  }
  intptr_t OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override {
    switch (msg) {
      case WM_INITDIALOG:
        return 1;
      case WM_COMMAND:
        // During activation and teardown active_ is false and the command is swallowed without
        // touching the dirty state.
        if (active_) CheckDirty();
        return 1;
      case WM_TIMER:
        // The tick also notices the user's edits: Commit changes edit_ without telling the site,
        // so the page turns dirty at the next poll, up to 100 ms later.
        PollFilter();
        return 0;
      default:
        return CBasePropertyPage::OnReceiveMessage(hwnd, msg, wp, lp);
    }
  }

  // A thread that rewrites the value texts until told to stop (the page's refresh worker).
  void StartRefresh() {
    // Must be cleared before the thread starts, or a flag left by an earlier StopRefresh would end
    // it at once. An earlier worker has to be joined by then, since assigning over a joinable
    // std::thread ends the process.
    stop_ = false;
    // The thread gets its own copy of the handle, so it never reads list_, which OnDeactivate sets
    // to null.
    HWND list = list_;
    refresh_ = std::thread([this, list] {
      for (unsigned n = 0; !stop_.load(std::memory_order_acquire); ++n) {
        for (int row = 0; row < 3; ++row) {
          // The string has to live until SendMessageA returns, because the item carries a bare
          // pointer to its characters.
          const std::string text = "refresh " + std::to_string(n);
          LVITEMA it{};
          it.iSubItem = 1;
          it.pszText = const_cast<char*>(text.c_str());
          SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
        }
        std::this_thread::yield();
      }
    });
  }
  void StopRefresh() {
    // The flag is raised before the join, otherwise the loop would never end. Without a running
    // thread the join is skipped, so the destructor may call this again after OnDeactivate.
    stop_.store(true, std::memory_order_release);
    if (refresh_.joinable()) refresh_.join();
  }

  HWND list() const { return list_; }
  HWND editor() const { return editor_; }
  const Values& edit_record() const { return edit_; }

 private:
  static std::string ValueText(const RowDef& row, const Values& v) {
    if (!row.field) return v.label;
    const int value = v.*row.field;
    // A value outside the names shows as an empty text: with three names, 2 gives the last one and
    // 3 or -1 gives "".
    return value >= 0 && value < static_cast<int>(row.names.size()) ? row.names[static_cast<size_t>(value)] : "";
  }
  void RefreshRows() {
    for (int i = 0; i < static_cast<int>(std::size(kRows)); ++i) {
      // Shows edit_ and not baseline_, so changes not yet applied are visible in the list.
      const std::string text = ValueText(kRows[i], edit_);
      LVITEMA it{};
      it.iSubItem = 1;
      it.pszText = const_cast<char*>(text.c_str());
      SendMessageA(list_, LVM_SETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
    }
  }
  void CheckDirty() {
    // Works on copies, since the stream type is blanked for the comparison and the real records
    // must keep theirs.
    Values a = baseline_, b = edit_;
    a.stream_type = b.stream_type = 0;  // the stream type alone never makes the page dirty
    if (!(a == b)) {
      RefreshRows();
      SetDirty(true);
    } else {
      SetDirty(false);
    }
  }
  void PollFilter() {
    Values now;
    // A failed read leaves the record and the dirty state as they were until the next tick.
    if (FAILED(params_->Read(&now))) return;
    if (now.stream_type != edit_.stream_type) {
      // Takes over the stream type alone; copying the whole record would wipe out edits not yet
      // applied. baseline_ may keep the old type, as CheckDirty ignores that field.
      edit_.stream_type = now.stream_type;
      RefreshRows();
    }
    CheckDirty();
  }

  // The editor over the focused row's value cell.
  void BeginEdit() {
    // Starting at -1 searches from the first row. The answer is -1 when no row has the focus, and
    // then nothing opens.
    const int row = static_cast<int>(SendMessageA(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    if (row < 0) return;
    // LVM_GETSUBITEMRECT reads its question from the rectangle: left holds the part wanted and top
    // the column, here 1. It answers in the list's client coordinates, which fit the editor
    // because it is created as a child of the list.
    RECT cell{LVIR_LABEL, 1, 0, 0};
    if (!SendMessageA(list_, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell))) return;
    const RowDef& row_def = kRows[row];
    if (row_def.read_only) return;
    // Closes an earlier editor while editor_row_ still names its row; afterwards its text would be
    // committed to the new row's field.
    CloseEditor();
    editor_row_ = &row_def;
    if (row_def.names.empty()) {
      editor_ = CreateWindowExA(0, "Edit", edit_.label.c_str(), 0x50010000, cell.left, cell.top, cell.right - cell.left,
                                cell.bottom - cell.top, list_, reinterpret_cast<HMENU>(static_cast<intptr_t>(kEditorId)),
                                nullptr, nullptr);
      SetFocus(editor_);
      // Selects the whole text, so typing replaces it.
      SendMessageA(editor_, EM_SETSEL, 0, -1);
    } else {
      const int edge = GetSystemMetrics(SM_CXEDGE);
      // Shifted up and left so that the frame lies around the cell. With a border of 1 and an edge
      // of 2, the box starts 3 above the cell. The 280 includes the dropped-down list.
      editor_ = CreateWindowExA(0, "ComboBox", "", 0x50210043, cell.left - edge,
                                cell.top - GetSystemMetrics(SM_CYBORDER) - edge, cell.right - cell.left - edge, 280, list_,
                                reinterpret_cast<HMENU>(static_cast<intptr_t>(kEditorId)), nullptr, nullptr);
      for (const char* name : row_def.names) SendMessageA(editor_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
      // Preselects the current value by its text. If the text is not among the names, the search
      // answers -1, which leaves the box without a selection.
      SendMessageA(editor_, CB_SETCURSEL,
                   static_cast<WPARAM>(SendMessageA(editor_, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                    reinterpret_cast<LPARAM>(ValueText(row_def, edit_).c_str()))),
                   0);
      SetFocus(editor_);
      SendMessageA(editor_, CB_SHOWDROPDOWN, TRUE, 0);
    }
    SendMessageA(editor_, WM_SETFONT, SendMessageA(list_, WM_GETFONT, 0, 0), 0);
    // Subclassing comes after the focus and drop-down calls, so the editor's own procedure handles
    // those. As with the list, the page pointer is stored before the procedure is swapped.
    SetWindowLongPtrA(editor_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    editor_previous_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(editor_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EditorProc)));
  }
  void Commit() {
    // editor_ can still hold the handle of an editor that closed itself on WM_CLOSE, so the window
    // is checked before its text is read.
    if (!editor_row_ || !IsWindow(editor_)) return;
    const std::string text = ui_window_text(editor_);
    // An empty text changes nothing, whether it comes from a combo box without a selection or from
    // the edit box.
    if (text.empty()) return;
    if (!editor_row_->field) {
      edit_.label = text;
      return;
    }
    int value = 0;  // a text that names no value stores 0
    for (size_t i = 0; i < editor_row_->names.size(); ++i)
      if (text == editor_row_->names[i]) value = static_cast<int>(i);
    edit_.*editor_row_->field = value;
  }
  void CloseEditor() {
    // editor_row_ is the mark of an open editor. A nested or repeated call finds it null and does
    // nothing.
    if (!editor_row_) return;
    if (g_commit) Commit();
    // The members are cleared before the window goes. Destroying it can send the focus back to the
    // list, and ListProc calls CloseEditor again while editor_ matches the window that lost the
    // focus.
    HWND e = editor_;
    editor_ = nullptr;
    editor_row_ = nullptr;
    if (IsWindow(e)) {
      // Takes EditorProc out first, so the focus loss caused by the destruction does not commit a
      // second time.
      SetWindowLongPtrA(e, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(editor_previous_));
      DestroyWindow(e);
    }
    RefreshRows();
  }

  static LRESULT ListProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* page = reinterpret_cast<ParamPage*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    const WNDPROC previous = page->list_previous_;
    // BeginEdit uses the focused row and not the point of the click, so a double click depends on
    // the row already having the focus.
    if (msg == WM_LBUTTONDBLCLK || (msg == WM_KEYUP && wp == VK_F2)) {
      page->BeginEdit();
    } else if (msg == WM_COMMAND && HIWORD(wp) == CBN_SELENDOK && page->editor_) {
      SendMessageA(page->editor_, kCloseEditor, 0, 0);
    } else if (msg == WM_SETFOCUS && page->editor_ && reinterpret_cast<HWND>(wp) == page->editor_) {
      page->CloseEditor();
    }
    return CallWindowProcA(previous, hwnd, msg, wp, lp);
  }

  static LRESULT EditorProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* page = reinterpret_cast<ParamPage*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    const WNDPROC previous = page->editor_previous_;
    switch (msg) {
      case WM_GETDLGCODE: {
        // The key message being asked about is passed in lp, which is null for a general query.
        // Catching the keys here lets the editor use Enter, Tab and Escape before dialog
        // navigation does.
        const MSG* key = reinterpret_cast<const MSG*>(lp);
        if (key && key->message == WM_KEYDOWN) {
          if (key->wParam == VK_RETURN || key->wParam == VK_TAB) {
            // Set before WM_CLOSE, because closing takes the focus away and the WM_KILLFOCUS
            // branch then reads the flag to decide whether to commit.
            g_commit = true;
            return CallWindowProcA(previous, hwnd, WM_CLOSE, 0, 0);
          }
          if (key->wParam == VK_ESCAPE) {
            g_commit = false;
            return CallWindowProcA(previous, hwnd, WM_CLOSE, 0, 0);
          }
        }
        break;
      }
      case WM_KILLFOCUS:
        // The commit has to come before WM_CLOSE, since the text is read from the window itself.
        if (g_commit) page->Commit();
        return CallWindowProcA(previous, hwnd, WM_CLOSE, 0, 0);
      case WM_COMMAND:
        if (HIWORD(wp) == CBN_SELENDOK || HIWORD(wp) == CBN_SELENDCANCEL) return CallWindowProcA(previous, hwnd, WM_CLOSE, 0, 0);
        break;
      case kCloseEditor:
        return CallWindowProcA(previous, hwnd, WM_CLOSE, 0, 0);
      default:
        break;
    }
    return CallWindowProcA(previous, hwnd, msg, wp, lp);
  }

  ITestParams* params_ = nullptr;
  Values baseline_, edit_;
  bool active_ = false;
  HWND list_ = nullptr, editor_ = nullptr;
  // Points into kRows while an editor is open, null otherwise.
  const RowDef* editor_row_ = nullptr;
  WNDPROC list_previous_ = nullptr, editor_previous_ = nullptr;
  // Raised by the page and read by the worker, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread refresh_;
};

const UiDialogTemplate kDialogs[] = {{107, WS_CHILD, 231, 149, "", "MS Sans Serif", 8, nullptr, 0}};
const UiStringResource kStrings[] = {{1, "Settings"}};
const UiModuleResources kResources = {kDialogs, 1, kStrings, 1, nullptr, 0, nullptr, 0, nullptr};

HRESULT create_page(IUnknown* outer, REFIID riid, void** ppv) {
  auto* page = new ParamPage(outer);
  // Holds a reference across the query: on success the caller's reference remains after the
  // release, on failure the count falls to zero and the page is deleted. The non-delegating calls
  // count on the page itself even when it has an outer object.
  page->NonDelegatingAddRef();
  const HRESULT hr = page->NonDelegatingQueryInterface(riid, ppv);
  page->NonDelegatingRelease();
  return hr;
}

class PropertyPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_reset();
    // The resources and the class are registered before the frame opens, as Open creates the page
    // from the class id and ShowPage needs its template.
    ui_register_resources(ui_module_instance(reinterpret_cast<const void*>(&create_page)), &kResources);
    ComRegisterBuiltinClass(CLSID_TestParamPage, create_page);
    filter = new TestFilter;
    // The fixture's own reference; it keeps the filter alive for checks after the page has let go
    // of it.
    filter->NonDelegatingAddRef();
    g_commit = true;
    g_apply_calls = 0;
    ASSERT_EQ(frame.Open(nullptr, filter->GetOwner()), S_OK);
    ASSERT_EQ(frame.ShowPage(0), S_OK);
    // The cast holds because create_page, registered above for this class id, makes nothing but
    // ParamPage objects.
    page = static_cast<ParamPage*>(frame.Page(0));
  }
  void TearDown() override {
    // The frame goes first, so the page is gone before the fixture drops its filter reference and
    // unregisters the class.
    frame.Close();
    filter->NonDelegatingRelease();
    ComUnregisterBuiltinClass(CLSID_TestParamPage);
    ui_reset();
  }
  std::string value_text(int row) {
    char buf[64] = {};
    LVITEMA it{};
    it.iSubItem = 1;
    it.pszText = buf;
    it.cchTextMax = 64;
    SendMessageA(page->list(), LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
    return buf;
  }
  // Focuses a row and presses F2 there.
  void edit_row(int row) {
    LVITEMA it{};
    it.state = it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(page->list(), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
    SetFocus(page->list());
    SendMessageA(page->list(), WM_KEYUP, VK_F2, 0);
  }
  void tick() {
    // 100 is the page's timer interval. Advancing the clock is not enough by itself: the tick is
    // handled when the messages are pumped.
    ui_advance_clock(100);
    ui_pump_messages();
  }
  UiPropertyFrame frame;
  TestFilter* filter = nullptr;
  ParamPage* page = nullptr;
};

TEST_F(PropertyPageTest, ListShowsTheRowsAndThePageInfo) {
  PROPPAGEINFO info{};
  ASSERT_EQ(frame.Page(0)->GetPageInfo(&info), S_OK);
  EXPECT_EQ(platform_utf16_to_utf8(info.pszTitle), "Settings");
  // Dialog units to pixels in whole numbers: 231 * 6 / 4 = 1386 / 4 = 346.
  EXPECT_EQ(info.size.cx, 231 * 6 / 4);
  CoTaskMemFree(info.pszTitle);
  HWND list = page->list();
  EXPECT_EQ(GetDlgCtrlID(list), kListId);
  EXPECT_EQ(GetWindowLongPtrA(list, GWL_STYLE), 0x5081000D);
  EXPECT_EQ(SendMessageA(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), LVS_EX_FULLROWSELECT);
  ASSERT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 4);
  EXPECT_EQ(value_text(0), "UNKNOWN");
  EXPECT_EQ(value_text(1), "Normal");
  EXPECT_EQ(value_text(2), "Off");
  EXPECT_EQ(ui_timer_count(GetParent(list)), 1);
  EXPECT_EQ(frame.Page(0)->IsPageDirty(), S_FALSE);
}

TEST_F(PropertyPageTest, ReadOnlyRowGetsNoEditorAndDoubleClickOpensOne) {
  // 3 below the header falls in row 0; one row height more falls in row 1.
  ui_double_click(page->list(), 10, UI_LIST_HEADER_HEIGHT + 3);  // Stream type
  EXPECT_EQ(page->editor(), nullptr);
  ui_double_click(page->list(), 10, UI_LIST_HEADER_HEIGHT + UI_LIST_ROW_HEIGHT + 3);  // Init mode
  ASSERT_NE(page->editor(), nullptr);
  EXPECT_EQ(GetDlgCtrlID(page->editor()), kEditorId);
  EXPECT_EQ(GetFocus(), page->editor());
  EXPECT_EQ(SendMessageA(page->editor(), CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(ui_window_text(page->editor()), "Normal");
  EXPECT_TRUE(SendMessageA(page->editor(), CB_GETDROPPEDSTATE, 0, 0));
  RECT r{};
  GetWindowRect(page->editor(), &r);
  // The 1 and the 2 are the border and edge that BeginEdit subtracts from the cell's top.
  EXPECT_EQ(r.top, UI_LIST_HEADER_HEIGHT + UI_LIST_ROW_HEIGHT - 1 - 2);  // over the value cell
}

TEST_F(PropertyPageTest, EnterCommitsAndTheTimerMakesThePageDirtyThenApply) {
  edit_row(1);
  ASSERT_NE(page->editor(), nullptr);
  SendMessageA(page->editor(), WM_KEYDOWN, VK_DOWN, 0);  // "Simple"
  ui_key(VK_RETURN);
  EXPECT_FALSE(IsWindow(page->editor()));
  EXPECT_EQ(page->edit_record().init_mode, 1);
  EXPECT_EQ(value_text(1), "Simple");
  UiPropertyPageSite* site = frame.Site(0);
  EXPECT_TRUE(site->statuses().empty());
  EXPECT_EQ(frame.Page(0)->IsPageDirty(), S_FALSE);  // not before the next tick
  // The timer was set at activation and 99 ms is just short of its interval; the tick() below
  // brings the clock to 199 and the timer fires.
  ui_advance_clock(99);
  ui_pump_messages();
  EXPECT_EQ(frame.Page(0)->IsPageDirty(), S_FALSE);
  tick();
  EXPECT_EQ(frame.Page(0)->IsPageDirty(), S_OK);
  ASSERT_FALSE(site->statuses().empty());
  EXPECT_EQ(site->statuses().back(), PROPPAGESTATUS_DIRTY);
  EXPECT_EQ(frame.Apply(), S_OK);
  EXPECT_EQ(g_apply_calls, 1);
  EXPECT_EQ(filter->values.init_mode, 1);
  EXPECT_EQ(frame.Page(0)->IsPageDirty(), S_FALSE);
  EXPECT_EQ(frame.Page(0)->Apply(), S_OK);  // clean: OnApplyChanges does not run
  EXPECT_EQ(g_apply_calls, 1);
}

TEST_F(PropertyPageTest, EscapeDiscardsAndLostFocusCommitsOnlyAfterEnterOrTab) {
  edit_row(1);
  SendMessageA(page->editor(), WM_KEYDOWN, VK_DOWN, 0);
  ui_key(VK_ESCAPE);
  EXPECT_EQ(page->edit_record().init_mode, 0);
  // The flag stays clear: losing the focus discards too.
  edit_row(1);
  SendMessageA(page->editor(), WM_KEYDOWN, VK_DOWN, 0);
  // The list gets the focus directly from the editor, so ListProc runs CloseEditor and editor()
  // becomes null.
  SetFocus(page->list());
  EXPECT_EQ(page->editor(), nullptr);
  EXPECT_EQ(page->edit_record().init_mode, 0);
  // Tab sets it again.
  edit_row(2);
  SendMessageA(page->editor(), WM_KEYDOWN, VK_DOWN, 0);
  ui_key(VK_TAB);
  EXPECT_EQ(page->edit_record().subpicture, 1);
  // Now a lost focus commits.
  edit_row(1);
  SendMessageA(page->editor(), WM_KEYDOWN, VK_DOWN, 0);
  // No window receives the focus here, so the commit has to come from the editor's own
  // WM_KILLFOCUS.
  SetFocus(nullptr);
  EXPECT_EQ(page->edit_record().init_mode, 1);
  // Choosing from the list closes the editor with the choice.
  edit_row(1);
  ui_combo_pick(page->editor(), 2);
  EXPECT_EQ(page->editor(), nullptr);
  EXPECT_EQ(page->edit_record().init_mode, 2);
}

TEST_F(PropertyPageTest, FreeTextRowEditsInAnEditBox) {
  edit_row(3);
  ASSERT_NE(page->editor(), nullptr);
  char cls[16];
  GetClassNameA(page->editor(), cls, 16);
  EXPECT_STREQ(cls, "Edit");
  ui_type(page->editor(), "news");
  ui_key(VK_RETURN);
  EXPECT_EQ(page->edit_record().label, "news");
  EXPECT_EQ(value_text(3), "news");
}

TEST_F(PropertyPageTest, StreamTypeFoundByTheFilterShowsWithoutMakingThePageDirty) {
  {
    // The block releases the mutex before tick(). The poll locks it again on this same thread
    // through Read, and a std::mutex cannot be locked twice by one thread.
    std::lock_guard lock(filter->mutex);
    filter->values.stream_type = 2;
  }
  tick();
  EXPECT_EQ(value_text(0), "MPEG-2");
  EXPECT_EQ(frame.Page(0)->IsPageDirty(), S_FALSE);
}

TEST_F(PropertyPageTest, BaseClassRulesOfActivationAndObjects) {
  IPropertyPage* p = frame.Page(0);
  RECT r{0, 0, 10, 10};
  EXPECT_EQ(p->Activate(nullptr, &r, FALSE), E_UNEXPECTED);  // active already
  // The missing rectangle is reported ahead of the page being active already.
  EXPECT_EQ(p->Activate(nullptr, nullptr, FALSE), E_POINTER);
  EXPECT_EQ(p->Show(7), E_INVALIDARG);
  EXPECT_EQ(p->SetPageSite(frame.Site(0)), E_UNEXPECTED);  // a site is set
  EXPECT_EQ(p->SetObjects(2, nullptr), E_UNEXPECTED);
  EXPECT_EQ(p->SetObjects(1, nullptr), E_POINTER);
  IUnknown* none[] = {nullptr};
  EXPECT_EQ(p->SetObjects(1, none), E_POINTER);
  EXPECT_EQ(p->Deactivate(), S_OK);
  EXPECT_EQ(p->Deactivate(), E_UNEXPECTED);
  EXPECT_EQ(p->Move(&r), E_UNEXPECTED);
  // Zero objects is the way to disconnect: the page drops its filter, and Apply then has nothing
  // to write to.
  EXPECT_EQ(p->SetObjects(0, nullptr), S_OK);
  EXPECT_EQ(p->Apply(), E_UNEXPECTED);  // no object
}

TEST_F(PropertyPageTest, ObjectWithoutPagesOrWithAMissingPageOpensNoFrame) {
  UiPropertyFrame other;
  EXPECT_EQ(other.Open(nullptr, nullptr), E_POINTER);
  ComUnregisterBuiltinClass(CLSID_TestParamPage);
  EXPECT_EQ(other.Open(nullptr, filter->GetOwner()), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(other.PageCount(), 0);
  // Registered again because TearDown expects to unregister it.
  ComRegisterBuiltinClass(CLSID_TestParamPage, create_page);
}

// A thread rewriting the list's texts while the page closes: stopped before the list goes.
TEST_F(PropertyPageTest, ThreadRefreshWhilePageCloses) {
  IPropertyPage* p = frame.Page(0);
  RECT r{0, 0, 400, 300};
  // Repeating the close gives the worker different moments to be caught in. Each Deactivate must
  // join it, or the next StartRefresh would assign over a running thread.
  for (int round = 0; round < 20; ++round) {
    page->StartRefresh();
    std::this_thread::yield();
    EXPECT_EQ(p->Deactivate(), S_OK);
    ASSERT_EQ(p->Activate(frame.Window(), &r, FALSE), S_OK);
    EXPECT_EQ(value_text(1), "Normal");  // the fresh list shows the page's own texts
  }
  page->StartRefresh();
  // Here the frame has to bring about the deactivation, and with it the join, by itself.
  frame.Close();  // with the thread running
  EXPECT_EQ(frame.PageCount(), 0);
}

}  // namespace
