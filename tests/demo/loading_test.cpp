#include "demo/loading.h"

#include <gtest/gtest.h>

namespace {

TEST(LoadingScreen, SquaresComeFromTheirOwnSources) {
  // The x source (seed 12345699) over [-20, 640] begins 316, 459, -2.
  auto squares = LoadingSquares(640, 480);
  EXPECT_EQ(squares[0].x, 316);
  EXPECT_EQ(squares[1].x, 459);
  EXPECT_EQ(squares[2].x, -2);
  for (const LoadingSquare& s : squares) {
    EXPECT_GE(s.x, -20);
    EXPECT_LE(s.x, 640);
    EXPECT_GE(s.y, -20);
    EXPECT_LE(s.y, 480);
    EXPECT_GE(s.alpha, 0);
    EXPECT_LE(s.alpha, 128);
  }
  // The same screen gives the same squares; another size moves them.
  auto again = LoadingSquares(640, 480);
  auto wide = LoadingSquares(1280, 720);
  int moved = 0;
  for (size_t i = 0; i < squares.size(); ++i) {
    EXPECT_EQ(again[i].x, squares[i].x);
    EXPECT_EQ(again[i].y, squares[i].y);
    EXPECT_EQ(wide[i].alpha, squares[i].alpha);
    moved += wide[i].x != squares[i].x;
  }
  EXPECT_GT(moved, 0);
}

}  // namespace
