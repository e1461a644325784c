#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/notifier.h"

TEST(Notifier, PostPeekDoneCycle) {
  CNotifier n;
  EXPECT_TRUE(n.Init());
  EXPECT_TRUE(n.IsDone());
  EXPECT_EQ(n.Peek(), 0);
  n.Post(7);
  EXPECT_FALSE(n.IsDone());
  EXPECT_EQ(n.Peek(), 7);
  EXPECT_EQ(n.Peek(), 7);  // peeking does not take the request
  n.Done();
  EXPECT_TRUE(n.IsDone());
  EXPECT_EQ(n.Peek(), 0);
}

// The splash close is posted without waiting and takes the window thread a while; a reset
// posted meanwhile must still be served, not swallowed by the splash's acknowledgement.
TEST(Notifier, APostWhileAnotherIsServedWaitsAndIsServedToo) {
  CNotifier server;
  std::atomic<bool> posterDone{false};
  std::thread poster([&] {
    CNotifier n;
    n.Post(kRequestSplashClose);
    n.Post(kRequestDeviceReset);
    while (!n.IsDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    posterDone = true;
  });
  std::vector<int> served;
  while (!posterDone.load()) {
    if (int code = server.Peek()) {
      served.push_back(code);
      // Serving the splash close takes long enough for the second post to arrive.
      if (code == kRequestSplashClose) std::this_thread::sleep_for(std::chrono::milliseconds(60));
      server.Done();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  poster.join();
  EXPECT_EQ(served, (std::vector<int>{kRequestSplashClose, kRequestDeviceReset}));
  EXPECT_TRUE(server.IsDone());
}

TEST(Notifier, StateIsProcessWide) {
  CNotifier poster, server;
  poster.Post(3);
  EXPECT_EQ(server.Peek(), 3);
  server.Done();
  EXPECT_TRUE(poster.IsDone());
}
