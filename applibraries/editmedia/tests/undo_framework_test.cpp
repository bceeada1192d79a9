// The undo framework: history rows of the manager, group order, wrapper value semantics and
// the play-location element on the player stand-in (and on a player without the extended
// interface).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlaylocElement.h"
#include "UndoManager.h"
#include "assert_capture.h"
#include "outside/recording.h"
#include "player_standin/session.h"
#include "stub_player.h"

using namespace EditMediaUndo;

namespace {

// Logs "u<id>" or "r<id>" into a shared journal and answers a fixed result.
class Journaled : public UndoElement {
 public:
  Journaled(std::vector<std::string>* journal, std::string id, bool result = true)
      : journal_(journal), id_(std::move(id)), result_(result) {}
  Journaled* Clone() const override { return new Journaled(*this); }
  bool Undo() override {
    journal_->push_back("u" + id_);
    return result_;
  }
  bool Redo() override {
    journal_->push_back("r" + id_);
    return result_;
  }
  void Rename(std::string id) { id_ = std::move(id); }

 private:
  std::vector<std::string>* journal_;
  std::string id_;
  bool result_;
};

UndoElementWrapper Wrap(const UndoElement& e) {
  UndoElementWrapper w;
  w.SetUndoElement(e);
  return w;
}

UndoGroup Group(std::vector<std::string>* journal, std::initializer_list<const char*> ids, bool result = true) {
  UndoGroup g;
  for (const char* id : ids) EXPECT_TRUE(g.AddUndoElement(Wrap(Journaled(journal, id, result))));
  return g;
}

using Texts = std::vector<std::string>;

}  // namespace

TEST(UndoManager, HistoryRows) {
  AssertCapture asserts;
  Texts j;
  UndoManager m;
  EXPECT_FALSE(m.CanUndo());
  EXPECT_FALSE(m.CanRedo());
  EXPECT_FALSE(m.Undo());
  EXPECT_FALSE(m.Redo());
  EXPECT_EQ(m.UndoIndex(), -1);

  for (const char* g : {"1", "2", "3"}) EXPECT_TRUE(m.AddUndoGroup(Group(&j, {g})));
  EXPECT_EQ(m.UndoIndex(), 2);
  EXPECT_FALSE(m.CanRedo());
  EXPECT_TRUE(m.Undo());
  EXPECT_TRUE(m.Undo());
  EXPECT_EQ(j, (Texts{"u3", "u2"}));
  EXPECT_TRUE(m.CanUndo());
  EXPECT_TRUE(m.CanRedo());
  // G4 drops the redo tail: history G1, G4.
  EXPECT_TRUE(m.AddUndoGroup(Group(&j, {"4"})));
  EXPECT_EQ(m.Size(), 2u);
  EXPECT_EQ(m.UndoIndex(), 1);
  EXPECT_FALSE(m.CanRedo());
  EXPECT_FALSE(m.Redo());
  j.clear();
  EXPECT_TRUE(m.Undo());
  EXPECT_TRUE(m.Undo());
  EXPECT_FALSE(m.Undo());
  EXPECT_EQ(j, (Texts{"u4", "u1"}));
  EXPECT_TRUE(m.Redo());
  EXPECT_EQ(j.back(), "r1");
  EXPECT_TRUE(m.Undo());

  // Everything undone: a new group replaces the whole history.
  EXPECT_EQ(m.UndoIndex(), -1);
  EXPECT_TRUE(m.AddUndoGroup(Group(&j, {"5"})));
  EXPECT_EQ(m.Size(), 1u);
  EXPECT_EQ(m.UndoIndex(), 0);
  EXPECT_FALSE(m.CanRedo());
  EXPECT_TRUE(asserts.Take().empty());

  // An empty group is refused and changes nothing.
  EXPECT_FALSE(m.AddUndoGroup(UndoGroup()));
  EXPECT_EQ(asserts.Take(), Texts{"!bIsEmpty"});
  EXPECT_EQ(m.Size(), 1u);
  EXPECT_EQ(m.UndoIndex(), 0);

  // A clone keeps the cursor and is independent.
  std::unique_ptr<UndoManager> copy(m.Clone());
  EXPECT_TRUE(copy->Undo());
  EXPECT_TRUE(m.CanUndo());
  EXPECT_FALSE(copy->CanUndo());
}

TEST(UndoGroup, OrderAndResults) {
  AssertCapture asserts;
  Texts j;
  UndoGroup g = Group(&j, {"1", "2", "3"}, false);  // elements that fail still count
  EXPECT_TRUE(g.Undo());
  EXPECT_TRUE(g.Redo());
  EXPECT_EQ(j, (Texts{"u3", "u2", "u1", "r1", "r2", "r3"}));
  EXPECT_FALSE(UndoGroup().Undo());
  EXPECT_FALSE(UndoGroup().Redo());

  // A wrapper without element is refused.
  EXPECT_FALSE(g.AddUndoElement(UndoElementWrapper()));
  EXPECT_EQ(g.Size(), 3u);
  EXPECT_EQ(asserts.Take(), Texts{"!bIsEmpty"});

  // The manager undoes through the group: a failing group is still undone.
  UndoManager m;
  m.AddUndoGroup(g);
  j.clear();
  EXPECT_TRUE(m.Undo());
  EXPECT_FALSE(m.CanUndo());
  EXPECT_EQ(j, (Texts{"u3", "u2", "u1"}));
}

TEST(UndoElementWrapper, CopiesAreIndependent) {
  AssertCapture asserts;
  Texts j;
  Journaled original(&j, "a");
  UndoElementWrapper w = Wrap(original);
  original.Rename("changed");  // the wrapper holds its own clone
  UndoElementWrapper copy(w);
  EXPECT_NE(copy.Element(), w.Element());
  UndoElementWrapper assigned;
  assigned = w;
  EXPECT_NE(assigned.Element(), w.Element());
  const UndoElement* held = assigned.Element();
  const UndoElementWrapper& same = assigned;  // through a reference, as self-assignment comes about
  assigned = same;
  EXPECT_EQ(assigned.Element(), held);  // self-assignment keeps the element
  ASSERT_NE(assigned.Element(), nullptr);
  EXPECT_TRUE(copy.Undo());
  EXPECT_TRUE(assigned.Redo());
  EXPECT_EQ(j, (Texts{"ua", "ra"}));

  // Replacing the element of the copy leaves the original's alone.
  copy.SetUndoElement(Journaled(&j, "b"));
  j.clear();
  w.Undo();
  copy.Undo();
  EXPECT_EQ(j, (Texts{"ua", "ub"}));

  // A copied group holds clones too.
  UndoGroup g = Group(&j, {"x"});
  UndoGroup gc(g);
  EXPECT_NE(gc.At(0).Element(), g.At(0).Element());
  std::unique_ptr<UndoGroup> gclone(g.Clone());
  EXPECT_NE(gclone->At(0).Element(), g.At(0).Element());
  EXPECT_TRUE(asserts.Take().empty());

  // Empty wrappers and the root's own operations are reported.
  UndoElementWrapper empty;
  EXPECT_FALSE(empty.Undo());
  EXPECT_FALSE(empty.Redo());
  UndoElement root;
  std::unique_ptr<UndoElement> rc(root.Clone());
  EXPECT_FALSE(root.Undo());
  EXPECT_FALSE(root.Redo());
  EXPECT_EQ(asserts.Take(), (Texts{"m_undoElement.get()", "m_undoElement.get()", "false", "false", "false"}));
}

namespace {

constexpr LONGLONG kFrame = 400000;  // 25 frames a second

class PlaylocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.Open(ZDRT_DOUBLES_DIR);
    player_ = session_.player();
    control_ = session_.control();
    ASSERT_NE(control_, nullptr);
    control_->SetGrid(kFrame, 1000);  // 40 s
    BSTR file = SysAllocString(u"/m/clip.mpg");
    ASSERT_EQ(player_->SetVideoInputFile(file), S_OK);
    SysFreeString(file);
    outside_take_calls();
  }

  StandinPlayerSession session_;
  IZDPreviewPlayer* player_ = nullptr;
  IStandinPlayer* control_ = nullptr;
};

// A player without the extended interface: only its plain seek is looked at.
struct PlainPlayer : StubPlayer {
  std::vector<LONGLONG> seeks;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IZDPreviewPlayer) return E_NOINTERFACE;
    *ppv = this;
    return S_OK;
  }
  HRESULT SetPosition(LONGLONG position) override {
    seeks.push_back(position);
    return E_FAIL;  // the element's answer does not depend on the player's
  }
};

}  // namespace

TEST_F(PlaylocTest, SeeksThroughTheExtendedInterface) {
  PlaylocElement e(11 * 10000000LL, 10 * 10000000LL, player_);
  UndoElementWrapper w = Wrap(e);  // the wrapper's clone keeps all three members
  EXPECT_TRUE(w.Undo());
  EXPECT_EQ(control_->State().position, 10 * 10000000LL);
  EXPECT_TRUE(w.Redo());
  EXPECT_EQ(control_->State().position, 11 * 10000000LL);
  std::vector<std::string> seeks;
  for (const OutsideCall& c : outside_take_calls())
    if (c.slot == 44) seeks.push_back(c.args);
  EXPECT_EQ(seeks, (std::vector<std::string>{"100000000, (null), 0, (null), 1", "110000000, (null), 0, (null), 1"}));

  // A failing seek still counts as done.
  outside_script("ZDPreviewPlayer", 44, 0, E_FAIL);
  EXPECT_TRUE(w.Undo());
}

TEST(PlaylocElement, PlainSeekWithoutTheExtendedInterface) {
  AssertCapture asserts;
  PlainPlayer player;
  PlaylocElement e(5, 3, &player);
  std::unique_ptr<UndoElement> clone(e.Clone());
  EXPECT_TRUE(clone->Undo());
  EXPECT_TRUE(clone->Redo());
  EXPECT_EQ(player.seeks, (std::vector<LONGLONG>{3, 5}));
  // Without a player: reported, nothing is called.
  PlaylocElement none(5, 3, nullptr);
  EXPECT_TRUE(none.Undo());
  EXPECT_EQ(asserts.Take(), Texts{"m_pZDPlayer"});
}
