// The list-view helper over the test module: rows for shown parameters only, value texts,
// the edit-box editor for a parameter without named values, and Destroy.
#include <gtest/gtest.h>

#include <string>

#include "PropPageView.h"
#include "list_cell.h"
#include "test_module.h"
#include "ui/controls.h"
#include "ui/window.h"

using namespace dsparams_test;

namespace {

struct TextRow : PropPageDataBase {
  TextRow(IParamConfig* p, std::string* out) : PropPageDataBase(p), out_(out) {}
  void GetEditText(char* buffer, size_t size) override { snprintf(buffer, size, "%s", out_->c_str()); }
  void SetText(const char* text) override { *out_ = text; }
  LONG GetField() const override { return 0; }
  void SetField(LONG) override {}
  std::string* out_;
};

IParamConfig* Param(Module& m, const GUID& id) {
  IParamConfig* p = nullptr;
  EXPECT_EQ(m.GetParam(&id, &p), S_OK);
  return p;
}

std::string Cell(HWND list, int row, int column) { return ListCell(list, row, column); }

}  // namespace

TEST(PropPageViewTest, RowsEditorsAndDestroy) {
  ui_register_controls();
  Module m;
  HWND parent = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  PropPageView view;
  ASSERT_TRUE(view.Create(parent, RECT{0, 0, 400, 300}, 2));
  view.AddColumn("Value");
  view.AddColumn("Parameter");
  bool flag = true;
  EColour colour = kBlue;
  std::string label = "first";
  EXPECT_EQ(view.AddRow(new PropPageDataEnum<bool>(Param(m, kFlag), &flag)), S_OK);
  EXPECT_EQ(view.AddRow(new PropPageDataEnum<EShape>(Param(m, kShape), nullptr)), S_OK);  // not shown: no row
  EXPECT_EQ(view.AddRow(new PropPageDataEnum<EColour>(Param(m, kColour), &colour)), S_OK);
  EXPECT_EQ(view.AddRow(new TextRow(Param(m, kCount), &label)), S_OK);
  HWND list = view.Window();
  ASSERT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 3);
  EXPECT_EQ(Cell(list, 0, 0), "Flag");
  EXPECT_EQ(Cell(list, 0, 1), "On");
  EXPECT_EQ(Cell(list, 1, 1), "Azure");  // the later name of 2
  EXPECT_EQ(Cell(list, 2, 1), "");       // no named values
  // The first row is focused; F2 on the third opens an edit box with the row's edit text.
  LVITEMA it{};
  it.state = it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageA(list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&it));
  SetFocus(list);
  SendMessageA(list, WM_KEYUP, VK_F2, 0);
  ASSERT_NE(view.Editor(), nullptr);
  HWND edit = view.Editor()->Window();
  char cls[16] = {};
  GetClassNameA(edit, cls, sizeof cls);
  EXPECT_STREQ(cls, "Edit");
  EXPECT_EQ(ui_window_text(edit), "first");
  ui_type(edit, "second");
  ui_key(VK_RETURN);
  EXPECT_EQ(label, "second");
  EXPECT_EQ(view.Editor(), nullptr);
  // A field changed behind the view shows after a refresh.
  colour = kRed;
  view.RefreshRow(kColour);
  EXPECT_EQ(Cell(list, 1, 1), "Red");
  view.Destroy();
  EXPECT_FALSE(IsWindow(list));
  DestroyWindow(parent);
}

// A bare parameter's row: its name whatever its shown flag, no value text, no editor, and its
// own reference released with the view.
TEST(PropPageViewTest, BareParameterRow) {
  ui_register_controls();
  Module m;
  HWND parent = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  PropPageView view;
  ASSERT_TRUE(view.Create(parent, RECT{0, 0, 400, 300}, 2));
  view.AddColumn("Value");
  view.AddColumn("Parameter");
  IParamConfig* shape = Param(m, kShape);  // not shown
  EXPECT_EQ(view.AddParamRow(shape), S_OK);
  EXPECT_EQ(view.AddParamRow(nullptr), E_POINTER);
  bool flag = true;
  EXPECT_EQ(view.AddRow(new PropPageDataEnum<bool>(Param(m, kFlag), &flag)), S_OK);
  HWND list = view.Window();
  ASSERT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_EQ(Cell(list, 0, 0), "Shape");
  EXPECT_EQ(Cell(list, 0, 1), "");
  EXPECT_EQ(Cell(list, 1, 1), "On");
  view.RefreshRows();
  view.RefreshRow(kShape);
  EXPECT_EQ(Cell(list, 0, 1), "");
  LVITEMA it{};
  it.state = it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageA(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&it));
  SetFocus(list);
  SendMessageA(list, WM_KEYUP, VK_F2, 0);
  EXPECT_EQ(view.Editor(), nullptr);
  view.Destroy();
  EXPECT_EQ(shape->Release(), 1u);  // the module's own reference is all that is left
  DestroyWindow(parent);
}
