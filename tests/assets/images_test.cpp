// The generated images: sizes, channels and the content the scenes read from them.
#include <gtest/gtest.h>

#include <algorithm>

#include "asset_files.h"
#include "image/image.h"

using assets_test::DataPath;
using assets_test::LoadPng;
using assets_test::Picture;

namespace {

struct ImageCase {
  const char* path;
  int minWidth, minHeight;
  bool opaque;  // every pixel fully opaque
};

const ImageCase kImages[] = {
    {"logo.png", 64, 32, false},
    {"Sun/lightPower.png", 512, 1, true},
    {"Sun/flare0.png", 16, 16, false},
    {"Sun/flare1.png", 16, 16, false},
    {"Sun/flare2.png", 16, 16, false},
    {"Sun/flare3.png", 16, 4, false},
    {"Mountain/ground.png", 128, 128, true},
    {"Mountain/height.png", 256, 256, true},
    {"Mountain/normal.png", 256, 256, true},
    {"Mountain/sky.png", 512, 201, true},
    {"Cloud/cloud.png", 64, 64, false},
    {"Field/starsky.png", 256, 128, true},
    {"Field/star.png", 16, 4, false},
    {"Field/normal.png", 256, 256, true},
    {"Field/grass.png", 32, 16, false},
    {"Field/ground.png", 128, 128, true},
    {"Field/butterfly.png", 32, 32, false},
    {"Sea/sky.png", 512, 257, true},
    {"Sea/sea.png", 128, 128, true},
    {"Sea/height.png", 128, 128, true},
    {"Sea/normal.png", 128, 128, true},
    {"City/ground.png", 64, 64, true},
    {"City/buildings.png", 96, 64, true},
    {"City/light.png", 16, 4, false},
    {"City/trail.png", 8, 8, false},
};

TEST(AssetImages, EveryImageIsAReadablePngOfItsMinimumSizeAndOpacity) {
  for (const ImageCase& c : kImages) {
    SCOPED_TRACE(c.path);
    Picture p = LoadPng(DataPath(c.path));
    ASSERT_TRUE(p.Ok());
    EXPECT_GE(p.width, c.minWidth);
    EXPECT_GE(p.height, c.minHeight);
    uint8_t minAlpha = 255, maxAlpha = 0;
    for (size_t i = 3; i < p.rgba.size(); i += 4) {
      minAlpha = std::min(minAlpha, p.rgba[i]);
      maxAlpha = std::max(maxAlpha, p.rgba[i]);
    }
    if (c.opaque) {
      EXPECT_EQ(minAlpha, 255);
    } else {
      // Sprites fade out: some pixels are see-through, some carry the picture.
      EXPECT_LT(minAlpha, 8);
      EXPECT_GT(maxAlpha, 200);
    }
  }
}

TEST(AssetImages, TheEnginesReaderSeesTheSamePixelsAsLibpng) {
  for (const ImageCase& c : kImages) {
    SCOPED_TRACE(c.path);
    const std::string path = DataPath(c.path);
    Picture p = LoadPng(path);
    ASSERT_TRUE(p.Ok());
    Image img(std::wstring(path.begin(), path.end()));
    ASSERT_EQ(img.width, uint32_t(p.width));
    ASSERT_EQ(img.height, uint32_t(p.height));
    size_t mismatches = 0;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        const uint8_t* q = p.At(x, y);
        const uint32_t expected = uint32_t(q[3]) << 24 | uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2];
        mismatches += img.pixels[size_t(y) * p.width + x] != expected;
      }
    EXPECT_EQ(mismatches, 0u);
  }
}

// Times of day, in the columns the scenes use (seconds / 169).
constexpr int kMidnight = 0, kDawn = 21600 / 169, kNoon = 43200 / 169, kDusk = 64800 / 169;

TEST(AssetImages, LightRampIsDimAtNightWarmAtDawnAndBrightAtNoon) {
  Picture p = LoadPng(DataPath("Sun/lightPower.png"));
  ASSERT_TRUE(p.Ok());
  ASSERT_GE(p.width, 512);
  // The scenes read the first row; the red channel is also their measure of daylight.
  EXPECT_LT(p.Channel(kMidnight, 0, 0), 0.2);
  EXPECT_LT(p.Channel(511, 0, 0), 0.2);
  EXPECT_GT(p.Channel(kNoon, 0, 0), 0.9);
  EXPECT_GT(p.Channel(kNoon, 0, 2), 0.8);  // white, not orange, at noon
  const int morning = kDawn + 8;           // sun just above the horizon
  EXPECT_GT(p.Channel(morning, 0, 0), p.Channel(morning, 0, 2) + 0.2);
  // The light rises through the morning and sets through the evening.
  for (int x = kDawn - 20; x < kNoon; x += 4) EXPECT_LE(p.Channel(x, 0, 0), p.Channel(x + 4, 0, 0) + 1e-9) << x;
  for (int x = kNoon; x < kDusk + 20; x += 4) EXPECT_GE(p.Channel(x, 0, 0) + 1e-9, p.Channel(x + 4, 0, 0)) << x;
}

TEST(AssetImages, SkiesShareTheirWidthAndShowNightDawnNoonAndDusk) {
  Picture mountain = LoadPng(DataPath("Mountain/sky.png"));
  Picture sea = LoadPng(DataPath("Sea/sky.png"));
  ASSERT_TRUE(mountain.Ok());
  ASSERT_TRUE(sea.Ok());
  EXPECT_EQ(mountain.width, sea.width);
  ASSERT_GE(mountain.width, 512);
  ASSERT_GT(mountain.height, 200);
  ASSERT_GE(sea.height, 257);
  for (const Picture* sky : {&mountain, &sea}) {
    SCOPED_TRACE(sky == &mountain ? "mountain sky" : "sea sky");
    const int ambient = int(0.4 * sky->height);  // the row the scenes take as sky colour
    const int horizon = sky->height / 2;
    // Night is dark, noon is bright and blue above the horizon.
    EXPECT_LT(sky->Luma(kMidnight, ambient), 0.1);
    EXPECT_GT(sky->Luma(kNoon, ambient), 0.35);
    EXPECT_GT(sky->Channel(kNoon, ambient, 2), sky->Channel(kNoon, ambient, 0) + 0.15);
    // By day the zenith is a deeper blue than the hazy horizon.
    EXPECT_LT(sky->Luma(kNoon, 0), sky->Luma(kNoon, horizon));
    // At sunrise and sunset the horizon glows warm.
    for (int col : {kDawn, kDusk}) {
      EXPECT_GT(sky->Channel(col, horizon - 4, 0), sky->Channel(col, horizon - 4, 2)) << col;
      EXPECT_GT(sky->Luma(col, horizon - 4), sky->Luma(kMidnight, horizon - 4)) << col;
    }
  }
  // Rows the scenes read from the sea sky: sky (100), haze (200, 250) and horizon (256).
  for (int row : {100, 200, 250, 256}) EXPECT_GT(sea.Luma(kNoon, row), 0.3) << row;
}

// Height (red channel) of the land under a world position, for a given height scale;
// the map spans -384..384 on x and z, rows running toward -z.
double GroundUnder(const Picture& h, double x, double z, double scale) {
  int col = std::clamp(int((x + 384) / 768 * h.width), 0, h.width - 1);
  int row = std::clamp(int((384 - z) / 768 * h.height), 0, h.height - 1);
  return h.At(col, row)[0] / 255.0 * scale;
}

TEST(AssetImages, MountainHeightHasRidgesAndValleysAndKeepsTheCamerasClear) {
  Picture h = LoadPng(DataPath("Mountain/height.png"));
  ASSERT_TRUE(h.Ok());
  int lo = 255, hi = 0;
  for (int y = 0; y < h.height; ++y)
    for (int x = 0; x < h.width; ++x) {
      lo = std::min(lo, int(h.At(x, y)[0]));
      hi = std::max(hi, int(h.At(x, y)[0]));
    }
  EXPECT_LT(lo, 50);   // valleys
  EXPECT_GT(hi, 200);  // peaks
  // The mountain camera circles at 130..180 over a land drawn 100 units high.
  for (int t = 0; t <= 4998; t += 50) {
    double u = (t - 1000) / 4000.0;
    double ex = 540 * std::sin(u) - 50, ey = 40 * u + 140, ez = 460 * std::cos(u) - 50;
    EXPECT_LT(GroundUnder(h, ex, ez, 100), ey - 10) << "tick " << t;
  }
  // The field camera flies low over the same land drawn 35 units high: the valley along
  // its path stays well below it.
  for (int t = 9000; t < 25000; t += 100) {
    double ex, ey, ez;
    if (t < 17000) {
      double k = (t - 9000) / 8000.0;
      ex = ez = 340 - 300 * k;
      ey = 50 - 15 * k;
    } else {
      double b = (t - 17000) / 8000.0;
      ex = ez = 40 - 100 * b;
      ey = 35;
    }
    EXPECT_LT(GroundUnder(h, ex, ez, 35), ey - 8) << "tick " << t;
    // Grass stands up to 7.5 above the ground; the eye clears it too.
    EXPECT_LT(GroundUnder(h, ex, ez, 35) + 7.5, ey) << "tick " << t;
  }
}

struct NormalCase {
  const char* normal;
  const char* height;
  double heightScale;  // world units at red 255
  double worldSpan;    // world units the map covers
  bool wraps;
};

TEST(AssetImages, NormalMapsAreUnitVectorsThatMatchTheirHeightMaps) {
  const NormalCase cases[] = {
      {"Mountain/normal.png", "Mountain/height.png", 100, 768, false},
      {"Field/normal.png", "Mountain/height.png", 35, 768, false},
      {"Sea/normal.png", "Sea/height.png", 7.5, 384, true},
  };
  for (const NormalCase& c : cases) {
    SCOPED_TRACE(c.normal);
    Picture n = LoadPng(DataPath(c.normal));
    Picture h = LoadPng(DataPath(c.height));
    ASSERT_TRUE(n.Ok());
    ASSERT_TRUE(h.Ok());
    ASSERT_EQ(n.width, h.width);
    ASSERT_EQ(n.height, h.height);
    const double spacing = c.worldSpan / h.width;
    auto height = [&](int x, int y) {
      if (c.wraps) {
        x = (x + h.width) % h.width;
        y = (y + h.height) % h.height;
      } else {
        x = std::clamp(x, 0, h.width - 1);
        y = std::clamp(y, 0, h.height - 1);
      }
      return h.At(x, y)[0] / 255.0 * c.heightScale;
    };
    // Channel c means (c / 255 - 0.5) * 2; green is up, red +x, blue +z (rows run to -z).
    auto normal = [&](int x, int y, int c) { return (n.At(x, y)[c] / 255.0 - 0.5) * 2; };
    // The heights are rounded to bytes but the normals are not, so slopes are compared over
    // a run of pixels: the mean of the normals' slopes along a run of 2r + 1 pixels equals
    // the height difference across its ends (the central differences telescope), where
    // the rounding matters little.
    const int r = 15;
    double worst = 0, sum = 0;
    int count = 0;
    for (int y = r + 1; y < h.height - r - 1; y += 23)
      for (int x = r + 1; x < h.width - r - 1; x += 23) {
        const double nx = normal(x, y, 0), ny = normal(x, y, 1), nz = normal(x, y, 2);
        EXPECT_NEAR(std::sqrt(nx * nx + ny * ny + nz * nz), 1.0, 0.03);
        EXPECT_GT(ny, 0.0);
        double fromNormalsX = 0, fromNormalsZ = 0;
        for (int i = -r; i <= r; ++i) {
          fromNormalsX += -normal(x + i, y, 0) / normal(x + i, y, 1);
          fromNormalsZ += -normal(x, y + i, 2) / normal(x, y + i, 1);
        }
        fromNormalsX /= 2 * r + 1;
        fromNormalsZ /= 2 * r + 1;
        const double span = 2.0 * (2 * r + 1) * spacing;
        const double fromHeightsX = (height(x + r + 1, y) + height(x + r, y) - height(x - r, y) - height(x - r - 1, y)) / span;
        const double fromHeightsZ = -(height(x, y + r + 1) + height(x, y + r) - height(x, y - r) - height(x, y - r - 1)) / span;
        const double err = std::max(std::fabs(fromNormalsX - fromHeightsX), std::fabs(fromNormalsZ - fromHeightsZ));
        worst = std::max(worst, err);
        sum += err;
        ++count;
      }
    EXPECT_LT(sum / count, 0.015);
    EXPECT_LT(worst, 0.05);
  }
}

// Mean absolute difference between two columns (or rows) of a picture, over RGBA.
double LineDifference(const Picture& p, bool columns, int a, int b) {
  double sum = 0;
  int n = columns ? p.height : p.width;
  for (int i = 0; i < n; ++i)
    for (int ch = 0; ch < 4; ++ch) {
      const uint8_t* pa = columns ? p.At(a, i) : p.At(i, a);
      const uint8_t* pb = columns ? p.At(b, i) : p.At(i, b);
      sum += std::abs(int(pa[ch]) - int(pb[ch]));
    }
  return sum / (n * 4);
}

TEST(AssetImages, RepeatedTexturesTileWithoutASeam) {
  for (const char* path : {"Sea/height.png", "Sea/normal.png", "Sea/sea.png", "Mountain/ground.png",
                           "Field/ground.png", "City/ground.png"}) {
    SCOPED_TRACE(path);
    Picture p = LoadPng(DataPath(path));
    ASSERT_TRUE(p.Ok());
    for (bool columns : {true, false}) {
      int last = (columns ? p.width : p.height) - 1;
      double seam = LineDifference(p, columns, last, 0);
      double inside = (LineDifference(p, columns, last / 2, last / 2 + 1) +
                       LineDifference(p, columns, last / 3, last / 3 + 1)) / 2;
      // Across the wrap the texture changes no more than between neighbours inside it.
      EXPECT_LT(seam, inside * 2 + 2.0);
    }
  }
}

TEST(AssetImages, StarAndLightSheetsHoldFourSeparateImagesSideBySide) {
  for (const char* path : {"Field/star.png", "City/light.png"}) {
    SCOPED_TRACE(path);
    Picture p = LoadPng(DataPath(path));
    ASSERT_TRUE(p.Ok());
    ASSERT_EQ(p.width % 4, 0);
    const int q = p.width / 4;
    for (int k = 0; k < 4; ++k) {
      EXPECT_GT(p.At(k * q + q / 2, p.height / 2)[3], 200) << "image " << k;
      // Each image fades out before its quarter ends, so neighbours never bleed in.
      for (int y = 0; y < p.height; ++y) {
        EXPECT_LT(p.At(k * q, y)[3], 12) << "image " << k << " row " << y;
        EXPECT_LT(p.At(k * q + q - 1, y)[3], 12) << "image " << k << " row " << y;
      }
    }
    // The four are different pictures.
    for (int k = 1; k < 4; ++k) {
      double diff = 0;
      for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < q; ++x)
          for (int ch = 0; ch < 4; ++ch) diff += std::abs(int(p.At(x, y)[ch]) - int(p.At(k * q + x, y)[ch]));
      EXPECT_GT(diff / (q * p.height * 4), 2.0) << "image " << k;
    }
  }
}

TEST(AssetImages, BuildingAtlasCellsHaveWindowRowsAndRoofBands) {
  Picture p = LoadPng(DataPath("City/buildings.png"));
  ASSERT_TRUE(p.Ok());
  ASSERT_EQ(p.width % 2, 0);
  ASSERT_EQ(p.height % 8, 0);
  const int cw = p.width / 2, ch = p.height / 8;
  for (int g = 0; g < 16; ++g) {
    SCOPED_TRACE("cell " + std::to_string(g));
    const int ox = cw * (g / 8), oy = ch * (g % 8);
    // Walls: down the wall the rows repeat with the storeys (window, sill, wall, window
    // ...), at least eight storeys to the wall: the row profile correlates with itself at a
    // shift of one storey, an eighth of the cell or less.
    // Each row is summed up by its darker pixels (the tenth percentile): unlit panes are
    // the darkest thing on a wall, and some pane in a window row is always unlit.
    std::vector<double> rowLuma;
    for (int y = ch / 20; y < ch * 9 / 10; ++y) {
      std::vector<double> row;
      for (int x = 0; x < cw * 2 / 3; ++x) row.push_back(p.Luma(ox + x, oy + y));
      std::nth_element(row.begin(), row.begin() + row.size() / 10, row.end());
      rowLuma.push_back(row[row.size() / 10]);
    }
    double mean = 0;
    for (double v : rowLuma) mean += v;
    mean /= double(rowLuma.size());
    for (double& v : rowLuma) v -= mean;
    auto correlation = [&](size_t lag) {
      double num = 0, den = 0;
      for (size_t y = 0; y + lag < rowLuma.size(); ++y) num += rowLuma[y] * rowLuma[y + lag];
      for (double v : rowLuma) den += v * v;
      return num / den * double(rowLuma.size()) / double(rowLuma.size() - lag);
    };
    // A periodic profile swings from strongly alike at one storey to opposite at half a
    // storey; a smooth shading or plain noise does not.
    double best = -1, worst = 1;
    for (size_t lag = 1; lag <= size_t(ch / 8); ++lag) {
      if (lag >= 3) best = std::max(best, correlation(lag));
      worst = std::min(worst, correlation(lag));
    }
    EXPECT_GT(best, 0.4);
    EXPECT_GT(best - worst, 0.55);
    // Right third: the roof band (bottom quarter) and the rooftop side band (one half to
    // three quarters) differ from each other.
    auto bandLuma = [&](double v0, double v1) {
      double sum = 0;
      int n = 0;
      for (int y = int(v0 * ch); y < int(v1 * ch); ++y)
        for (int x = cw * 2 / 3 + 2; x < cw - 2; ++x, ++n) sum += p.Luma(ox + x, oy + y);
      return sum / n;
    };
    EXPECT_GT(std::fabs(bandLuma(0.75, 1.0) - bandLuma(0.5, 0.75)), 0.03);
  }
}

TEST(AssetImages, CutOutSpritesAreSolidInsideAndClearAround) {
  Picture grass = LoadPng(DataPath("Field/grass.png"));
  ASSERT_TRUE(grass.Ok());
  // Blades stand on the bottom edge and thin out toward the top.
  auto opaqueShare = [](const Picture& p, int y) {
    int n = 0;
    for (int x = 0; x < p.width; ++x) n += p.At(x, y)[3] == 255;
    return double(n) / p.width;
  };
  EXPECT_GT(opaqueShare(grass, grass.height - 1), 0.5);
  EXPECT_LT(opaqueShare(grass, 0), 0.05);
  Picture wing = LoadPng(DataPath("Field/butterfly.png"));
  ASSERT_TRUE(wing.Ok());
  // The wing is attached along its body edge (u = 0) and its outer corners are clear.
  int attached = 0;
  for (int y = 0; y < wing.height; ++y) attached += wing.At(0, y)[3] > 200;
  EXPECT_GT(attached, wing.height / 2);
  EXPECT_EQ(wing.At(wing.width - 1, wing.height - 1)[3], 0);
}

}  // namespace
