// A list-view page helper: a two-column report list of parameters (name, value text) whose
// value cells open an in-place drop-down list or edit box.
#pragma once

#include <cstddef>
#include <string>

#include "ModuleConfig.h"
#include "ui/types.h"

// A row's data: the parameter (one reference, released with the item) and the row's field in
// the page's edit record.
class PropPageDataBase {
 public:
  explicit PropPageDataBase(IParamConfig* param) : param_(param) {}
  virtual ~PropPageDataBase();
  PropPageDataBase(const PropPageDataBase&) = delete;
  PropPageDataBase& operator=(const PropPageDataBase&) = delete;
  // The edit box's starting text (nothing for named-value rows).
  virtual void GetEditText(char* buffer, size_t size) {}
  // The name of the field's value, as the parameter names it; the buffer stays as it was when
  // the value has no name.
  virtual void GetText(char* buffer, size_t size);
  virtual void SetText(const char* text) = 0;
  virtual LONG GetField() const = 0;
  virtual void SetField(LONG value) = 0;
  // Whether the row's value cell opens an editor.
  virtual bool Editable() const { return true; }
  IParamConfig* Param() const { return param_; }

 private:
  IParamConfig* param_;
};

template <class T>
class PropPageDataEnum : public PropPageDataBase {
 public:
  PropPageDataEnum(IParamConfig* param, T* field) : PropPageDataBase(param), field_(field) {}
  void SetText(const char*) override {}
  LONG GetField() const override { return static_cast<LONG>(*field_); }
  void SetField(LONG value) override {
    if constexpr (std::is_same_v<T, bool>) {
      *field_ = value != 0;
    } else {
      *field_ = static_cast<T>(value);
    }
  }

 private:
  T* field_;
};

// The row of a bare parameter: its name only, no field and no editor.
class PropPageDataParam : public PropPageDataBase {
 public:
  explicit PropPageDataParam(IParamConfig* param) : PropPageDataBase(param) {}
  void GetText(char*, size_t) override {}
  void SetText(const char*) override {}
  LONG GetField() const override { return 0; }
  void SetField(LONG) override {}
  bool Editable() const override { return false; }
};

class PropPageView;

// An open editor over a value cell.
class PropPageViewBaseControl {
 public:
  PropPageViewBaseControl(PropPageDataBase* data, HWND parent, int id) : data_(data), parent_(parent), id_(id) {}
  virtual ~PropPageViewBaseControl();
  virtual void Commit() = 0;
  HWND Window() const { return hwnd_; }

 protected:
  // Takes over the control's window procedure with the editors' common one.
  void Subclass();
  static LRESULT EditorProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  PropPageDataBase* data_;
  HWND hwnd_ = nullptr;
  HWND parent_;
  int id_;
  WNDPROC previous_ = nullptr;
};

class PropPageViewList : public PropPageViewBaseControl {
 public:
  PropPageViewList(PropPageDataBase* data, HWND list, int id, const RECT& cell, LONG count);
  void Commit() override;
};

class PropPageViewTEdit : public PropPageViewBaseControl {
 public:
  PropPageViewTEdit(PropPageDataBase* data, HWND list, int id, const RECT& cell);
  void Commit() override;
};

class PropPageView {
 public:
  PropPageView() = default;
  ~PropPageView() { Destroy(); }
  PropPageView(const PropPageView&) = delete;
  PropPageView& operator=(const PropPageView&) = delete;

  bool Create(HWND parent, const RECT& rect, int id);
  HWND Window() const { return list_; }
  void AddColumn(const char* text);
  // Appends a row for the item (the view takes it); a parameter that is not shown gets none.
  HRESULT AddRow(PropPageDataBase* item);
  // Appends a row for a bare parameter, named after it, whatever its shown flag; the row holds
  // its own reference. A refused insertion answers E_FAIL (never an exception).
  HRESULT AddParamRow(IParamConfig* param);
  void RefreshRows();
  void RefreshRow(const GUID& id);
  void BeginEdit();
  // Commits (while the commit flag is set) and deletes the open editor.
  void CloseEditor();
  void Destroy();
  PropPageViewBaseControl* Editor() const { return editor_; }

  // The editors' commit flag: Enter and Tab set it, Escape clears it.
  static bool commit_flag;

 private:
  static LRESULT ListProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  PropPageDataBase* ItemData(int row) const;
  // Inserts a row named `name` holding `item` at the end; the row number or -1.
  int InsertRow(const std::string& name, PropPageDataBase* item);
  void WriteValue(int row, PropPageDataBase* item);

  HWND list_ = nullptr;
  HWND parent_ = nullptr;
  WNDPROC previous_ = nullptr;
  int focused_ = -1;
  PropPageViewBaseControl* editor_ = nullptr;
};
