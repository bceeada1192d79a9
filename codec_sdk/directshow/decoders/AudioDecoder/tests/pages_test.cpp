// The decoder filter's pages, headless: group rows by stream kind with their texts and images,
// in-place editing closed by the keyboard hook (Escape applies), read-only rows with AC-3
// input, the About texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "L2DecPages.h"
#include "L2DecParams.h"
#include "list_cell.h"
#include "ui/controls.h"
#include "ui/resources.h"
#include "ui/window.h"

using dsparams_test::ListCell;

namespace {

// Streaming() answers false, so the edits made through the page are committed as on a stopped
// filter; the two reconnect requests have no effect here.
struct Host : L2DecParamsHost {
  bool Streaming() override { return false; }
  void ReconnectInput() override {}
  void ReconnectOutput() override {}
};

// The parameters answering IModuleConfig for the page.
struct Config : L2DecParams {
  // Bases are built before members, so the base receives the address of a host that is not
  // constructed yet. It may store the pointer, but calling through it has to wait until Config is
  // complete.
  Config() : L2DecParams(&host) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Both interface ids get the same IModuleConfig pointer, since IUnknown is its base; another
    // id clears *ppv and fails, as COM requires.
    if (riid == IID_IUnknown || riid == IID_IModuleConfig) {
      *ppv = static_cast<IModuleConfig*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  Host host;
};

// Puts a page on screen with config as its one object, and keeps the concrete class pointer so
// that a test can call the page's own methods.
struct Shown {
  Shown(CUnknown* unk, Config* config) {
    auto* p = static_cast<CBasePropertyPage*>(unk);
    // A new CUnknown starts with a count of zero. This reference covers the query; releasing it
    // afterwards leaves the one held by created, or destroys the page if the query failed.
    p->NonDelegatingAddRef();
    IPropertyPage* created = nullptr;
    p->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&created));
    p->NonDelegatingRelease();
    IUnknown* objects[1] = {config};
    shown = std::make_unique<UiShownPage>(created, objects, 1);
    // The page pointer is used after this release and owns nothing, so it stays valid only while
    // shown keeps the page alive.
    created->Release();
    // ASSERT macros return from the function, which a constructor does not permit, so a failure
    // here is recorded and the test goes on.
    EXPECT_EQ(shown->result, S_OK);
    page = p;
  }
  std::unique_ptr<UiShownPage> shown;
  CBasePropertyPage* page = nullptr;
};

std::vector<std::string> Names(HWND list) {
  std::vector<std::string> out;
  const int n = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) out.push_back(ListCell(list, i, 0));
  return out;
}

// The structure starts zeroed and the tests expect images 1 to 3, so a row that cannot be read
// does not pass for one of them.
int Image(HWND list, int row) {
  LVITEMA it{};
  it.mask = LVIF_IMAGE;
  it.iItem = row;
  SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
  return it.iImage;
}

}  // namespace

TEST(L2DecSettingsPage, GroupZeroByStreamKind) {
  struct Row {
    int kind;
    std::vector<std::string> names;
  };
  const Row rows[] = {
      {0, {"Input stream type", "Mode", "Channel config", "Bit stream ID", "Quantization", "Number of channels",
           "Sample rate (Hz)", "Bit rate (kbps)"}},
      {2, {"Input stream type", "Mode", "Channel config", "Sample rate (Hz)", "Bit rate (kbps)"}},
      {5, {"Input stream type", "Quantization", "Number of channels", "Sample rate (Hz)", "Bit rate (kbps)"}},
      {1, {"Input stream type", "Channel config", "Bit stream ID", "Sample rate (Hz)", "Bit rate (kbps)"}},
  };
  for (const Row& r : rows) {
    Config config;
    L2DecInputInfo info;
    info.stream_type = r.kind;
    // Published before the page is shown: this test does not call Fill, so it compares what the
    // page lists by itself on opening.
    config.PublishInput(info);
    HRESULT hr = S_OK;
    Shown s(L2DecCreateSettingsPage(nullptr, &hr), &config);
    auto* page = static_cast<CL2DecSettingsPage*>(s.page);
    EXPECT_EQ(Names(page->ParamList()), r.names) << r.kind;
    if (r.kind == 0) {
      EXPECT_EQ(ListCell(page->ParamList(), 0, 1), "Not connected");
      EXPECT_EQ(ListCell(page->ParamList(), 1, 1), "Unknown");
      EXPECT_EQ(ListCell(page->ParamList(), 2, 1), "Unknown");
      EXPECT_EQ(Image(page->ParamList(), 0), 3);  // read-only with a text
      EXPECT_EQ(Image(page->ParamList(), 3), 2);  // read-only number
    }
  }
}

TEST(L2DecSettingsPage, EditingAndReadOnlyRows) {
  Config config;
  HRESULT hr = S_OK;
  Shown s(L2DecCreateSettingsPage(nullptr, &hr), &config);
  auto* page = static_cast<CL2DecSettingsPage*>(s.page);
  EXPECT_EQ(Names(page->GroupList()), (std::vector<std::string>{"Input stream info", "General", "MPEG, LPCM, AES3"}));
  // The argument is an index into the group list checked above: 1 is "General", 2 is "MPEG, LPCM,
  // AES3".
  page->Fill(1);
  EXPECT_EQ(Names(page->ParamList()), (std::vector<std::string>{"Bits per sample", "Mute", "SPDIF"}));
  EXPECT_EQ(Image(page->ParamList(), 1), 1);  // editable with texts
  // Escape in an open combo box applies the current selection.
  ASSERT_TRUE(page->OpenEditor(1));
  ASSERT_NE(page->Editor(), nullptr);
  // CB_SETCURSEL sends no selection notification to the parent, so the new choice reaches the
  // parameter through the closing of the editor.
  SendMessageA(page->Editor(), CB_SETCURSEL, 1, 0);  // "On"
  EXPECT_EQ(ui_feed_keyboard_hook(VK_ESCAPE, 0), 1);  // swallowed
  // The queue is emptied before the checks, so that a message posted by the hook has been handled
  // by then.
  ui_pump_messages();
  EXPECT_EQ(page->Editor(), nullptr);
  EXPECT_EQ(config.Int(l2dec_id::mute), 1);
  EXPECT_EQ(ListCell(page->ParamList(), 1, 1), "On");
  // A refused value (outside the list) leaves the parameter as it was.
  page->Fill(1);
  ASSERT_TRUE(page->OpenEditor(0));
  SetWindowTextA(page->Editor(), "64");
  EXPECT_FALSE(page->CloseEditor());
  EXPECT_EQ(config.Int(l2dec_id::bits_per_sample), 0);

  // With AC-3 input "Output channels config" and "MPEG channel" are read-only.
  L2DecInputInfo info;
  info.stream_type = 1;
  config.PublishInput(info);
  // Filled again after the publish, so the images are read for the new input. The same two rows
  // turn editable below once the stream type is 2: read-only here follows the current input and is
  // not a fixed property.
  page->Fill(2);
  EXPECT_EQ(Names(page->ParamList()), (std::vector<std::string>{"Output channels config", "MPEG channel"}));
  EXPECT_EQ(Image(page->ParamList(), 0), 3);
  EXPECT_EQ(Image(page->ParamList(), 1), 3);
  EXPECT_FALSE(page->OpenEditor(0));
  EXPECT_EQ(page->Editor(), nullptr);
  info.stream_type = 2;
  config.PublishInput(info);
  page->Fill(2);
  EXPECT_EQ(Image(page->ParamList(), 0), 1);
  EXPECT_TRUE(page->OpenEditor(0));
  // An editor closed untouched reports success, unlike the refused "64" above.
  EXPECT_TRUE(page->CloseEditor());
}

TEST(L2DecAboutPage, Texts) {
  Config config;
  HRESULT hr = S_OK;
  Shown s(L2DecCreateAboutPage(nullptr, &hr), &config);
  char text[200] = {};
  GetDlgItemTextA(s.shown->dialog, 1021, text, sizeof(text));
  EXPECT_EQ(std::string(text), "Korvane (Zandu) Layer II Audio Decoder\n(MPEG \\ LPCM \\ AES3)");
  GetDlgItemTextA(s.shown->dialog, 1020, text, sizeof(text));
  // rfind with position 0 can match at the start only, which makes this a prefix test; the build
  // number after it is left open.
  EXPECT_EQ(std::string(text).rfind("Version: 1.0.0 (build ", 0), 0u) << text;
}
