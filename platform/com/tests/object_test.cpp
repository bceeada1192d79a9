// The two object shapes: plain and aggregated, identity, lifetime, creation failures.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "com/com.h"

namespace {

// Runs the same checks over two ways of building a COM object: one on CUnknown with a static
// Create function, one on ComObjectRoot with an interface map. A table of factory templates lets
// the aggregation and identity tests loop over both. Outer plays the aggregating object, and a
// global count of live inner objects shows when they die. A further class, Tracked, records its
// construction and teardown steps while global switches make creation fail at chosen points. Tests
// share these globals, so each has to leave no object alive.
constexpr IID IID_IInner = {0x11111111, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr IID IID_IOuter = {0x22222222, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr IID IID_INone = {0x33333333, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

struct IInner : IUnknown {
  virtual int Value() = 0;
};
struct IOuter : IUnknown {
  virtual int OuterValue() = 0;
};

int g_inner_alive = 0;

// The CUnknown shape. Its non-delegating query answers for the object itself, while the IUnknown
// methods reached through IInner go to the owner, which is the outer object when aggregated.
class InnerCUnknown : public CUnknown, public IInner {
 public:
  InnerCUnknown(IUnknown* outer, HRESULT* phr) : CUnknown("Inner", outer, phr) { ++g_inner_alive; }
  ~InnerCUnknown() override { --g_inner_alive; }
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // The cast picks the IInner base, whose address can differ from that of the CUnknown base.
    if (riid == IID_IInner) return GetInterface(static_cast<IInner*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  int Value() override { return 41; }
  static CUnknown* Create(IUnknown* outer, HRESULT* phr) { return new InnerCUnknown(outer, phr); }
};

// The same object in the interface map shape. It returns 42 where the other returns 41, so a test
// can tell which class a template really created.
class InnerMapped : public ComObjectRoot, public IInner {
 public:
  InnerMapped() { ++g_inner_alive; }
  ~InnerMapped() { --g_inner_alive; }
  BEGIN_INTERFACE_MAP(InnerMapped)
  INTERFACE_ENTRY(IID_IInner, IInner)
  END_INTERFACE_MAP()
  int Value() override { return 42; }
};

// The first row creates through a function that returns a CUnknown, the second through
// ComCreateInstance; the unused slots stay null.
const CFactoryTemplate kInnerTemplates[] = {
    {u"inner", &IID_IInner, &InnerCUnknown::Create, nullptr, nullptr},
    {u"inner mapped", &IID_IInner, nullptr, nullptr, nullptr, &ComCreateInstance<InnerMapped>},
};

// An outer object that aggregates an inner one and passes unknown requests to it.
class Outer final : public IOuter {
 public:
  // The inner object receives this pointer while the constructor is still running, which works
  // because the member initialisers have already set the count to 1 and inner_ to null.
  // IID_IUnknown must be asked for here, as an aggregate refuses any other interface at creation.
  // The result goes into a field because a constructor cannot return it.
  explicit Outer(const CFactoryTemplate& inner) {
    created = inner.CreateInstance(this, IID_IUnknown, reinterpret_cast<void**>(&inner_));
  }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IOuter) return GetInterface(this, ppv);
    // inner_ is the inner object's own IUnknown, not the delegating one. A request for an unknown
    // interface therefore ends there instead of coming back to this method without end.
    return inner_ ? inner_->QueryInterface(riid, ppv) : E_NOINTERFACE;
  }
  ULONG AddRef() override { return ref.increment(); }
  ULONG Release() override {
    // The count is kept in a local because the object may be gone by the time it is returned.
    const ULONG n = ref.decrement();
    if (n == 0) {
      // Drops the reference from creation, which is what ends the inner object's life.
      if (inner_) inner_->Release();
      delete this;
    }
    return n;
  }
  int OuterValue() override { return 7; }
  HRESULT created;
  RefCount ref{1};

 private:
  IUnknown* inner_ = nullptr;
};

}  // namespace

TEST(Aggregation, InnerThroughOuterWithOuterIdentityAndLife) {
  for (const CFactoryTemplate& shape : kInnerTemplates) {
    SCOPED_TRACE(platform_utf16_to_utf8(shape.m_Name));
    auto* outer = new Outer(shape);
    ASSERT_EQ(outer->created, S_OK);
    ASSERT_EQ(g_inner_alive, 1);
    // The inner interface through the outer object.
    IInner* inner = nullptr;
    ASSERT_EQ(outer->QueryInterface(IID_IInner, reinterpret_cast<void**>(&inner)), S_OK);
    EXPECT_EQ(inner->Value(), shape.m_lpfnCreate ? 42 : 41);
    // Its references are the outer's.
    EXPECT_EQ(outer->ref.value(), 2u);
    // Its IUnknown is the outer's; it reaches the outer's own interfaces.
    IUnknown* identity = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    // COM identity: an aggregate must look like a single object, so asking the inner interface for
    // IUnknown gives the outer's pointer.
    EXPECT_EQ(identity, static_cast<IUnknown*>(outer));
    identity->Release();
    IOuter* back = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IOuter, reinterpret_cast<void**>(&back)), S_OK);
    EXPECT_EQ(back->OuterValue(), 7);
    back->Release();
    // Starts as a non-null value so that the check for null proves the failed query wrote to it.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(inner->QueryInterface(IID_INone, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // The inner lives as long as the outer holds it.
    inner->Release();
    // That release took the outer's count from 2 to 1, so neither object has gone yet.
    EXPECT_EQ(g_inner_alive, 1);
    outer->Release();
    EXPECT_EQ(g_inner_alive, 0);
  }
}

TEST(Aggregation, OnlyIUnknownMayBeAskedOfAnAggregate) {
  for (const CFactoryTemplate& shape : kInnerTemplates) {
    auto* outer = new Outer(shape);
    void* p = reinterpret_cast<void*>(1);
    // A second inner is requested for the same outer, this time by IInner. Handing that out would
    // leave the outer without the non-delegating pointer it needs to control the inner's life.
    EXPECT_EQ(shape.CreateInstance(outer, IID_IInner, &p), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(g_inner_alive, 1);  // only the outer's own inner
    outer->Release();
  }
  EXPECT_EQ(g_inner_alive, 0);
}

TEST(PlainObjects, IdentityAndCounting) {
  for (const CFactoryTemplate& shape : kInnerTemplates) {
    IInner* inner = nullptr;
    ASSERT_EQ(shape.CreateInstance(nullptr, IID_IInner, reinterpret_cast<void**>(&inner)), S_OK);
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a)), S_OK);
    IInner* again = nullptr;
    ASSERT_EQ(a->QueryInterface(IID_IInner, reinterpret_cast<void**>(&again)), S_OK);
    ASSERT_EQ(again->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b)), S_OK);
    // Two queries by different routes must give the same IUnknown pointer, since COM clients
    // compare those pointers to decide whether they hold the same object.
    EXPECT_EQ(a, b);
    EXPECT_EQ(again, inner);
    // A live object must keep the module loaded; the check after the loop shows that the hold ends
    // with the last object.
    EXPECT_FALSE(ComModuleCanUnload());
    a->Release();
    b->Release();
    again->Release();
    EXPECT_EQ(g_inner_alive, 1);
    // The three queried references are gone, so this drops the one from creation and the count
    // reaches 0.
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(g_inner_alive, 0);
  }
  EXPECT_TRUE(ComModuleCanUnload());
}

namespace {

struct Events {
  int constructed = 0, final_constructs = 0, final_releases = 0, destroyed = 0;
  ULONG count_in_final_construct = 0;
};
Events g_events;
// Tracked is created without arguments, so the test steers it through this result and the flag
// below.
HRESULT g_final_construct_result = S_OK;
bool g_throw_in_constructor = false;

class Tracked : public ComObjectRoot, public IInner {
 public:
  Tracked() {
    // Throws before the counter moves. C++ does not run the destructor of an object whose
    // constructor threw, so both constructed and destroyed stay 0.
    if (g_throw_in_constructor) throw std::runtime_error("no");
    ++g_events.constructed;
  }
  ~Tracked() { ++g_events.destroyed; }
  BEGIN_INTERFACE_MAP(Tracked)
  INTERFACE_ENTRY(IID_IInner, IInner)
  END_INTERFACE_MAP()
  HRESULT FinalConstruct() {
    ++g_events.final_constructs;
    // A reference taken and dropped here must not destroy the object.
    AddRef();
    // A result of 1 shows that the creator already holds a reference. Starting from 0, this pair
    // would go 0, 1, 0 and destroy the object in the middle of its own creation.
    g_events.count_in_final_construct = Release();
    return g_final_construct_result;
  }
  void FinalRelease() { ++g_events.final_releases; }
  int Value() override { return 1; }
};

}  // namespace

TEST(PlainObjects, CreationHoldsTheCountAndUndoesFailures) {
  // Each row names the failure point and the counts expected right after creation. Once the
  // constructor has finished, a later failure must still run FinalRelease and the destructor once
  // each; a throwing constructor runs neither and comes back as E_OUTOFMEMORY instead of escaping
  // as an exception.
  struct Row {
    const char* what;
    HRESULT final_construct;
    bool throws;
    const IID* iid;
    HRESULT result;
    int constructed, final_releases, destroyed;
  } rows[] = {
      {"success", S_OK, false, &IID_IInner, S_OK, 1, 0, 0},
      {"FinalConstruct fails", E_FAIL, false, &IID_IInner, E_FAIL, 1, 1, 1},
      {"interface missing", S_OK, false, &IID_INone, E_NOINTERFACE, 1, 1, 1},
      {"constructor throws", S_OK, true, &IID_IInner, E_OUTOFMEMORY, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Counts start afresh for each row, as the expected numbers are per creation.
    g_events = {};
    g_final_construct_result = r.final_construct;
    g_throw_in_constructor = r.throws;
    IInner* p = nullptr;
    EXPECT_EQ(ComCreateInstance<Tracked>(nullptr, *r.iid, reinterpret_cast<void**>(&p)), r.result);
    EXPECT_EQ(g_events.constructed, r.constructed);
    EXPECT_EQ(g_events.final_releases, r.final_releases);
    EXPECT_EQ(g_events.destroyed, r.destroyed);
    // A constructor that threw means FinalConstruct was not reached, so there is no count to
    // check.
    if (r.constructed) {
      EXPECT_EQ(g_events.count_in_final_construct, 1u);
    }
    // In the success row teardown happens here, on the last release, and must run each step once.
    if (p) {
      EXPECT_EQ(p->Release(), 0u);
      EXPECT_EQ(g_events.final_releases, 1);
      EXPECT_EQ(g_events.destroyed, 1);
    }
  }
  // Puts the switches back so that a later use of Tracked does not inherit the last row's throw.
  g_final_construct_result = S_OK;
  g_throw_in_constructor = false;
  EXPECT_TRUE(ComModuleCanUnload());
}
