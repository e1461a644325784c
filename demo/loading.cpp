#include "demo/loading.h"

#include <functional>
#include <system_error>
#include <vector>

#include "app/engine.h"
#include "common/log.h"
#include "demo/background_decoder.h"
#include "demo/demo_state.h"
#include "demo/greetings.h"
#include "demo/random_source.h"
#include "demo/terrain.h"

std::array<LoadingSquare, 32> LoadingSquares(int width, int height) {
  RandomSource xs(12345699), ys(12345703), alphas(12345707);
  std::array<LoadingSquare, 32> squares;
  for (LoadingSquare& s : squares) {
    s.x = xs.NextInt(-20, width);
    s.y = ys.NextInt(-20, height);
    s.alpha = alphas.NextInt(0, 128);
  }
  return squares;
}

namespace {

// The engine's readers say nothing about a file they could not use (the result is just
// empty), so the demo names each such file once in the log: a run with a lost or damaged asset
// still plays, and the log says why a picture or the sound is missing.
void ReportUnreadable(const std::wstring& path) {
  Log::Warning(L"ファイル \"" + path + L"\" を読み込めませんでした。");
}

TextureHandle LoadTexture(const std::wstring& path) {
  TextureHandle texture = Texture::FromFile(path);
  if (!texture) ReportUnreadable(path);
  return texture;
}

// The loading's pictures come decoded from the background decoder.
Image LoadImage(BackgroundDecoder& decoder, const std::wstring& path) {
  Image image = decoder.TakePicture(path);
  if (image.IsEmpty()) ReportUnreadable(path);
  return image;
}

// A picture that decodes but that the device does not take is named too, once.
TextureHandle LoadTexture(BackgroundDecoder& decoder, const std::wstring& path) {
  const Image image = decoder.TakePicture(path);
  TextureHandle texture = image.IsEmpty() ? nullptr : Texture::FromImage(image);
  if (!texture) ReportUnreadable(path);
  return texture;
}

VertexHandle LoadMesh(const std::wstring& path) {
  VertexHandle mesh = Vertex::FromCSV(path);
  if (!mesh) ReportUnreadable(path);
  return mesh;
}

}  // namespace

bool ShowLoadingScreen(int width, int height, TextureHandle& logo) {
  Engine& engine = GetEngine();
  logo = LoadTexture(L"data/logo.png");
  engine.m_graphics->SetBackground(0xFF0A0F14u);
  if (!engine.m_system->Update()) return false;

  for (const LoadingSquare& s : LoadingSquares(width, height)) {
    uint32_t color = (static_cast<uint32_t>(s.alpha) << 24) | 0x00FFFFFFu;
    Sprite::DrawRect(Rect2d{static_cast<double>(s.x), static_cast<double>(s.y), 20, 20}, color);
  }
  const int w = static_cast<int>(engine.m_texture->GetWidth(IdOf(logo)));
  const int h = static_cast<int>(engine.m_texture->GetHeight(IdOf(logo)));
  Sprite::DrawRegion(0xFFFFFFFFu, Rect2d{0, 0, static_cast<double>(w), static_cast<double>(h)},
                     logo, Point2d{static_cast<double>(width / 2 - w / 2),
                                   static_cast<double>(height / 2 - h / 2)},
                     0);
  return engine.m_system->Update();
}

namespace {

// A generated quad array goes into a mesh made for exactly `quads` quads; the mesh service
// refuses vertices that do not fill it, which ends the run.
bool Upload(VertexHandle& mesh, int quads, const std::vector<MeshVertex>& vertices) {
  mesh = Vertex::SpriteArrayBase(quads);
  if (GetEngine().m_vertex->WriteVertices(IdOf(mesh), vertices)) return true;
  Log::Error(L"生成した頂点 (" + std::to_wstring(vertices.size()) + L" 個) をバーテックス (id: " +
             std::to_wstring(IdOf(mesh)) + L") に書き込めなかったため、デモを終了します (-901)。");
  return false;
}

int QuadsIn(const std::vector<MeshVertex>& vertices) {
  return static_cast<int>(vertices.size() / 4);
}

Vec3 ToVec3(const double p[3]) { return Vec3{p[0], p[1], p[2]}; }

// The pictures the grass is generated from: the land's heights and the meadow's normals.
constexpr const wchar_t* kGenerationPictures[2] = {L"data/Mountain/height.png",
                                                    L"data/Field/normal.png"};

// Every picture the loading reads, in the order it reads them; they decode in the background
// in this order, and the soundtrack after them (it becomes a sound at the end of the loading,
// when the pictures and meshes are on the device).
std::vector<std::wstring> LoadingPictures() {
  std::vector<std::wstring> pictures = {L"data/Sun/lightPower.png"};
  for (int i = 0; i < 4; ++i) pictures.push_back(L"data/Sun/flare" + std::to_wstring(i) + L".png");
  for (const wchar_t* path :
       {L"data/Mountain/ground.png", L"data/Mountain/height.png", L"data/Mountain/normal.png",
        L"data/Mountain/sky.png", L"data/Cloud/cloud.png", L"data/Field/starsky.png",
        L"data/Field/star.png", L"data/Field/normal.png", L"data/Field/grass.png",
        L"data/Field/ground.png", L"data/Field/butterfly.png", L"data/Sea/sky.png",
        L"data/Sea/sea.png", L"data/Sea/height.png", L"data/Sea/normal.png",
        L"data/City/ground.png", L"data/City/buildings.png", L"data/City/light.png",
        L"data/City/trail.png"})
    pictures.emplace_back(path);
  // The geometry's generation takes its own copies of two of them.
  for (const wchar_t* path : kGenerationPictures) pictures.emplace_back(path);
  return pictures;
}

constexpr const wchar_t* kSoundtrack = L"data/KestrelDrift.mp3";

}  // namespace

std::unique_ptr<BackgroundDecoder> StartDecodingAssets() {
  return std::make_unique<BackgroundDecoder>(LoadingPictures(), kSoundtrack);
}

GeneratedGeometry GenerateGeometry(BackgroundDecoder& decoder) {
  GeneratedGeometry g;
  // The grass stands on the land's heights and takes the meadow's normals: copies of the
  // pictures the loading takes for the device.
  const Image height = decoder.TakePicture(kGenerationPictures[0]);
  const Image normals = decoder.TakePicture(kGenerationPictures[1]);
  FieldSources sources;
  GenerateStarField(sources, g.stars);
  GenerateShootingStarTrail(sources, g.shootingStar);
  // The grass is stored nearest-first for each half's camera (the day walk and the night
  // turn), so the depth test spares the blades hidden behind nearer ones.
  for (std::vector<MeshVertex>& mesh : g.grass) GenerateGrass(sources, height, normals, mesh);
  g.grassNight[0] = g.grass[0];
  g.grassNight[1] = g.grass[1];
  OrderGrassTufts(g.grass[0], g.grass[1], GrassOrder::Day);
  OrderGrassTufts(g.grassNight[0], g.grassNight[1], GrassOrder::Night);
  g.butterflies = GenerateButterflies(sources);
  g.cityTrail = city::MakeTrailVertices();
  g.city = city::GenerateCity();
  return g;
}

std::future<GeneratedGeometry> StartGeneratingGeometry(BackgroundDecoder& decoder) {
  try {
    return std::async(std::launch::async, GenerateGeometry, std::ref(decoder));
  } catch (const std::system_error&) {
    // No thread: the geometry is made when the loading asks for it.
    return std::async(std::launch::deferred, GenerateGeometry, std::ref(decoder));
  }
}

LoadResult LoadDemoAssets(DemoState& state, BackgroundDecoder& decoder,
                          std::future<GeneratedGeometry>& geometry) {
  Engine& engine = GetEngine();
  DemoAssets& a = state.assets;

  // The beat clock and its fonts come first, made with the state by the caller. The sun:
  state.sun.m_distance = 500.0;
  state.sun.m_tilt = -1.0;
  state.sun.m_lightColors = LoadImage(decoder, L"data/Sun/lightPower.png");

  a.titleFont = Font::Create(50, 2);
  a.creditsFont = Font::Create(40, 1);
  a.greetingsFont = Font::Create(40, 1);
  // The greetings' glyphs are made now, so the frame a new name appears does not stop to
  // rasterise it.
  GetEngine().m_font->Prepare(a.greetingsFont, GreetingsText());

  a.skySphere = Vertex::Sphere(500);
  for (int i = 0; i < 4; ++i) {
    a.flare[i] = LoadTexture(decoder, L"data/Sun/flare" + std::to_wstring(i) + L".png");
  }

  // Mountain.
  a.mountainGround = LoadTexture(decoder, L"data/Mountain/ground.png");
  a.mountainHeightImage = LoadImage(decoder, L"data/Mountain/height.png");
  a.mountainHeight = Texture::ForVertexShader(a.mountainHeightImage);
  a.mountainNormal = LoadTexture(decoder, L"data/Mountain/normal.png");
  a.mountainSkyImage = LoadImage(decoder, L"data/Mountain/sky.png");
  a.mountainSky = Texture::FromImage(a.mountainSkyImage);
  a.terrainGrid = Vertex::HeightmapBase(1.5, 1.5);

  // Clouds (the cluster sets were scattered with the state; they hold no device resources).
  a.cloudMesh[0] = LoadMesh(L"data/Cloud/cloud0.csv");
  a.cloudMesh[1] = LoadMesh(L"data/Cloud/cloud1.csv");
  a.cloudTexture = LoadTexture(decoder, L"data/Cloud/cloud.png");

  // Field.
  a.starSphere = Vertex::Sphere(1520);
  a.starSky = LoadTexture(decoder, L"data/Field/starsky.png");
  a.star = LoadTexture(decoder, L"data/Field/star.png");
  a.fieldNormalImage = LoadImage(decoder, L"data/Field/normal.png");
  a.fieldNormal = Texture::FromImage(a.fieldNormalImage);
  a.grass = LoadTexture(decoder, L"data/Field/grass.png");
  a.fieldGround = LoadTexture(decoder, L"data/Field/ground.png");

  GeneratedGeometry generated = geometry.get();
  {
    const GeneratedGeometry& g = generated;
    if (!Upload(a.starField, kStarQuads, g.stars)) return LoadResult::Refused;
    if (!Upload(a.shootingStar, kTrailQuads, g.shootingStar)) return LoadResult::Refused;
    for (int m = 0; m < 2; ++m)
      if (!Upload(a.grassMesh[m], kGrassQuads, g.grass[m])) return LoadResult::Refused;
    for (int m = 0; m < 2; ++m)
      if (!Upload(a.grassNightMesh[m], kGrassQuads, g.grassNight[m])) return LoadResult::Refused;

    WingCorners wings = ButterflyWings();
    Vec3 left[4], right[4];
    for (int i = 0; i < 4; ++i) {
      left[i] = ToVec3(wings.left[i]);
      right[i] = ToVec3(wings.right[i]);
    }
    a.wingLeft = Vertex::Plane(left);
    a.wingRight = Vertex::Plane(right);
    a.butterfly = LoadTexture(decoder, L"data/Field/butterfly.png");
    state.butterflies = g.butterflies;
  }

  // Sea.
  a.seaSkyImage = LoadImage(decoder, L"data/Sea/sky.png");
  a.seaSky = Texture::FromImage(a.seaSkyImage);
  a.sea = LoadTexture(decoder, L"data/Sea/sea.png");
  a.seaHeight = Texture::ForVertexShader(LoadImage(decoder, L"data/Sea/height.png"));
  a.seaNormal = LoadTexture(decoder, L"data/Sea/normal.png");

  // City.
  a.cityGround = LoadMesh(L"data/City/ground.csv");
  a.cityGroundTexture = LoadTexture(decoder, L"data/City/ground.png");
  a.buildings = LoadTexture(decoder, L"data/City/buildings.png");
  a.cityLight = LoadTexture(decoder, L"data/City/light.png");
  a.cityTrail = LoadTexture(decoder, L"data/City/trail.png");
  if (!Upload(a.cityTrailMesh, city::kTrailQuads, generated.cityTrail)) return LoadResult::Refused;
  {
    const city::CityMeshes& city = generated.city;
    if (!Upload(a.buildingMesh, QuadsIn(city.buildings), city.buildings)) {
      return LoadResult::Refused;
    }
    if (!Upload(a.lightMesh, QuadsIn(city.lights), city.lights)) return LoadResult::Refused;
  }

  a.cloudMeshFar[0] = LoadMesh(L"data/Cloud/cloud0-far.csv");
  a.cloudMeshFar[1] = LoadMesh(L"data/Cloud/cloud1-far.csv");
  a.terrainGridCoarse = CoarseTerrainGrid();

  // The soundtrack, and its rate read once.
  a.soundtrack = Sound::FromDecodedFile(decoder.TakeSound());
  if (a.soundtrack.IsEmpty()) ReportUnreadable(kSoundtrack);
  a.sampleRate = static_cast<int32_t>(a.soundtrack.GetWave().samplingRate);

  // Everything is seen out to 2048.
  Camera camera = *engine.m_graphics->GetCamera();
  camera.farPlane = 2048;
  engine.m_graphics->SetCamera(camera);

  // The conveyor's five tiles were laid out with the state.
  return engine.m_system->Update() ? LoadResult::Loaded : LoadResult::Stopped;
}
