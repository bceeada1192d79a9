// Settings INI files: saved files read by Python's configparser, configparser-written fixtures
// loaded, round trips of random blocks, the compare, damaged files.
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "block_checks.h"
#include "defaults.h"
#include "settings_fields.h"
#include "settings_ini.h"
#include "sibling_folder.h"
#include "type_defaults.h"
#include "win32/profile.h"

using namespace mpgdlg_test;

namespace {

using key_values = std::map<std::string, std::map<std::string, std::string>>;

// Passed as r.flags, these three bits let horzSize, vertSize, audioFreq and twoPass take part in a
// save or a load; with flags of 0 those four keys are neither written nor applied.
constexpr uint32_t kAllKeys = MPGDLG_FRAME_SIZE | MPGDLG_SAMPLE_RATE | MPGDLG_TWO_PASS;

std::string text_of(const std::string& path) {
  const std::vector<uint8_t> bytes = zandu_test::read_file(path);
  return std::string(bytes.begin(), bytes.end());
}
// The length goes along with the pointer, so content with embedded NUL bytes reaches the file
// whole; the damaged-file rows depend on that.
void write_text(const std::string& path, const std::string& text) { zandu_test::write_file(path, text.data(), text.size()); }

// configparser's view of a file: section -> key -> value (keys keep their case).
key_values parse_with_configparser(const std::string& path) {
  // Setting optionxform to str stops configparser from lower-casing keys, without which lookups
  // such as "twoPass" would miss. Interpolation is off so that a percent sign in a value stays
  // plain text. The parser is strict by default, so a section or key saved twice makes the script
  // fail and shows up in the check of r below.
  const auto r = zandu_test::run({"python3", "-c",
                                  "import configparser,sys\n"
                                  "c=configparser.ConfigParser(interpolation=None)\n"
                                  "c.optionxform=str\n"
                                  "c.read(sys.argv[1])\n"
                                  "for s in c.sections():\n"
                                  "  for k,v in c[s].items(): print(s+'\\t'+k+'\\t'+v)\n",
                                  path});
  // A function that returns a value cannot use ASSERT, so a failed run is recorded here and the
  // caller goes on with whatever output there was.
  EXPECT_TRUE(r.ok()) << r.err;
  key_values kv;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    // The first two tabs are the separators. For "basic\ttwoPass\t1", a is 5 and b is 13: the
    // section is the first 5 characters, the key the 7 from position 6, and the value everything
    // from position 14, further tabs included.
    const size_t a = line.find('\t'), b = line.find('\t', a + 1);
    kv[line.substr(0, a)][line.substr(a + 1, b - a - 1)] = line.substr(b + 1);
  }
  return kv;
}

// A fixture written by configparser from "section|key=value" lines.
void write_with_configparser(const std::string& path, const std::vector<std::string>& entries) {
  // Entries reach the script on standard input, one per line. Each needs a '|' and, after it, a
  // '='; only the first of each splits, so a value may itself contain '='. A malformed entry
  // raises an error in Python and fails the run. configparser writes "key = value" with spaces
  // around the sign, so the loader also has to cope with those.
  std::string input;
  for (const std::string& e : entries) input += e + "\n";
  const auto r = zandu_test::run({"python3", "-c",
                                  "import configparser,sys\n"
                                  "c=configparser.ConfigParser(interpolation=None)\n"
                                  "c.optionxform=str\n"
                                  "for line in sys.stdin.read().splitlines():\n"
                                  "  s,kv=line.split('|',1); k,v=kv.split('=',1)\n"
                                  "  if not c.has_section(s): c.add_section(s)\n"
                                  "  c[s][k]=v\n"
                                  "with open(sys.argv[1],'w') as f: c.write(f)\n",
                                  path},
                                 60, input);
  ASSERT_TRUE(r.ok()) << r.err;
}

// The binding without the cross-checker: loads are not validated.
const sibling_libraries& unchecked() {
  // Built once, on first use, from a copy. Clearing the checker's bound field in the copy leaves
  // the binding that the other tests get from all_siblings() as it was.
  static sibling_libraries libs = [] {
    sibling_libraries l = all_siblings();
    l.siblings[DLG_SIBLING_CHECK].bound = 0;
    return l;
  }();
  return libs;
}

// Each test runs on a new fixture object and so gets a temporary folder of its own. The captured
// messages are shared by all tests, hence the clearing in SetUp; tests that count messages rely on
// it.
class MpgdlgIni : public testing::Test {
 protected:
  void SetUp() override {
    ZANDU_REQUIRE_PEER("python3");
    captured_messages().clear();
  }
  std::string file(const std::string& name) const { return dir_.file(name); }
  zandu_test::TempDir dir_;
};

TEST_F(MpgdlgIni, SavedFileReadsInConfigparser) {
  mpeg_all_settings b = type_defaults(4, 1);
  // A negative value shows that the sign survives in the text, checked below as "-8".
  b.video.frame_centre_horizontal_offset = -8;
  mpeg_dialog_params r{};
  r.flags = kAllKeys;
  r.two_pass = 1;
  const std::string path = file("dvd.ini");
  ASSERT_EQ(save_settings_ini(capture_lookup, all_siblings(), &r, &b, path.c_str()), 0);
  const key_values kv = parse_with_configparser(path);
  // Exactly five sections, together with the five names looked up next, rules out any extra
  // section.
  ASSERT_EQ(kv.size(), 5u);
  for (const char* s : {"basic", "video", "audio", "multiplex", "advVideo"}) EXPECT_EQ(kv.count(s), 1u) << s;
  size_t keys = 0;
  for (const auto& [section, values] : kv)
    for (const auto& [key, value] : values) {
      ++keys;
      char* end = nullptr;
      const long v = std::strtol(value.c_str(), &end, 10);
      // Converting the number back to text accepts only the plain decimal form: "007" parses as 7
      // and prints as "7", so it would fail, as would "+5", trailing characters or a number too
      // large for long.
      EXPECT_TRUE(!value.empty() && *end == '\0' && std::to_string(v) == value) << key << "=" << value;
    }
  // The total matches only because kAllKeys is set; the optional keys are part of the count.
  EXPECT_EQ(keys, settings_ini_key_count());
  EXPECT_EQ(kv.at("basic").at("settingsVersion"), "2");
  EXPECT_EQ(kv.at("basic").at("twoPass"), "1");
  // The bit rate is a floating-point member but the file holds a whole number, so the expected
  // text comes from the truncated value.
  EXPECT_EQ(kv.at("video").at("constBitrate"), std::to_string(int64_t(b.video.bit_rate)));
  EXPECT_EQ(kv.at("advVideo").at("frameCentreHorizontalOffset"), "-8");
  EXPECT_EQ(kv.at("advVideo").at("intra_q[63]"), std::to_string(b.video.intra_q[63]));
  // Without the flags the optional keys stay out.
  r.flags = 0;
  const std::string plain = file("plain.ini");
  ASSERT_EQ(save_settings_ini(nullptr, all_siblings(), &r, &b, plain.c_str()), 0);
  const key_values p = parse_with_configparser(plain);
  for (const char* k : {"horzSize", "vertSize", "audioFreq", "twoPass"}) EXPECT_EQ(p.at("basic").count(k), 0u) << k;
}

TEST_F(MpgdlgIni, ConfigparserFixturesLoadAsTheRowsSay) {
  const mpeg_all_settings start = type_defaults(2, 1);
  mpeg_dialog_params r{};
  // Every call starts afresh: it rewrites the same file and resets the block, the parameters and
  // the captured messages. The cases therefore don't depend on each other, and any message seen
  // after a call comes from that call.
  auto load = [&](const std::vector<std::string>& entries, uint32_t flags, mpeg_all_settings* b) {
    const std::string path = file("fixture.ini");
    write_with_configparser(path, entries);
    *b = start;
    r = mpeg_dialog_params{};
    r.flags = flags;
    captured_messages().clear();
    return load_settings_ini(capture_lookup, all_siblings(), &r, b, path.c_str(), 0);
  };
  mpeg_all_settings b;
  // Optional keys under their flags.
  const std::vector<std::string> sized = {"basic|horzSize=640", "basic|vertSize=480", "basic|audioFreq=44100",
                                          "basic|twoPass=1", "video|aspectRatio=2"};
  ASSERT_EQ(load(sized, 0, &b), 0);
  // The unary plus hands EXPECT_EQ a temporary value rather than a reference to the member, so
  // members that cannot be bound to a reference can be compared too.
  EXPECT_EQ(+b.video.horizontal_size, +start.video.horizontal_size);
  EXPECT_EQ(+b.audio_sample_rate, +start.audio_sample_rate);
  EXPECT_EQ(r.two_pass, 0);
  ASSERT_EQ(load(sized, kAllKeys, &b), 0);
  EXPECT_EQ(+b.video.horizontal_size, 640);
  EXPECT_EQ(+b.video.vertical_size, 480);
  EXPECT_EQ(+b.audio_sample_rate, 44100);
  EXPECT_EQ(r.two_pass, 1);
  // Version 1: mux type 6 becomes 7, a pad percentage of 90 becomes 0; not in version 2.
  ASSERT_EQ(load({"multiplex|programStreamType=6", "advVideo|padFramePercentage=90"}, 0, &b), 0) << captured_messages().size();
  // The fixture has no settingsVersion key, and that is what makes it count as version 1 and get
  // its old values converted.
  EXPECT_EQ(mux_type(&b), 7);
  EXPECT_EQ(+b.video.pad_frame_percentage, 0);
  // (The checker refuses mux type 6 in a version-2 file.)
  ASSERT_EQ(load({"basic|settingsVersion=2", "advVideo|padFramePercentage=90"}, 0, &b), 0);
  EXPECT_EQ(+b.video.pad_frame_percentage, 90);
  // rateControlMode 0 loads as 1; 128 stays.
  ASSERT_EQ(load({"video|rateControlMode=0"}, 0, &b), 0);
  EXPECT_EQ(+b.video.rate_control_mode, 1);
  ASSERT_EQ(load({"video|rateControlMode=128"}, 0, &b), 0);
  EXPECT_EQ(+b.video.rate_control_mode, 128);
  // Negative values load: a frame-centre offset of -8, perfLevel -1.
  ASSERT_EQ(load({"advVideo|frameCentreHorizontalOffset=-8", "basic|perfLevel=-1"}, 0, &b), 0);
  EXPECT_EQ(+b.video.frame_centre_horizontal_offset, -8);
  EXPECT_EQ(+b.performance_level, -1);
  // A matrix with one element missing loads the others but switches the user matrix off.
  std::vector<std::string> matrix = {"advVideo|user_iquant=1"};
  // Element i is given 16 + i, so intra_q[5] must load as 21, while the omitted intra_q[17] must
  // keep the value it had in start.
  for (int i = 0; i < 64; ++i)
    if (i != 17) matrix.push_back("advVideo|intra_q[" + std::to_string(i) + "]=" + std::to_string(16 + i));
  ASSERT_EQ(load(matrix, 0, &b), 0);
  EXPECT_EQ(+b.video.user_iquant, 0);
  EXPECT_EQ(b.video.intra_q[5], 21);
  EXPECT_EQ(b.video.intra_q[17], start.video.intra_q[17]);
  // The missing element is added after intra_q[63]; the matrix counts as complete whatever the
  // order of its keys.
  matrix.push_back("advVideo|intra_q[17]=99");
  ASSERT_EQ(load(matrix, 0, &b), 0);
  EXPECT_EQ(+b.video.user_iquant, 1);
  EXPECT_EQ(b.video.intra_q[17], 99);
  // Section names without regard to case.
  ASSERT_EQ(load({"Basic|perfLevel=5"}, 0, &b), 0);
  EXPECT_EQ(+b.performance_level, 5);
  ASSERT_EQ(load({"ADVVIDEO|qtNoiseSensitivity=3"}, 0, &b), 0);
  EXPECT_EQ(+b.video.noise_sensitivity, 3);
  // No known key: refused with its message, the block untouched.
  mpeg_all_settings before = start;
  const std::string none_path = file("fixture.ini");
  // Both sections are known but neither key is, so finding a section is not enough for a load to
  // succeed.
  ASSERT_EQ(load({"basic|nothing=1", "video|closedGOPs=1"}, 0, &b), 2);
  EXPECT_EQ(std::memcmp(&b, &before, sizeof(b)), 0);
  ASSERT_EQ(captured_messages().size(), 1u);
  EXPECT_EQ(captured_messages()[0], "Unable to read from settings file " + none_path + ".");
  // Unknown sections only: the same message.
  ASSERT_EQ(load({"other|perfLevel=1"}, 0, &b), 2);
  EXPECT_EQ(captured_messages().size(), 1u);
  // Outside the SD limits under 0x200000.
  ASSERT_EQ(load({"basic|horzSize=1920", "basic|vertSize=1080"}, MPGDLG_FRAME_SIZE | MPGDLG_SD_ONLY, &b), 2);
  EXPECT_EQ(captured_messages().back(), "Invalid settings, must be within SDTV limits.");
  // The checker's refusal: 2, with its own message.
  ASSERT_EQ(load({"video|frameRateCode=0"}, 0, &b), 2);
  EXPECT_EQ(std::memcmp(&b, &before, sizeof(b)), 0);
}

// The bytes of the block that some key stores.
std::vector<bool> stored_bytes() {
  // One flag per byte of mpeg_all_settings. The round-trip test uses it to tell bytes that must
  // come from the file from bytes the load must leave alone.
  std::vector<bool> m(sizeof(mpeg_all_settings), false);
  const auto& f = settings_fields();
  for (size_t i = 0; i < settings_ini_key_count(); ++i) {
    // The width follows the field kind: an I32 marks 4 bytes from its offset, an F64 marks 8, a
    // signed or unsigned byte marks 1. Other kinds, such as the version and the two-pass switch,
    // get 0 and mark nothing in the block.
    size_t n = f[i].kind == FIELD_I32 ? 4 : f[i].kind == FIELD_F64 ? 8 : f[i].kind == FIELD_S8 || f[i].kind == FIELD_U8 ? 1 : 0;
    for (size_t k = 0; k < n; ++k) m[f[i].offset + k] = true;
  }
  return m;
}

TEST_F(MpgdlgIni, RandomBlocksRoundTrip) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(103);
  const std::vector<bool> stored = stored_bytes();
  const auto& fields = settings_fields();
  for (int n = 0; n < 3; ++n) {
    mpeg_all_settings b = type_defaults(int32_t(3 + rng() % 2), int32_t(rng() % 2));
    mpeg_dialog_params r{};
    r.flags = kAllKeys;
    r.two_pass = uint8_t(rng() % 2);
    for (size_t i = 0; i < settings_ini_key_count(); ++i) {
      const settings_field& f = fields[i];
      // The two-pass switch was already set to 0 or 1 above, and the version is not a setting to
      // randomise, so both are left out.
      if (f.kind == FIELD_VERSION || f.kind == FIELD_TWO_PASS) continue;
      // The remainder runs from 0 to 200000, giving values from -100000 to 100000, so negative
      // numbers are covered for fields that can hold them.
      write_field(f, &b, &r, int32_t(rng() % 200001) - 100000);
    }
    // What the load derives itself is kept consistent.
    b.video.mpeg_type = 4;
    // These assignments must follow the random loop, or it would overwrite them. A mode of 0, for
    // one, would come back from the load as 1 and break the byte comparison.
    b.video.rate_control_mode = 128;
    b.video.auto_vector_lengths = 0;
    b.video.frame_rate_code = int32_t(1 + rng() % 8);
    // Derived from the code chosen just above (1 to 8), because the load works out the rate from
    // the code in the same way.
    b.video.frame_rate = frame_rate_of_code(b.video.frame_rate_code);
    b.video.horizontal_size = int32_t(16 + rng() % 2000);
    b.video.vertical_size = -int32_t(1 + rng() % 100);
    b.audio_sample_rate = int32_t(1 + rng() % 96000);
    b.video.user_iquant = 1;
    b.video.user_niquant = 1;
    const std::string path = file("round" + std::to_string(n) + ".ini");
    // Random settings need not pass the checker, so both the save and the load use the binding
    // without it.
    ASSERT_EQ(save_settings_ini(capture_lookup, unchecked(), &r, &b, path.c_str()), 0);
    // Load over a different block: stored bytes come from the file, the rest stays.
    mpeg_all_settings target;
    auto* t = reinterpret_cast<uint8_t*>(&target);
    // Random filler in every byte makes a stray write to a byte that no key stores show up as a
    // difference from before.
    for (size_t i = 0; i < sizeof(target); ++i) t[i] = uint8_t(rng());
    // Set after the filler so that the old rate is a known number and no MPEG frame rate; the
    // final comparison then proves that the load replaced it.
    target.video.frame_rate = 0.5;
    const mpeg_all_settings before = target;
    mpeg_dialog_params loaded{};
    loaded.flags = kAllKeys;
    ASSERT_EQ(load_settings_ini(capture_lookup, unchecked(), &loaded, &target, path.c_str(), 0), 0);
    EXPECT_EQ(loaded.two_pass, r.two_pass);
    const auto* want = reinterpret_cast<const uint8_t*>(&b);
    const auto* was = reinterpret_cast<const uint8_t*>(&before);
    const size_t rate_at = offsetof(mpeg_all_settings, video) + offsetof(mpeg_v_settings, frame_rate);
    for (size_t i = 0; i < sizeof(target); ++i) {
      // The eight bytes of frame_rate are skipped here because the load derives them from the
      // frame rate code; they are compared as a number after the loop.
      if (i >= rate_at && i < rate_at + 8) continue;
      EXPECT_EQ(t[i], stored[i] ? want[i] : was[i]) << "byte " << i << " round " << n;
    }
    EXPECT_EQ(target.video.frame_rate, b.video.frame_rate);
  }
}

TEST_F(MpgdlgIni, Compare) {
  const sibling_libraries& libs = all_siblings();
  mpeg_dialog_params r{};
  mpeg_all_settings b;
  std::memset(&b, 0, sizeof(b));
  // Fills the block and also puts the name of the matching built-in preset into r.preset_name,
  // which is what the compare then looks up.
  InitSettingsForType(libs, &r, &b, 4, 1);
  ASSERT_EQ(std::string(r.preset_name), "Internal DVD PAL");
  // The compare gives 0 for equal, 1 for a difference up to the motion entries and 2 when the
  // first difference lies in the matrix part, its switch included.
  EXPECT_EQ(compare_settings_ini(libs, &r, &b), 0);
  // A caller's size and rate outside the preset compare equal.
  b.video.horizontal_size = 704;
  EXPECT_EQ(compare_settings_ini(libs, &r, &b), 0);
  b.video.level = 4;
  EXPECT_EQ(compare_settings_ini(libs, &r, &b), 1);
  b.video.level = 8;
  // "Internal" elsewhere in the name is not a built-in preset: a file name without a folder.
  std::strcpy(r.preset_name, "My Internal DVD PAL");
  EXPECT_EQ(compare_settings_ini(libs, &r, &b), 1);

  // A file: equal, a difference up to the motion entries, a difference in the matrices.
  const std::string folder = dir_.path() + "/";
  // Only the pointer is kept, so folder has to outlive each use of r. The trailing slash is needed
  // because names are appended to it directly.
  r.presets_folder = folder.c_str();
  b.video.user_iquant = 1;
  ASSERT_EQ(save_settings_ini(nullptr, libs, &r, &b, (folder + "dvd.ini").c_str()), 0);
  // A bare name is looked up as folder plus "dvd" plus ".ini"; the full path tried next must lead
  // to the same file.
  std::strcpy(r.preset_name, "dvd");
  EXPECT_EQ(compare_settings_ini(libs, &r, &b), 0);
  std::strcpy(r.preset_name, (folder + "dvd.ini").c_str());
  EXPECT_EQ(compare_settings_ini(libs, &r, &b), 0);
  // Flipping the lowest bit always gives a different value, and the same operation later restores
  // it.
  b.video.intra_q[3] ^= 1;
  EXPECT_EQ(compare_settings_ini(libs, &r, &b), 2);
  b.video.user_iquant = 0;  // the matrix is not compared while it is off, the switch is
  EXPECT_EQ(compare_settings_ini(libs, &r, &b), 2);
  b.video.user_iquant = 1;
  b.video.intra_q[3] ^= 1;
  b.video.motion_data[7].syb += 1;
  EXPECT_EQ(compare_settings_ini(libs, &r, &b), 1);
  b.video.motion_data[7].syb -= 1;
  // Bit rates compare as the whole numbers the file holds.
  b.video.bit_rate += 0.5;
  // The stored number has no fraction, so an extra 0.5 is dropped before comparing. Adding 1 more
  // makes it 1.5 above the start, which moves the whole part by one and counts as a difference.
  EXPECT_EQ(compare_settings_ini(libs, &r, &b), 0);
  b.video.bit_rate += 1;
  EXPECT_EQ(compare_settings_ini(libs, &r, &b), 1);
  b.video.bit_rate -= 1.5;
  // Missing keys compare equal.
  const std::string path = folder + "dvd.ini";
  // A null value deletes the one key; in the next call a null key deletes the whole section, the
  // profile and the matrices with it. The block is then changed in just those places, and the
  // compare still has to give 0.
  WritePrivateProfileStringA("video", "aspectRatio", nullptr, path.c_str());
  WritePrivateProfileStringA("advVideo", nullptr, nullptr, path.c_str());
  b.video.aspect_ratio = 3;
  b.video.profile = 1;
  EXPECT_EQ(compare_settings_ini(libs, &r, &b), 0);
  // An unreadable file, or no presets folder, differs.
  std::strcpy(r.preset_name, "absent");
  EXPECT_EQ(compare_settings_ini(libs, &r, &b), 1);
  r.presets_folder = nullptr;
  std::strcpy(r.preset_name, "dvd");
  // The file dvd.ini still exists, but without a presets folder a bare name cannot be turned into
  // a path.
  EXPECT_EQ(compare_settings_ini(libs, &r, &b), 1);
}

TEST_F(MpgdlgIni, PresetNameFromPath) {
  mpeg_dialog_params r{};
  const std::string folder = dir_.path() + "/";
  r.presets_folder = folder.c_str();
  const mpeg_all_settings b = type_defaults(4, 1);
  const std::string path = folder + "my.dvd.ini";
  ASSERT_EQ(save_settings_ini(nullptr, all_siblings(), &r, &b, path.c_str()), 0);
  mpeg_all_settings t = b;
  // The last argument of 1 asks the load to set the preset name from the path; the other tests
  // pass 0.
  ASSERT_EQ(load_settings_ini(nullptr, all_siblings(), &r, &t, path.c_str(), 1), 0);
  // The presets folder and only the last extension are cut off, so the dot inside "my.dvd" stays.
  EXPECT_EQ(std::string(r.preset_name), "my.dvd");
  r.presets_folder = "/elsewhere/";
  ASSERT_EQ(load_settings_ini(nullptr, all_siblings(), &r, &t, path.c_str(), 1), 0);
  // The file lies outside the presets folder, so the full path is kept, extension included, and
  // the compare can still find it.
  EXPECT_EQ(std::string(r.preset_name), path);
  // A path longer than the name field leaves it empty (and the compare reports a difference).
  const std::string long_path = "/" + std::string(300, 'x') + "/a.ini";
  std::strcpy(r.preset_name, "something");
  set_preset_name_from_path(&r, long_path.c_str());
  EXPECT_EQ(r.preset_name[0], '\0');
  EXPECT_EQ(compare_settings_ini(all_siblings(), &r, &t), 1);
  // With its terminator this name takes 260 bytes and must be stored whole.
  const std::string fits(259, 'y');
  set_preset_name_from_path(&r, fits.c_str());
  EXPECT_EQ(std::string(r.preset_name), fits);
}

TEST_F(MpgdlgIni, DamagedFiles) {
  const sibling_libraries& libs = all_siblings();
  const mpeg_all_settings good = type_defaults(4, 1);
  mpeg_dialog_params r{};
  const std::string saved = file("good.ini");
  ASSERT_EQ(save_settings_ini(nullptr, libs, &r, &good, saved.c_str()), 0);
  const std::string text = text_of(saved);
  // Another type than the saved block, so values taken from the file can be told apart from values
  // left over.
  const mpeg_all_settings start = type_defaults(2, 0);
  struct row {
    const char* name;
    std::string content;
  };
  std::string binary;
  std::mt19937 rng(7);
  for (int i = 0; i < 4000; ++i) binary.push_back(char(rng()));
  // The last row gives its length of 20 explicitly: 7 characters for the section, the NUL, 11 for
  // the key and value, and the line end. Without it the string would stop at the NUL and hold only
  // "[basic]".
  const row rows[] = {
      {"truncated", text.substr(0, text.size() / 2)},
      {"truncated mid-line", text.substr(0, text.size() / 3 + 7)},
      {"binary", binary},
      {"binary with a section", "[video]\n" + binary},
      {"duplicated sections", text + "[video]\naspectRatio=9\n[advVideo]\nlevel=99\n"},
      {"huge numbers", "[advVideo]\nlevel=99999999999999999999\nprofile=4\n[basic]\nperfLevel=-99999999999\n"},
      {"empty", ""},
      {"nul bytes", std::string("[basic]\0perfLevel=3\n", 20)},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    const std::string path = file("damaged.ini");
    write_text(path, c.content);
    mpeg_all_settings b = start;
    const int result = load_settings_ini(capture_lookup, libs, &r, &b, path.c_str(), 0);
    // Damage may end in a load or a refusal, and which one is left open; what matters is that a
    // refusal changes no byte of the block.
    ASSERT_TRUE(result == 0 || result == 2);
    if (result == 2) {
      EXPECT_EQ(std::memcmp(&b, &start, sizeof(b)), 0);
    } else {
      // Only what the file says: every key present in it holds in the block.
      EXPECT_LE(check_block(libs, b), 0x1FFFF);
    }
    // Only the range of the result is checked, since the point is that the compare comes back with
    // one of its three answers after each file.
    const int compared = compare_settings_ini(libs, &r, &b);
    EXPECT_TRUE(compared >= 0 && compared <= 2);
  }
  // The duplicated sections: the first one counts.
  write_text(file("dup.ini"), text + "[video]\naspectRatio=9\n");
  mpeg_all_settings b = start;
  ASSERT_EQ(load_settings_ini(nullptr, libs, &r, &b, file("dup.ini").c_str(), 0), 0);
  // The saved text already has a [video] section, so the 9 in the appended one must be ignored.
  EXPECT_EQ(+b.video.aspect_ratio, +good.video.aspect_ratio);
  // A huge number is no number: the field keeps its value.
  write_text(file("huge.ini"), "[advVideo]\nlevel=99999999999999999999\nprofile=4\n");
  b = start;
  ASSERT_EQ(load_settings_ini(nullptr, libs, &r, &b, file("huge.ini").c_str(), 0), 0);
  // The number is skipped, neither clamped nor wrapped, and the load as a whole still succeeds.
  EXPECT_EQ(+b.video.level, +start.video.level);
  // A save into a folder that does not exist fails with its message.
  captured_messages().clear();
  // The save does not create missing folders. The single message names the version key, so the
  // save reports the failure once rather than for every key.
  EXPECT_EQ(save_settings_ini(capture_lookup, libs, &r, &good, (dir_.path() + "/no/such/x.ini").c_str()), 2);
  ASSERT_EQ(captured_messages().size(), 1u);
  EXPECT_EQ(captured_messages()[0], "Unable to write value 2 to key 'settingsVersion', section 'basic' in file " +
                                        dir_.path() + "/no/such/x.ini.");
}

}  // namespace
