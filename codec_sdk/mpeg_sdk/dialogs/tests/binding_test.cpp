// The sibling binding over folders assembled from the real deliverables.
#include <cstring>

#include "mpgdlg.h"
#include "sibling_folder.h"

using namespace mpgdlg_test;

namespace {

// Reduces the bound path to its file name, so a test can tell which file was taken without knowing
// the folder the fixture made.
std::string loaded_name(const dialog_sibling& s) { return fs::path(s.slot.path).filename().string(); }

TEST(MpgdlgBinding, AllSiblingsBindWithTheirEntries) {
  sibling_folder f;
  f.add_all_real();
  // An assertion rather than an expectation, because the entries are called further down and an
  // unbound sibling's getter returns null.
  ASSERT_EQ(f.bind(), 0);
  for (int i = 0; i < DLG_SIBLING_COUNT; ++i) {
    const dialog_sibling& s = f.libs.siblings[i];
    EXPECT_EQ(s.bound, 1) << dialog_sibling_short_name(dialog_sibling_index(i));
    // The short name doubles as the file stem: the video encoder's "mpgvout" must have come from
    // "zandumpgvout.so".
    EXPECT_EQ(loaded_name(s), std::string("zandu") + dialog_sibling_short_name(dialog_sibling_index(i)) + ".so");
    EXPECT_EQ(s.slot.path[0], '/');
  }
  // Each entry is callable through its own header's type.
  mpeg_v_settings v;
  std::memset(&v, 0, sizeof(v));
  // The record was zeroed first, so the 720 has to come from the library; a wrong entry order or
  // function type would show up here.
  f.libs.video_defaults()(&v, MPEG_V_PRESET_DVD, 1);
  EXPECT_EQ(int32_t(v.horizontal_size), 720);
  f.libs.video_performance()(&v, 0, 16);
  EXPECT_EQ(int32_t(v.rate_control_mode), 1);
  EXPECT_EQ(f.libs.video_check()(nullptr, &v, 1, 0), 0);
  // For these three entries the pointer is tested but not called, so this proves that the name
  // resolved and says nothing about the signature.
  ASSERT_NE(f.libs.reader_info_init(), nullptr);
  ASSERT_NE(f.libs.check_all(), nullptr);
  ASSERT_NE(f.libs.mxf_defaults(), nullptr);
}

TEST(MpgdlgBinding, PrefixedFilePreferredPlainNameAloneBinds) {
  {
    // The prefixed file is the real encoder, the plain one the build without its performance
    // entry: the prefixed one is taken.
    sibling_folder f;
    f.add_real("mpgvout");
    // Both files now sit in one folder. The plain one could not bind, as it lacks an entry, so
    // `bound` being 1 already rules it out before the name is compared.
    f.copy(std::string(MPGDLG_DOUBLES_DIR) + "/noperf/zandumpgvout.so", "mpgvout.so");
    ASSERT_EQ(f.bind(), 0);
    EXPECT_EQ(f.libs.siblings[DLG_SIBLING_VIDEO].bound, 1);
    EXPECT_EQ(loaded_name(f.libs.siblings[DLG_SIBLING_VIDEO]), "zandumpgvout.so");
  }
  {
    sibling_folder f;
    f.add_real("mpgvout", "mpgvout.so");
    f.add_real("mpgmux", "mpgmux.so");
    // Two siblings are enough for a result of 0; the missing ones merely stay unbound.
    ASSERT_EQ(f.bind(), 0);
    EXPECT_TRUE(f.libs.has(DLG_SIBLING_VIDEO));
    EXPECT_TRUE(f.libs.has(DLG_SIBLING_MUX));
    EXPECT_EQ(loaded_name(f.libs.siblings[DLG_SIBLING_VIDEO]), "mpgvout.so");
  }
}

TEST(MpgdlgBinding, EncoderWithoutPerformanceEntryIsFreedAndMissing) {
  sibling_folder f;
  f.copy(std::string(MPGDLG_DOUBLES_DIR) + "/noperf/zandumpgvout.so", "zandumpgvout.so");
  // The plain name is not tried once the prefixed file loaded and lacked an entry.
  f.add_real("mpgaout");
  // Still 0, because the audio encoder is there: the result tells whether an encoder was bound,
  // not whether every sibling was.
  EXPECT_EQ(f.bind(), 0);
  const dialog_sibling& v = f.libs.siblings[DLG_SIBLING_VIDEO];
  EXPECT_EQ(v.bound, 0);
  // A rejected library leaves no trace in its record: handle, loaded mark and path are all reset,
  // so nothing can refer to the freed module.
  EXPECT_EQ(v.slot.module, nullptr);
  EXPECT_EQ(v.slot.loaded, 0);
  EXPECT_EQ(v.slot.path[0], '\0');
  EXPECT_EQ(f.libs.video_defaults(), nullptr);
  EXPECT_EQ(f.libs.video_check(), nullptr);
  EXPECT_FALSE(f.libs.has_video());
  EXPECT_TRUE(f.libs.has_audio_page());
}

TEST(MpgdlgBinding, ReaderAndCheckerAloneRefuse) {
  sibling_folder f;
  f.add_real("mpgcheck");
  f.add_real("mpegin");
  // A result of 1 does not undo what was bound: the checker and the reader keep their records
  // although the dialog has no encoder to work with.
  EXPECT_EQ(f.bind(), 1);
  EXPECT_TRUE(f.libs.has(DLG_SIBLING_CHECK));
  EXPECT_TRUE(f.libs.has(DLG_SIBLING_READER));
  sibling_folder empty;
  EXPECT_EQ(empty.bind(), 1);
  // A relative folder binds nothing: only absolute paths are loaded.
  sibling_libraries libs{};
  EXPECT_EQ(bind_sibling_libraries(&libs, "."), 1);
  EXPECT_EQ(bind_sibling_libraries(&libs, nullptr), 1);
}

// Each sibling missing alone disables exactly its own record and what hangs on it.
TEST(MpgdlgBinding, EachSiblingMissingAlone) {
  for (int missing = 0; missing < DLG_SIBLING_COUNT; ++missing) {
    sibling_folder f;
    // The index serves both as position in kAllSiblings and as DLG_SIBLING_ constant, so the two
    // must keep the same order.
    for (int i = 0; i < DLG_SIBLING_COUNT; ++i)
      if (i != missing) f.add_real(kAllSiblings[i]);
    SCOPED_TRACE(kAllSiblings[missing]);
    // Removing one sibling always leaves at least two of the three encoders (video, MPEG audio,
    // PCM), hence 0 in every round.
    EXPECT_EQ(f.bind(), 0);
    for (int i = 0; i < DLG_SIBLING_COUNT; ++i) EXPECT_EQ(f.libs.siblings[i].bound, i == missing ? 0 : 1) << i;
    EXPECT_EQ(f.libs.has_video(), missing != DLG_SIBLING_VIDEO);
    EXPECT_TRUE(f.libs.has_audio_page());  // either audio library suffices
    EXPECT_EQ(f.libs.mux_defaults() != nullptr, missing != DLG_SIBLING_MUX);
    EXPECT_EQ(f.libs.mxf_defaults() != nullptr, missing != DLG_SIBLING_MXF);
    EXPECT_EQ(f.libs.check_all() != nullptr, missing != DLG_SIBLING_CHECK);
    EXPECT_EQ(f.libs.reader_get_info() != nullptr, missing != DLG_SIBLING_READER);
  }
  sibling_folder f;
  f.add_real("mxfmux");
  f.add_real("mpgcheck");
  f.add_real("mpegin");
  f.add_real("pcmaout");
  EXPECT_EQ(f.bind(), 0);  // the PCM encoder alone counts
  EXPECT_TRUE(f.libs.has_audio_page());
}

TEST(MpgdlgBinding, UnbindClearsEveryRecord) {
  sibling_folder f;
  f.add_all_real();
  ASSERT_EQ(f.bind(), 0);
  f.unbind();
  for (const dialog_sibling& s : f.libs.siblings) {
    EXPECT_EQ(s.bound, 0);
    EXPECT_EQ(s.slot.module, nullptr);
    // Entry addresses point into the unloaded library, so an unbind that left one behind would let
    // a later call jump into unmapped code.
    for (void* e : s.entries) EXPECT_EQ(e, nullptr);
  }
  // Binding again after an unbind works.
  EXPECT_EQ(f.bind(), 0);
  EXPECT_TRUE(f.libs.has_video());
}

TEST(MpgdlgDialogRecord, Layout) {
  // Five 4-byte numbers, eight single bytes and a 32-byte face name: 20 + 8 + 32 = 60. A LONG of
  // eight bytes would break this.
  EXPECT_EQ(sizeof(LOGFONTA), 60u);
  EXPECT_EQ(offsetof(mpeg_dialog_params, flags), 0u);
  EXPECT_EQ(offsetof(mpeg_dialog_params, start_page), 4u);
  EXPECT_EQ(offsetof(mpeg_dialog_params, settings), 8u);
  // The folder follows the 260-byte preset name with no padding between them.
  EXPECT_EQ(offsetof(mpeg_dialog_params, settings_folder), offsetof(mpeg_dialog_params, preset_name) + 260);
  EXPECT_EQ(sizeof(mpeg_dialog_params::reserved), 511u);
  // `two_pass` is one byte and the reserved bytes start right after it, 1 + 511 = 512 together, so
  // a new field has to be taken out of the reserved ones.
  EXPECT_EQ(offsetof(mpeg_dialog_params, reserved), offsetof(mpeg_dialog_params, two_pass) + 1);
  // An inequality, unlike the rows above, which leaves room for padding before `lookup`.
  EXPECT_EQ(offsetof(mpeg_dialog_params, font) + 60 <= offsetof(mpeg_dialog_params, lookup), true);
}

}  // namespace
