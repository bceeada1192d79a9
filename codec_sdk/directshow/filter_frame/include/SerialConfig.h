// A filter's module configuration whose bulk operations run one at a time, holding one lock,
// and whose change hook may ask the filter for a follow-up (a re-typing or a reconnection of
// the output, which takes the graph's lock). The follow-up runs after the configuration's lock
// is released, since a connection holding the graph's lock reaches this configuration; while a
// bulk operation runs on the thread it waits for that operation's end.
#pragma once

#include <mutex>
#include <string>

#include "FilterConfig.h"

template <class Record>
class FilterSerialConfig : public FilterOwnedConfig<Record> {
  using Base = FilterOwnedConfig<Record>;

 public:
  FilterSerialConfig(const CLSID* clsid, ULONG stored_version, IUnknown* owner, const KVFace& face = KVFace{})
      : Base(clsid, stored_version, &block_, owner, face) {}

  // The hook's work (`Hook`) and then the follow-up it asked for.
  HRESULT OnParamsChanged(LONG count, const GUID* ids, DWORD reason) override {
    bool follow_up = false;
    const HRESULT hr = Hook(count, ids, reason, &follow_up);
    if (follow_up) {
      {
        std::lock_guard<std::recursive_mutex> g(config_lock_);
        follow_up_due_ = true;
      }
      RunDeferred();
    }
    return hr;
  }

  // One commit at a time (pages, the graph thread and the registry load meet here).
  // Pending values are set under the same lock (the framework reads the changed marks).
  HRESULT SetValue(const GUID* id, VARIANT* value) override {
    return Serial([&] { return Base::SetValue(id, value); });
  }
  HRESULT ApplyPending(DWORD reason) override {
    return Serial([&] { return Base::ApplyPending(reason); });
  }
  HRESULT DiscardPending() override {
    return Serial([&] { return Base::DiscardPending(); });
  }
  HRESULT ResetToDefaults() override {
    return Serial([&] { return Base::ResetToDefaults(); });
  }
  HRESULT Load(IStream* stream) override {
    return Serial([&] { return Base::Load(stream); });
  }
  HRESULT SaveToRegistry(HKEY root, LPCWSTR key, BOOL readable) override {
    return Serial([&] { return Base::SaveToRegistry(root, key, readable); });
  }
  HRESULT LoadFromRegistry(HKEY root, LPCWSTR key, BOOL readable) override {
    return Serial([&] { return Base::LoadFromRegistry(root, key, readable); });
  }

  // The text of the last refused commit.
  std::string LastError() {
    std::lock_guard<std::recursive_mutex> g(config_lock_);
    return last_error_;
  }
  // The settings in force, as the streaming thread reads them.
  Record Snapshot() {
    std::lock_guard<std::mutex> g(live_lock_);
    return installed_;
  }

 protected:
  // The hook's work; `follow_up` asks for `FollowUp` once the lock is released.
  virtual HRESULT Hook(LONG count, const GUID* ids, DWORD reason, bool* follow_up) = 0;
  // What the hook asked of the filter (its host).
  virtual void FollowUp() = 0;

  // ApplyPending unless another thread is committing (then S_FALSE).
  HRESULT TryApplyPending() {
    HRESULT hr;
    {
      std::unique_lock<std::recursive_mutex> g(config_lock_, std::try_to_lock);
      if (!g.owns_lock()) return S_FALSE;
      ++t_bulk_depth;
      hr = Base::ApplyPending(0);
      --t_bulk_depth;
    }
    RunDeferred();
    return hr;
  }

  Record block_{};      // the framework's block: committed and pending writes land here
  Record installed_{};  // what is in force
  std::recursive_mutex config_lock_;
  std::mutex live_lock_;  // guards block_ and installed_ against the streaming thread
  std::string last_error_;

 private:
  template <class F>
  HRESULT Serial(F call) {
    HRESULT hr;
    {
      std::lock_guard<std::recursive_mutex> g(config_lock_);
      ++t_bulk_depth;
      hr = call();
      --t_bulk_depth;
    }
    RunDeferred();
    return hr;
  }

  void RunDeferred() {
    if (t_bulk_depth > 0) return;
    bool due = false;
    {
      std::lock_guard<std::recursive_mutex> g(config_lock_);
      due = follow_up_due_;
      follow_up_due_ = false;
    }
    if (due) FollowUp();
  }

  // Bulk operations of this configuration type running on this thread.
  static inline thread_local int t_bulk_depth = 0;
  bool follow_up_due_ = false;
};
