/*
 * Tests the debug log and the assertion box through their visible effects: return values, captured
 * stdout, the log file's text, the recorded message boxes and a child's exit status. Each test
 * builds its own DebugRoot and then adds the folder and switch files step by step, so the order of
 * those calls decides which outputs are on. Box answers are queued before the assertion that uses
 * them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ZDDebugLog.h"
#include "debug_root.h"
#include "ui/resources.h"
#include "zandu_test/peers.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(DebugLog, SwitchedByTheFolderAndTheLogFile) {
  DebugRoot root;
  // The folder text must already end in its separator, as the file name is appended directly.
  EXPECT_EQ(ZDDebugLogPath(), root.folder() + "Log.txt");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(WriteDebugLog("a/b/File.cpp", 12, "", "no folder"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  root.MakeFolder();
  testing::internal::CaptureStdout();
  // The result tells whether the log file was written, so it is false here although the line
  // reaches stdout.
  EXPECT_FALSE(WriteDebugLog(".\\CoreData", 7, "", "stdout only"));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\tCoreData(7)"), std::string::npos) << out;
  EXPECT_NE(out.find("stdout only\n"), std::string::npos);

  root.Touch("Log.txt");  // switched on at once
  testing::internal::CaptureStdout();
  EXPECT_TRUE(WriteDebugLog("x.cpp", 1, "ASSERT FAILED: (a)", "m %d", 5));
  EXPECT_TRUE(WriteDebugLog("x.cpp", 2, "", "plain"));
  EXPECT_TRUE(WriteDebugLog("x.cpp", 3, "text only"));
  testing::internal::GetCapturedStdout();
  std::string log = Slurp(root.folder() + "Log.txt");
  EXPECT_NE(log.find("\tASSERT FAILED: (a) DETAILS: m 5\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\tplain\n"), std::string::npos);
  EXPECT_EQ(log.find("DETAILS: plain"), std::string::npos);
  EXPECT_NE(log.find("\ttext only\n"), std::string::npos);
  // The location field is 35 characters wide.
  EXPECT_NE(log.find("\tx.cpp(2)                           \t"), std::string::npos);

  testing::internal::CaptureStdout();
  std::string big(400, 'q');
  EXPECT_TRUE(WriteDebugLog("x.cpp", 4, "", "%s", big.c_str()));
  std::string line = testing::internal::GetCapturedStdout();
  // An overlong line keeps its first 253 characters, location included, and the 6 of "[...]\n"
  // follow: 253 + 6 = 259.
  EXPECT_EQ(line.size(), 259u);
  EXPECT_EQ(line.substr(253), "[...]\n");
}

TEST(DebugLog, AssertionBoxIsSwitchedByItsFile) {
  DebugRoot root;
  root.MakeFolder();
  // Drops boxes recorded earlier in this process, so the empty check below sees this assertion
  // alone.
  ui_take_message_boxes();
  testing::internal::CaptureStdout();
  ZDASSERT(1 == 2);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ui_take_message_boxes().empty());
  root.Touch("ShowAssertDialog.txt");
  ui_queue_message_box_answer(IDIGNORE);
  testing::internal::CaptureStdout();
  ZDASSERT_MSG("n/a", "%s not found!", "ORBCore.dll");
  testing::internal::GetCapturedStdout();
  auto boxes = ui_take_message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "ZDASSERT failed!");
  EXPECT_NE(boxes[0].text.find("Expr:\tn/a\nDetails:\tORBCore.dll not found!"), std::string::npos) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("Create " + root.folder() + "Log.txt to log assert failures."), std::string::npos);
}

TEST(DebugLog, AbortInAChildExitsNonZero) {
  DebugRoot root;
  root.MakeFolder();
  root.Touch("ShowAssertDialog.txt");
  // fork copies unflushed stdio buffers, and a child ending through exit would print that text a
  // second time.
  fflush(stdout);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ui_queue_message_box_answer(IDABORT);
    ZDASSERT(false);
    // Status 0 makes the parent's last check fail if the assertion returns, and _exit keeps the
    // child from running the remaining tests.
    _exit(0);  // not reached when Abort ends the process
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
}
