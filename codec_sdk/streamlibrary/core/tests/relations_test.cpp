#include "spl/relations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

int g_destroyed = 0;

class Node : public SPL::BaseRelation {
 public:
  ~Node() override { ++g_destroyed; }
};

class Quiet : public SPL::BaseRelation {};  // counts nothing: used across threads

class Thrower : public SPL::BaseRelation {
 public:
  explicit Thrower(bool fail) {
    if (fail) throw std::runtime_error("construction failed");
  }
};

// A relation whose own base is not the first: its registry entry must not survive a
// constructor that throws before the relation base runs.
struct ThrowingFirst {
  explicit ThrowingFirst(bool fail) {
    if (fail) throw std::runtime_error("first base failed");
  }
};
class LateRelation : public ThrowingFirst, public SPL::BaseRelation {
 public:
  explicit LateRelation(bool fail) : ThrowingFirst(fail) {}
};

class Descriptor : public SPL::BaseStreamDetector {
 public:
  ~Descriptor() override { ++g_destroyed; }
};

struct Counter : SPL::BaseNotify {
  int calls = 0;
  SPL::StreamStateHelper* last = nullptr;
  void Notify(SPL::StreamStateHelper* s) override {
    ++calls;
    last = s;
  }
};

enum TestState { A = 0, B = 7 };
class TestStream : public SPL::BaseStream, public SPL::StreamState<TestState> {
 public:
  void Fire(TestState s, const SPL::BaseEvent* e) { Signal(s, e); }
};

TEST(BaseRelation, HeapObjectsAutoDeleteEmbeddedOnesNot) {
  Node onStack;
  EXPECT_FALSE(onStack.IsAutoDelete());
  Node* heap = new Node;
  ASSERT_NE(heap, nullptr);
  EXPECT_TRUE(heap->IsAutoDelete());
  struct Holder {
    Node member;
  };
  auto* holder = new Holder;  // an ordinary allocation around a relation: not tracked
  EXPECT_FALSE(holder->member.IsAutoDelete());
  g_destroyed = 0;
  heap->Release();
  EXPECT_EQ(g_destroyed, 1);
  holder->member.Release();
  EXPECT_EQ(g_destroyed, 1);
  delete holder;
}

TEST(BaseRelation, GraphReleaseDeletesHeapNodesOnce) {
  Node root;  // embedded root
  Node embeddedChild;
  auto* a = new Node;
  auto* b = new Node;
  auto* shared = new Node;
  root.AddChild(a);
  root.AddChild(a);  // twice: one entry each way
  EXPECT_EQ(root.GetChildren().size(), 1u);
  EXPECT_EQ(a->GetParents().size(), 1u);
  root.AddChild(b);
  root.AddChild(&embeddedChild);
  a->AddChild(shared);
  b->AddChild(shared);
  g_destroyed = 0;
  a->Release();  // releases the shared child too and leaves root and b
  EXPECT_EQ(g_destroyed, 2);
  EXPECT_EQ(root.GetChildren().size(), 2u);
  EXPECT_TRUE(b->GetChildren().empty());
  root.Release();
  EXPECT_EQ(g_destroyed, 3);  // b; the embedded child and root stay
  EXPECT_TRUE(root.GetChildren().empty());
  EXPECT_TRUE(embeddedChild.GetParents().empty());
}

TEST(BaseRelation, ThrowingConstructorsLeaveNoRegistryEntry) {
  for (bool late : {false, true}) {
    void* address = nullptr;
    try {
      if (late) {
        new LateRelation(true);
      } else {
        new Thrower(true);
      }
    } catch (const std::runtime_error&) {
    }
    // The next allocation of the same size often lands at the freed address; whatever it
    // gets, an embedded object there must not think it lives on the heap.
    void* block = dmx_alloc_tracked(late ? sizeof(LateRelation) : sizeof(Thrower));
    ASSERT_NE(block, nullptr);
    address = block;
    SPL::BaseRelation::operator delete(block);  // drops the fresh entry again
    alignas(Node) unsigned char storage[sizeof(Node)];
    Node* embedded = new (storage) Node;
    EXPECT_FALSE(embedded->IsAutoDelete());
    embedded->~Node();
    (void)address;
  }
}

TEST(BaseRelation, RegistryIsCleanUnderConcurrentAllocation) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        Quiet* n = new Quiet;
        Quiet local;
        if (!n || !n->IsAutoDelete() || local.IsAutoDelete()) ++wrong;
        n->Release();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(BaseStream, OwnsItsDescriptor) {
  g_destroyed = 0;
  {
    SPL::StreamID id;
    id.Set(1, 0xC0, 0, 0, 0);
    SPL::BaseStream s(id, new Descriptor);
    EXPECT_EQ(s.GetStreamID()->streamId, 0xC0);
    EXPECT_NE(s.GetDescriptor(), nullptr);
    EXPECT_EQ(s.GetPayloadStream(), nullptr);
  }
  EXPECT_EQ(g_destroyed, 1);
  { SPL::BaseStream none; }
  EXPECT_EQ(g_destroyed, 1);
}

TEST(StreamState, SubscribersAreToldOncePerSignal) {
  TestStream s;
  s.Fire(B, nullptr);  // nobody listening
  Counter c1, c2;
  s.Subscribe(&c1);
  s.Subscribe(&c1);
  s.Subscribe(&c2);
  SPL::BaseEvent e(5, nullptr, 0, 0);
  s.Fire(B, &e);
  EXPECT_EQ(c1.calls, 1);
  EXPECT_EQ(c2.calls, 1);
  EXPECT_EQ(c1.last, static_cast<SPL::StreamStateHelper*>(&s));
  EXPECT_EQ(s.GetState(), B);
  EXPECT_EQ(s.GetEvent(), &e);
  s.Unsubscribe(&c1);
  s.Unsubscribe(&c1);
  s.Fire(A, nullptr);
  EXPECT_EQ(c1.calls, 1);
  EXPECT_EQ(c2.calls, 2);
  EXPECT_EQ(s.GetEvent(), nullptr);
}

}  // namespace
