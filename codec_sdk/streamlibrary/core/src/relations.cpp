#include "spl/relations.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "spl/sync.h"

namespace {

// Addresses of blocks allocated for relation objects whose constructor has not yet run.
struct Registry {
  SPL::CriticalSection lock;
  std::vector<void*> blocks;
};

Registry& registry() {
  static Registry r;
  return r;
}

// Removes the entry of a block; true when it was there.
bool take_entry(void* block) {
  Registry& r = registry();
  SPL::ScopedLock hold(r.lock);
  auto it = std::find(r.blocks.begin(), r.blocks.end(), block);
  if (it == r.blocks.end()) return false;
  r.blocks.erase(it);
  return true;
}

}  // namespace

void* dmx_alloc_tracked(size_t size) noexcept {
  void* block = std::malloc(size ? size : 1);
  if (!block) return nullptr;
  Registry& r = registry();
  SPL::ScopedLock hold(r.lock);
  try {
    r.blocks.push_back(block);
  } catch (const std::bad_alloc&) {
    std::free(block);
    return nullptr;
  }
  return block;
}

namespace SPL {

BaseRelation::BaseRelation() { autoDelete = take_entry(this) ? 1 : 0; }

void BaseRelation::operator delete(void* block) noexcept {
  // Normally the constructor took the entry already; a constructor that threw before it
  // ran must not leave one behind for a later object at the same address.
  if (block) take_entry(block);
  std::free(block);
}

void BaseRelation::Release() {
  while (!children.empty()) {
    BaseRelation* child = children.back();
    children.pop_back();
    child->Release();
  }
  // A parent's RemoveChild changes only its own list, so walking a copy is safe.
  const std::vector<BaseRelation*> ups = parents;
  for (BaseRelation* parent : ups) parent->RemoveChild(this);
  parents.clear();
  if (autoDelete) delete this;
}

void BaseRelation::RemoveChild(BaseRelation* child) {
  auto it = std::find(children.begin(), children.end(), child);
  if (it != children.end()) children.erase(it);
}

void BaseRelation::AddChild(BaseRelation* child) {
  if (std::find(children.begin(), children.end(), child) != children.end()) return;
  children.push_back(child);
  child->AddParent(this);
}

void BaseRelation::AddParent(BaseRelation* parent) {
  if (std::find(parents.begin(), parents.end(), parent) == parents.end()) parents.push_back(parent);
}

void StreamStateHelper::Subscribe(BaseNotify* subscriber) {
  if (std::find(subscribers.begin(), subscribers.end(), subscriber) == subscribers.end())
    subscribers.push_back(subscriber);
}

void StreamStateHelper::Unsubscribe(BaseNotify* subscriber) {
  auto it = std::find(subscribers.begin(), subscribers.end(), subscriber);
  if (it != subscribers.end()) subscribers.erase(it);
}

void StreamStateHelper::NotifySubscribers() {
  // By index: a subscriber may subscribe elsewhere from Notify, never here.
  for (size_t i = 0; i < subscribers.size(); ++i) subscribers[i]->Notify(this);
}

BaseStreamDetector& BaseStreamDetector::operator=(const BaseStreamDetector& other) {
  if (this == &other) return *this;
  delete[] configData;
  configData = nullptr;
  configSize = 0;
  if (!other.IsDetected()) return *this;
  if (other.configData && other.configSize) SetConfigData(other.configData, other.configSize);
  detected = 1;
  return *this;
}

void BaseStreamDetector::Reset() {
  delete[] configData;
  configData = nullptr;
  configSize = 0;
  detected = 0;
}

bool BaseStreamDetector::SetConfigData(const uint8_t* data, uint32_t size) {
  delete[] configData;
  configData = nullptr;
  configSize = 0;
  if (size == 0) return true;
  uint8_t* block = new (std::nothrow) uint8_t[size];
  if (!block) return false;
  if (data)
    std::memcpy(block, data, size);
  else
    std::memset(block, 0, size);
  configData = block;
  configSize = size;
  return true;
}

}  // namespace SPL
