// The pages, headless: the parameter page's rows, editors, refusal box, discarding on close
// and the statistics refreshing while the filter writes; the About page's texts and logo.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "list_cell.h"
#include "sink_pages.h"
#include "sink_support.h"
#include "ui/controls.h"
#include "ui/window.h"

using namespace sink_test;
using dsparams_test::ListCell;

namespace {

// Brings a property page to its activated state on construction and takes it down on destruction.
// The object passed in must outlive it, so the tests declare their graph first: locals are
// destroyed in reverse order, the page before the filter it shows.
struct shown_page {
  IPropertyPage* page = nullptr;
  UiPropertyPageSite* site = nullptr;
  HWND parent = nullptr;
  CUnknown* unk = nullptr;

  shown_page(CUnknown* (*create)(IUnknown*, HRESULT*), IUnknown* object) {
    sink::RegisterSinkPageResources();
    HRESULT hr = E_FAIL;
    // unk carries no reference of its own. What keeps the page alive is the IPropertyPage
    // reference queried below, so unk and params() are valid only until page is released.
    unk = create(nullptr, &hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(unk->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&page)), S_OK);
    site = UiPropertyPageSite::Create();
    // The order follows the property page protocol: the site first, then the objects, and Activate
    // last, when the page builds its window from what it was given.
    EXPECT_EQ(page->SetPageSite(site), S_OK);
    IUnknown* objects[1] = {object};
    EXPECT_EQ(page->SetObjects(1, objects), S_OK);
    parent = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
    RECT r{0, 0, 520, 400};
    EXPECT_EQ(page->Activate(parent, &r, FALSE), S_OK);
  }
  // Undoes the setup with the parent window last, so that the page's window goes while its parent
  // still exists. Clearing the objects and the site makes the page drop its references to them
  // before its own release.
  ~shown_page() {
    page->Deactivate();
    page->SetObjects(0, nullptr);
    page->SetPageSite(nullptr);
    page->Release();
    site->Release();
    DestroyWindow(parent);
  }
  // Valid only for a page made by CSinkPropPage::CreateInstance; with the About page the cast
  // would be to the wrong type.
  sink::CSinkPropPage* params() { return static_cast<sink::CSinkPropPage*>(unk); }
};

// Opens the editor of a row as a user would, by selecting it and pressing F2. Whether an editor
// appeared is for the caller to check through View().Editor().
void edit_row(HWND list, int row) {
  LVITEMA it{};
  // Only bits named in stateMask are changed, so the same two flags go into both fields to switch
  // them on.
  it.state = it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageA(list, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&it));
  SetFocus(list);
  SendMessageA(list, WM_KEYUP, VK_F2, 0);
}

}  // namespace

TEST(SinkPages, ParameterPageRowsEditorsAndRefusal) {
  graph gr;
  shown_page p(&sink::CSinkPropPage::CreateInstance, gr.sink->GetOwner());
  HWND list = p.params()->View().Window();
  ASSERT_NE(list, nullptr);
  // The row numbers used below are positions in this list: 0 is Output, 2 is Crop Size, 5 is
  // Stream ID and 11 is Total bytes.
  const char* names[14] = {"Output", "Crop Mode", "Crop Size", "Index file (MPEG-2 VES/PS only)", "Stream Type",
                           "Stream ID", "Stream PID", "Start time (msec)", "File frames", "Total frames", "File bytes",
                           "Total bytes", "File time", "Total time"};
  ASSERT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 14);
  for (int k = 0; k < 14; ++k) EXPECT_EQ(ListCell(list, k, 0), names[k]) << k;
  EXPECT_EQ(ListCell(list, 0, 1), "Overwrite File");
  EXPECT_EQ(ListCell(list, 2, 1), "1024");
  EXPECT_EQ(ListCell(list, 5, 1), "224");
  // Output opens a drop-down of its three names; statistics open nothing.
  edit_row(list, 0);
  ASSERT_NE(p.params()->View().Editor(), nullptr);
  HWND combo = p.params()->View().Editor()->Window();
  char cls[16] = {};
  GetClassNameA(combo, cls, sizeof cls);
  EXPECT_STREQ(cls, "ComboBox");
  EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 3);
  // Escape has to close the drop-down, or the null check for row 11 would find this editor still
  // open.
  ui_key(VK_ESCAPE);
  edit_row(list, 11);
  EXPECT_EQ(p.params()->View().Editor(), nullptr);
  // Crop Size to 0 in its edit box, a crop mode pending: Apply shows the refusal.
  edit_row(list, 2);
  ASSERT_NE(p.params()->View().Editor(), nullptr);
  HWND edit = p.params()->View().Editor()->Window();
  GetClassNameA(edit, cls, sizeof cls);
  EXPECT_STREQ(cls, "Edit");
  EXPECT_EQ(ui_window_text(edit), "1024");
  // The typed text must replace the old one: added to 1024 it would give 10240, and Apply would
  // have nothing to refuse.
  ui_type(edit, "0");
  ui_key(VK_RETURN);
  EXPECT_TRUE(p.params()->Dirty());
  // The crop mode goes into the filter's configuration directly and not through a row. It joins
  // the size typed on the page, so Apply presents both as one batch.
  VARIANT v{};
  v.vt = VT_UINT;
  v.uintVal = SINK_CROP_SIZE;
  ASSERT_EQ(gr.sink->Config().SetValue(&SINK_CropMode, &v), S_OK);
  // Empties the record of message boxes, so that the single one counted below belongs to Apply.
  ui_take_message_boxes();
  EXPECT_EQ(p.page->Apply(), E_FAIL);
  const std::vector<UiMessageBoxCall> boxes = ui_take_message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Wraning");
  EXPECT_EQ(boxes[0].text, "The cropping size should be greater then 0");
  EXPECT_EQ(gr.sink->Settings().crop_mode, SINK_CROP_NONE);
  // Closing without Apply discards the pending edits.
  p.page->Deactivate();
  p.page->SetObjects(0, nullptr);
  VARIANT size{};
  KVBaseParam* param = gr.sink->Config().FindParam(&SINK_CropSize);
  ASSERT_EQ(param->GetValue(&size, FALSE), S_OK);
  EXPECT_EQ(size.ullVal, 1024u);
  // The value alone would not show a complete discard; the changed mark must be gone too, or a
  // later apply would still present the parameter.
  EXPECT_FALSE(param->IsChanged());
}

TEST(SinkPages, StatisticsRefreshWhileWriting) {
  // Declared before the graph, so the directory is removed only after the filter that writes into
  // it is gone.
  zandu_test::TempDir dir;
  graph gr;
  ASSERT_EQ(gr.sink->SetFileName(W(dir.file("out.mpg")).c_str(), nullptr), S_OK);
  shown_page p(&sink::CSinkPropPage::CreateInstance, gr.sink->GetOwner());
  HWND list = p.params()->View().Window();
  EXPECT_EQ(ListCell(list, 11, 1), "0");
  // The seeds 51 and 52 are fixed, so each run gets the same bytes cut into the same pieces.
  const std::vector<uint8_t> input = random_bytes(300000, 51);
  ASSERT_EQ(gr.control->Run(), S_OK);
  std::mt19937 rng(52);
  gr.source->Push(random_pieces(input, rng, 20000));
  // The source has handed over its data but the graph is still running; Stop comes after the
  // polling, so the final count must appear without it.
  gr.source->WaitIdle();
  std::string seen;
  // Polls up to 100 times at 20 ms, about 2 seconds of sleep, and ends early once the row reads
  // "300000". A single fixed wait would depend on when the refresh happens to come.
  for (int k = 0; k < 100 && seen != std::to_string(input.size()); ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ui_pump_messages();  // the page's thread rewrites the rows the refresh thread asked for
    seen = ListCell(list, 11, 1);
  }
  EXPECT_EQ(seen, std::to_string(input.size()));
  EXPECT_EQ(gr.control->Stop(), S_OK);
}

TEST(SinkPages, AboutPage) {
  graph gr;
  shown_page p(&sink::CSinkAboutPage::CreateInstance, gr.sink->GetOwner());
  // The page adds exactly one child to the parent, and the texts are controls inside that child.
  const std::vector<HWND> pages = ui_children(p.parent);
  ASSERT_EQ(pages.size(), 1u);
  auto text = [&](int id) { return ui_window_text(GetDlgItem(pages[0], id)); };
  EXPECT_EQ(text(sink::IDC_SINK_NAME), "Korvane (Zandu) Sink Filter\n");
  // rfind with position 0 can match only at the start, so a result of 0 means the text begins with
  // "Version: ".
  EXPECT_EQ(text(sink::IDC_SINK_VERSION).rfind("Version: ", 0), 0u);
  EXPECT_NE(text(sink::IDC_SINK_VERSION).find(" (build "), std::string::npos);
  EXPECT_FALSE(text(sink::IDC_SINK_NOTICE).empty());
  // Recording is on just around one paint. SendMessage returns after the window has handled
  // WM_PAINT, so the list is complete when it is taken.
  ui_record_gdi(true);
  SendMessageA(pages[0], WM_PAINT, 0, 0);
  const std::vector<UiGdiCall> calls = ui_take_gdi_calls();
  ui_record_gdi(false);
  // The logo goes through a memory context (the alpha blend itself draws nothing headless).
  bool selected = false;
  for (const UiGdiCall& c : calls) selected = selected || c.name == "SelectObject";
  EXPECT_TRUE(selected);
}
