#include <gtest/gtest.h>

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

TEST(Notifier, SecondPostOverwritesTheCodeAndOneDoneClearsBoth) {
  CNotifier n;
  n.Post(2);
  n.Post(9);
  EXPECT_EQ(n.Peek(), 9);
  n.Done();
  EXPECT_TRUE(n.IsDone());
  EXPECT_EQ(n.Peek(), 0);
}

TEST(Notifier, StateIsProcessWide) {
  CNotifier poster, server;
  poster.Post(3);
  EXPECT_EQ(server.Peek(), 3);
  server.Done();
  EXPECT_TRUE(poster.IsDone());
}
