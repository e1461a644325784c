/*
 * Checks the exact text that Log hands to the debug output, with a LogCapture collecting the lines
 * for the length of each test.
 */
#include <gtest/gtest.h>

#include <thread>

#include "common/log.h"
#include "support/log_capture.h"

TEST(Log, EachLevelWritesPrefixMessageAndOneLineFeed) {
  test_support::LogCapture capture;
  Log::Info(L"");
  Log::Warning(L"a\n");
  Log::Fail(L"x 1");
  Log::Error(L"アプリケーションを終了します。");
  // Wide text comes out as UTF-8, spelled here in bytes; "a\n" keeps its own line feed and gets a
  // second one.
  std::vector<std::string> expected = {
      "[info] \n",
      "[warning] a\n\n",
      "[fail] x 1\n",
      "[error] \xE3\x82\xA2\xE3\x83\x97\xE3\x83\xAA\xE3\x82\xB1\xE3\x83\xBC\xE3\x82\xB7\xE3\x83"
      "\xA7\xE3\x83\xB3\xE3\x82\x92\xE7\xB5\x82\xE4\xBA\x86\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99"
      "\xE3\x80\x82\n",
  };
  EXPECT_EQ(capture.Lines(), expected);
}

TEST(Log, LinesFromTwoThreadsStayWhole) {
  test_support::LogCapture capture;
  // Each thread repeats one letter, so a line mixed from both would match neither expected string.
  const std::wstring a(300, L'a'), b(300, L'b');
  std::thread t1([&] { for (int i = 0; i < 200; ++i) Log::Info(a); });
  std::thread t2([&] { for (int i = 0; i < 200; ++i) Log::Info(b); });
  t1.join();
  t2.join();
  // Read after both joins, so the count is final: 2 x 200 = 400.
  auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 400u);
  for (const auto& line : lines) {
    EXPECT_TRUE(line == "[info] " + std::string(300, 'a') + "\n" ||
                line == "[info] " + std::string(300, 'b') + "\n");
  }
}
