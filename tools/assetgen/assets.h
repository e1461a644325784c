// The generator's units of work. Each job makes one or more files under data/ and hands
// them back as bytes; the driver writes only what changed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common.h"

namespace assetgen {

struct OutputFile {
  std::string path;                // relative to data/
  std::vector<uint8_t> bytes;      // the file's content
  std::shared_ptr<Rgba8> preview;  // the picture, for the contact sheet (images only)
};

struct Options {
  std::string cacheDir;  // where the soundtrack's intermediate WAV and its hash live
  std::string outDir;    // data/
};

using Job = std::function<std::vector<OutputFile>(const Options&)>;

// PNG encoding of 8-bit RGBA pixels; the bytes depend only on the pixels.
std::vector<uint8_t> EncodePng(const Rgba8& image);
OutputFile PngFile(const std::string& path, const Canvas& canvas);

// Job lists, one per group of assets; the order inside does not matter.
std::vector<Job> SkyJobs();      // light ramp, both skies, flares, logo
std::vector<Job> TerrainJobs();  // mountain and field maps and textures
std::vector<Job> FieldJobs();    // stars, star sky, grass, butterfly
std::vector<Job> SeaJobs();      // swell height, normals, water texture
std::vector<Job> CityJobs();     // buildings atlas, lights, trail, ground texture
std::vector<Job> MeshJobs();     // cloud puffs and city ground in CSV, cloud texture
std::vector<Job> MusicJobs();    // the soundtrack

// Normal map from a height field (heights in world units, one sample per pixel, spacing in
// world units per pixel); rows run toward -z, columns toward +x, channel c holds
// (n + 1) / 2 with green pointing up.
Canvas NormalMap(const std::vector<float>& height, int w, int h, double spacing, bool wrap);

}  // namespace assetgen
