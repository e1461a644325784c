#include "demo/background_decoder.h"

#include <gtest/gtest.h>

#include <string>

// Run from the staged run folder, where data/ holds the demo's pictures and soundtrack.
namespace {

bool SamePicture(const Image& a, const Image& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

TEST(BackgroundDecoder, GivesWhatTheFileHoldsInAnyOrderAndDecodesTheUnlistedHere) {
  const std::wstring flare = L"data/Sun/flare0.png", light = L"data/Sun/lightPower.png",
                     missing = L"data/Sun/absent.png", unlisted = L"data/Sun/flare1.png";
  const Image flareImage(flare), lightImage(light), unlistedImage(unlisted);
  ASSERT_FALSE(flareImage.IsEmpty());
  ASSERT_FALSE(lightImage.IsEmpty());
  ASSERT_FALSE(unlistedImage.IsEmpty());

  BackgroundDecoder decoder({flare, light, flare, missing}, L"data/absent.mp3");
  struct Take {
    const std::wstring* path;
    const Image* expected;  // null: an empty image
  } takes[] = {
      {&light, &lightImage},        // ahead of the list's order
      {&flare, &flareImage},        // listed twice: each take gets a decoded copy
      {&flare, &flareImage},
      {&flare, &flareImage},        // one take more than listed: decoded here
      {&missing, nullptr},
      {&unlisted, &unlistedImage},
  };
  for (const Take& t : takes) {
    SCOPED_TRACE(std::string(t.path->begin(), t.path->end()));
    const Image got = decoder.TakePicture(*t.path);
    if (t.expected) EXPECT_TRUE(SamePicture(got, *t.expected));
    else EXPECT_TRUE(got.IsEmpty());
  }
  EXPECT_TRUE(decoder.TakeSound().IsEmpty());
}

TEST(BackgroundDecoder, TheSoundtrackComesWholeAndAnUntakenListIsDropped) {
  const std::wstring soundtrack = L"data/KestrelDrift.mp3";
  {
    BackgroundDecoder decoder({L"data/Sun/flare0.png"}, soundtrack);
    const Wave wave = decoder.TakeSound();
    const Wave direct(soundtrack);
    ASSERT_FALSE(direct.IsEmpty());
    EXPECT_EQ(wave.samplingRate, direct.samplingRate);
    ASSERT_EQ(wave.samples.size(), direct.samples.size());
    EXPECT_EQ(wave.samples.back().left, direct.samples.back().left);
  }
  // Nothing taken: the decoder stops after the file in hand and its end does not wait for
  // the rest (the run ends normally when a window closes during loading).
  BackgroundDecoder untaken({L"data/Mountain/normal.png", L"data/Field/normal.png"}, soundtrack);
}

}  // namespace
