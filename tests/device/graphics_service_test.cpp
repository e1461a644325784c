// The graphics device service on the fake driver: start-up choices and their log lines,
// default states, frames, the lost-device loop, resizes, state caching and the matrices.
#include <cmath>

#include "graphics_service_fixture.h"
#include "image/image.h"

using gpu::DeviceType;
using gpu::Format;
using gpu::MultiSample;
using gpu::RenderState;

namespace {

// Returns the integer arguments by value, so a caller can index straight into the result of
// Named() without keeping the call record alive.
std::vector<int64_t> Ints(const gpu::FakeCall& c) { return c.ints; }

// The render-state calls, as (state, value) pairs.
std::vector<std::pair<int64_t, int64_t>> RenderStates(const gpu::FakeDevice& d) {
  // Keeps repeated writes and their order, so a comparison also catches a redundant or misplaced
  // call, which the device's final state values would not show.
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const gpu::FakeCall& c : d.Calls())
    if (c.name == "SetRenderState") out.emplace_back(c.ints[0], c.ints[1]);
  return out;
}

}  // namespace

// Compares the whole log and journal rather than searching them, so an extra, missing or reordered
// line fails. The texture, shader and sprite recorders exist only once the service runs the
// fixture's creation callback, while the vertex and primitive recorders are in the engine
// beforehand.
TEST_F(GraphicsFixture, StartUpLogsItsChoicesAndStartsTheServicesInOrder) {
  ASSERT_TRUE(Init(640, 480, 4));
  const std::vector<std::string> expected = {
      "[info] libfake-gpu をロードしました。",
      "[info] グラフィックスドライバ: Fake GPU fake-gpu 1.2.3.4 NVIDIA Corporation",
      "[info] 頂点テクスチャ フォーマット: D3DFMT_A8R8G8B8",
      "[info] マルチサンプリング (4x)",
      "[info] Direct3D 9 HAL(pure) グラフィックスデバイスを作成しました。",
      "[info] テクスチャフィルタ: 異方性フィルタリング (16x)",
  };
  EXPECT_EQ(Log(), expected);
  // The 1 in the first two entries is the flag handed to the service: mipmaps for textures, shader
  // model 3.0 for shaders.
  EXPECT_EQ(m_journal, (Journal{"texture.Init(1)", "shader.Init(1)", "sprite.Init", "vertex.Init",
                                "primitive.Init"}));
  const gpu::PresentParameters& pp = m_device->GetPresentParameters();
  EXPECT_EQ(pp.backBufferWidth, 640u);
  EXPECT_EQ(pp.backBufferHeight, 480u);
  EXPECT_EQ(pp.backBufferCount, 2u);
  EXPECT_EQ(pp.multiSampleType, gpu::Samples(4));
  EXPECT_EQ(pp.multiSampleQuality, 0u);
  EXPECT_EQ(pp.autoDepthStencilFormat, Format::D24S8);
  EXPECT_EQ(pp.presentationInterval, gpu::kPresentIntervalOne);
  EXPECT_EQ(pp.flags, gpu::kPresentFlagDiscardDepthStencil);
  EXPECT_TRUE(pp.windowed);
  EXPECT_EQ(m_graphics->GetVendorId(), 0x10DEu);
  EXPECT_EQ(m_graphics->GetMinFilter(), gpu::kFilterAnisotropic);
  // The device is handed to the drawing thread at the end of the start-up.
  ASSERT_FALSE(m_device->Calls().empty());
  // Being last matters: a device call made after the hand-over would still come from the start-up
  // thread and would take this place in the record.
  EXPECT_EQ(m_device->Calls().back().name, "ReleaseThread");
  // The service keeps the device's render target and depth surface.
  EXPECT_EQ(m_device->OutsideSurfaceReferences(), 2u);
}

// A failed identifier query does not stop the start-up. In the last case the fake holds 0x1002 but
// the query fails, so the driver line is left out and the vendor ID reads 0. An ID without a known
// name is still logged, in lower-case hexadecimal.
TEST_F(GraphicsFixture, VendorNamesAndAMissingIdentifier) {
  struct Case {
    uint32_t vendor;
    gpu::Result result;
    const char* line;  // null: no driver line
  };
  const Case cases[] = {
      {0x1002, gpu::kOk, "ATI Technologies Inc."},
      {0x8086, gpu::kOk, "Intel Corporation"},
      {0x5333, gpu::kOk, "S3 Graphics Co., Ltd."},
      {0x1AB3, gpu::kOk, "Unknown VendorID: 0x1ab3"},
      {0x1002, gpu::kErrFail, nullptr},
  };
  for (const Case& c : cases) {
    // Options belong to the fake driver that Restart() has just made, so they are set after it and
    // before Init(), which reads them.
    Restart();
    m_driver->identifier.vendorId = c.vendor;
    m_driver->identifierResult = c.result;
    ASSERT_TRUE(Init());
    auto lines = LogWith("[info] グラフィックスドライバ: ");
    if (c.line) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], std::string("[info] グラフィックスドライバ: Fake GPU fake-gpu 1.2.3.4 ") + c.line);
      EXPECT_EQ(m_graphics->GetVendorId(), c.vendor);
    } else {
      EXPECT_TRUE(lines.empty());
      EXPECT_EQ(m_graphics->GetVendorId(), 0u);
    }
  }
}

// For each type the surface format is asked first and the depth format only if the surface format
// passed. With 8 refused by the depth format the checks are 8, 8, 4, 4: surface yes, depth no,
// then both accept 4. When nothing is offered, each type costs one check: 8, 4, 2, 1.
TEST_F(GraphicsFixture, MultisampleFallbackOrder) {
  struct Case {
    const char* name;
    int requested;
    bool reference;
    std::vector<std::pair<Format, uint32_t>> offered;  // (surface format, type) -> 1 level
    // Offered for both formats as type 1. The service takes the highest quality, which is the
    // level count minus one: 4 levels give quality 3.
    uint32_t nonMaskableLevels;                         // 0: not offered
    uint32_t expectedType, expectedQuality;
    std::vector<int64_t> triedTypes;                    // in check order
  };
  const Case cases[] = {
      {"three asks for two", 3, false,
       {{Format::X8R8G8B8, 2}, {Format::D24S8, 2}}, 0, 2, 0, {2, 2}},
      {"three without two takes the non-maskable type", 3, false, {}, 4, 1, 3, {2, 1, 1}},
      {"eight refused by the depth format falls to four", 8, false,
       {{Format::X8R8G8B8, 8}, {Format::X8R8G8B8, 4}, {Format::D24S8, 4}}, 0, 4, 0, {8, 8, 4, 4}},
      {"zero asks nothing", 0, false, {{Format::X8R8G8B8, 2}, {Format::D24S8, 2}}, 4, 0, 0, {}},
      {"nothing offered", 8, false, {}, 0, 0, 0, {8, 4, 2, 1}},
      {"the reference device ignores the count", 8, true,
       {{Format::X8R8G8B8, 8}, {Format::D24S8, 8}}, 4, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    // The fake starts with its own table of offers; emptying it leaves just the pairs of the case.
    m_driver->multiSample.clear();
    for (auto& o : c.offered) m_driver->multiSample[o] = 1;
    if (c.nonMaskableLevels) {
      m_driver->multiSample[{Format::X8R8G8B8, 1}] = c.nonMaskableLevels;
      m_driver->multiSample[{Format::D24S8, 1}] = c.nonMaskableLevels;
    }
    // Without hardware the service ends up on the reference device, where the requested count is
    // dropped before any check is made.
    m_driver->hardwareAvailable = !c.reference;
    ASSERT_TRUE(Init(640, 480, c.requested));
    EXPECT_EQ(static_cast<uint32_t>(m_graphics->GetMultiSampleType()), c.expectedType);
    EXPECT_EQ(m_graphics->GetMultiSampleQuality(), c.expectedQuality);
    std::vector<int64_t> tried;
    // Argument 4 of the check is the multisample type, whichever of the two formats was asked
    // about.
    for (const auto& call : m_driver->Recorder().Named("CheckDeviceMultiSampleType"))
      tried.push_back(call.ints[4]);
    EXPECT_EQ(tried, c.triedTypes);
    // The number printed is the type itself, so the non-maskable type reads 1x and no
    // multisampling reads 0x.
    EXPECT_TRUE(Logged("[info] マルチサンプリング (" + std::to_string(c.expectedType) + "x)"));
    // Without multisampling the default states switch multisample antialiasing off.
    bool switchedOff = false;
    for (auto& rs : RenderStates(*m_device))
      if (rs.first == static_cast<int64_t>(RenderState::MultiSampleAntialias) && rs.second == 0)
        switchedOff = true;
    EXPECT_EQ(switchedOff, c.expectedType == 0);
  }
}

// A depth format must pass two tests: the device supports it, and it matches the render target. In
// the second case D24S8 is supported but does not match, so the search moves on to D15S1. In the
// third, D16 has no stencil bits, is never tried, and the start-up fails.
TEST_F(GraphicsFixture, DepthFormatFallbacks) {
  struct Case {
    std::set<Format> formats, matches;
    bool ok;
    Format chosen;
    std::vector<int64_t> tried;  // CheckDeviceFormat candidates in order
  };
  const Case cases[] = {
      {{Format::D24S8}, {Format::D24S8}, true, Format::D24S8, {75}},
      {{Format::D24S8, Format::D15S1}, {Format::D15S1}, true, Format::D15S1, {75, 79, 73}},
      {{Format::D16}, {Format::D16}, false, Format::Unknown, {75, 79, 73}},
  };
  for (const Case& c : cases) {
    Restart();
    m_driver->depthFormats = c.formats;
    m_driver->depthMatches = c.matches;
    EXPECT_EQ(Init(), c.ok);
    if (c.ok) {
      EXPECT_EQ(m_graphics->GetDepthStencilFormat(), c.chosen);
    }
    std::vector<int64_t> tried;
    // Argument 3 is the usage and argument 5 the candidate format; filtering on the usage keeps
    // format queries made for other purposes out of the list.
    for (const auto& call : m_driver->Recorder().Named("CheckDeviceFormat"))
      if (call.ints[3] == gpu::kUsageDepthStencil) tried.push_back(call.ints[5]);
    EXPECT_EQ(tried, c.tried);
    if (!c.ok) {
      EXPECT_TRUE(LogWith("[error]").empty());  // no message of its own
    }
  }
}

TEST_F(GraphicsFixture, WithoutStencilTheDepthOnlyFormatsAreTried) {
  m_driver->depthFormats = {Format::D24X8};
  m_driver->depthMatches = {Format::D24X8};
  // Calls the service directly because the fixture's Init() passes needStencil as true; m_device
  // therefore has to be fetched by hand below.
  ASSERT_TRUE(m_graphics->Init(nullptr, 320, 200, 0, false, true));
  EXPECT_EQ(m_graphics->GetDepthStencilFormat(), Format::D24X8);
  m_device = m_driver->LastDevice();
  // Without stencil the frame clears target and depth only.
  ASSERT_TRUE(m_graphics->BeginScene());
  auto clears = m_device->Named("Clear");
  ASSERT_EQ(clears.size(), 1u);
  // Direct3D 9 fails a Clear that names the stencil buffer when the depth surface has none, so the
  // flag must follow the chosen format.
  EXPECT_EQ(clears[0].ints[0], gpu::kClearTarget | gpu::kClearZBuffer);
}

// Walks down the four ways to create a device, each case blocking one more. Two blocked attempts
// mean the third succeeds, so three creations are recorded; with all four blocked the count stays
// at 4 and Init() fails.
TEST_F(GraphicsFixture, DeviceCreationFallbacks) {
  using A = std::pair<DeviceType, uint32_t>;
  // The hardware attempts share these flags. The device passes between the window thread and the
  // drawing thread, hence multithreaded; without FpuPreserve, Direct3D 9 may lower the calling
  // thread's floating-point precision, and the camera matrices are computed in double.
  const uint32_t mt = gpu::kCreateMultithreaded | gpu::kCreateFpuPreserve;
  const A pure{DeviceType::Hardware, gpu::kCreateHardwareVertexProcessing | gpu::kCreatePureDevice | mt};
  const A hal{DeviceType::Hardware, gpu::kCreateHardwareVertexProcessing | mt};
  const A soft{DeviceType::Hardware, gpu::kCreateSoftwareVertexProcessing | mt};
  const A ref{DeviceType::Reference, gpu::kCreateSoftwareVertexProcessing};
  struct Case {
    // The fake refuses exact pairs of device type and flags. If the service changed a single flag,
    // its attempt would no longer match the entry, would succeed early, and both the log line and
    // the count below would differ.
    std::set<A> failing;
    const char* line;
  };
  const Case cases[] = {
      {{pure}, "[info] Direct3D 9 HAL グラフィックスデバイスを作成しました。"},
      {{pure, hal}, "[info] Direct3D 9 HAL(ソフトウェア頂点処理) グラフィックスデバイスを作成しました。"},
      {{pure, hal, soft}, "[info] Direct3D 9 リファレンス グラフィックスデバイスを作成しました。"},
      {{pure, hal, soft, ref}, "[error] Direct3D 9  グラフィックスデバイスの作成に失敗しました。"},
  };
  for (const Case& c : cases) {
    Restart();
    m_driver->failingCreations = c.failing;
    bool ok = Init();
    EXPECT_EQ(ok, c.failing.size() < 4);
    EXPECT_TRUE(Logged(c.line)) << c.line;
    EXPECT_EQ(m_driver->Recorder().Count("CreateDevice"), std::min<size_t>(c.failing.size() + 1, 4));
    if (!ok) {
      // The services need a device, so none of them may be started when every creation failed.
      EXPECT_TRUE(m_journal.empty());
    }
  }
}

// With no hardware device the hardware attempts are skipped altogether, so one creation is
// recorded instead of four. The filter falls back to linear and the anisotropy to 0.
TEST_F(GraphicsFixture, ReferenceDeviceTakesLinearFilteringAndOnlyItsOwnCreation) {
  m_driver->hardwareAvailable = false;
  ASSERT_TRUE(Init(640, 480, 4));
  auto creations = m_driver->Recorder().Named("CreateDevice");
  ASSERT_EQ(creations.size(), 1u);
  EXPECT_EQ(creations[0].ints[1], static_cast<int64_t>(DeviceType::Reference));
  EXPECT_EQ(creations[0].ints[2], gpu::kCreateSoftwareVertexProcessing);
  EXPECT_TRUE(Logged("[info] テクスチャフィルタ: リニアフィルタリング"));
  EXPECT_EQ(m_graphics->GetMaxAnisotropy(), 0u);
  EXPECT_EQ(m_graphics->GetMinFilter(), gpu::kFilterLinear);
  // Stages 0 and 3 are the first and last of the four samplers that the default states cover.
  EXPECT_EQ(m_device->GetSamplerStateValue(0, gpu::SamplerState::MinFilter), gpu::kFilterLinear);
  EXPECT_EQ(m_device->GetSamplerStateValue(3, gpu::SamplerState::MaxAnisotropy), 0u);
}

// Both shader versions count, and the lower one decides. Vertex 3.0 with pixel 2.0 starts with a
// warning and without shader model 3.0; either one below 2.0 ends the start-up with an error.
TEST_F(GraphicsFixture, ShaderModelChecks) {
  struct Case {
    uint32_t vs, ps;
    bool ok, sm3;
    const char* line;
  };
  const Case cases[] = {
      {gpu::ShaderVersion(3, 0), gpu::ShaderVersion(2, 0), true, false,
       "[warning] グラフィックデバイスが シェーダモデル 3.0 に対応していません。一部のグラフィックス効果が無効になります。"},
      {gpu::ShaderVersion(1, 1), gpu::ShaderVersion(3, 0), false, false,
       "[error] グラフィックデバイスが シェーダモデル 2.0 に対応していません。"},
      {gpu::ShaderVersion(3, 0), gpu::ShaderVersion(1, 4), false, false,
       "[error] グラフィックデバイスが シェーダモデル 2.0 に対応していません。"},
  };
  for (const Case& c : cases) {
    Restart();
    m_driver->hardwareCaps.vertexShaderVersion = c.vs;
    m_driver->hardwareCaps.pixelShaderVersion = c.ps;
    EXPECT_EQ(Init(), c.ok);
    EXPECT_TRUE(Logged(c.line));
    EXPECT_EQ(m_graphics->HasShaderModel3(), c.sm3);
    if (c.ok) {
      // Entry 0 is the texture service, so entry 1 is the shader service, here told that shader
      // model 3.0 is absent. The index is valid only after a successful start-up.
      EXPECT_EQ(m_journal[1], "shader.Init(0)");
    }
  }
}

// A8R8G8B8 wins when both formats are offered. Having neither is only a warning, and the reported
// value is then 0 as for A8R8G8B8, so the log line is what tells these two cases apart.
TEST_F(GraphicsFixture, VertexTextureFormats) {
  struct Case {
    std::set<Format> offered;
    const char* line;
    int reported;
  };
  const Case cases[] = {
      {{Format::A8R8G8B8, Format::R32F}, "[info] 頂点テクスチャ フォーマット: D3DFMT_A8R8G8B8", 0},
      {{Format::R32F}, "[info] 頂点テクスチャ フォーマット: D3DFMT_R32F", 2},
      {{}, "[warning] 頂点テクスチャを使用できません", 0},
  };
  for (const Case& c : cases) {
    Restart();
    m_driver->vertexTextureFormats = c.offered;
    ASSERT_TRUE(Init());
    EXPECT_TRUE(Logged(c.line));
    EXPECT_EQ(m_graphics->GetVertexTextureFormat(), c.reported);
  }
}

TEST_F(GraphicsFixture, StartUpFailuresWithoutMessages) {
  // No runtime.
  m_driverAvailable = false;
  // The driver callback returns null here, and the service gives up before it has logged anything.
  EXPECT_FALSE(m_graphics->Init(nullptr, 640, 480, 4, true, true));
  EXPECT_TRUE(Log().empty());
  // No capabilities.
  Restart();
  m_driver->capsResult = gpu::kErrFail;
  EXPECT_FALSE(Init());
  EXPECT_TRUE(LogWith("[error]").empty());
  EXPECT_EQ(m_driver->Recorder().Count("CreateDevice"), 0u);
}

// The recorders share one script, so each of them would fail; a journal that ends after the first
// entry shows that the start-up stops at the first failure.
TEST_F(GraphicsFixture, AFailingServiceStopsTheStartUp) {
  m_script.initResult = false;
  EXPECT_FALSE(Init());
  EXPECT_EQ(m_journal, (Journal{"texture.Init(1)"}));
}

// 640x480 is not among the modes offered, so the request for full screen, the last argument of
// Init(), turns into a window. The modes found are still logged.
TEST_F(GraphicsFixture, FullScreenWithAnUnknownSizeEndsWindowed) {
  m_driver->modes = {{800, 600, 60, Format::X8R8G8B8}, {1024, 768, 75, Format::X8R8G8B8}};
  ASSERT_TRUE(Init(640, 480, 0, false));
  EXPECT_TRUE(m_graphics->IsWindowed());
  EXPECT_TRUE(Logged("[info] 800x600@60Hz"));
  EXPECT_TRUE(Logged("[info] 1024x768@75Hz"));
  // The display is left as it is, and no change of resolution is reported.
  EXPECT_EQ(m_driver->Recorder().Count("ChangeDisplayMode"), 0u);
  EXPECT_TRUE(m_driver->displayChanges.empty());
  EXPECT_TRUE(LogWith("[info] 画面解像度を").empty());
  EXPECT_TRUE(m_device->GetPresentParameters().windowed);
}

TEST_F(GraphicsFixture, FullScreenWithAKnownSizeStaysFullScreen) {
  m_driver->modes = {{640, 480, 60, Format::X8R8G8B8}};
  ASSERT_TRUE(Init(640, 480, 0, false));
  EXPECT_FALSE(m_graphics->IsWindowed());
  EXPECT_FALSE(m_device->GetPresentParameters().windowed);
  // A display that refuses the switch leaves a window.
  Restart();
  // Restart() brought a new driver, so the mode is offered again; this time only the switch itself
  // is refused.
  m_driver->modes = {{640, 480, 60, Format::X8R8G8B8}};
  m_driver->displayModeChangeSucceeds = false;
  ASSERT_TRUE(Init(640, 480, 0, false));
  EXPECT_TRUE(m_graphics->IsWindowed());
  EXPECT_TRUE(LogWith("[info] 画面解像度を").empty());
}

// Zero samples are asked for so that the list includes the multisample switch, state 161 set to 0,
// which is sent only without multisampling. The comparison covers order and count, so a new
// default state must be added here at its place.
TEST_F(GraphicsFixture, DefaultStatesInOrder) {
  ASSERT_TRUE(Init(640, 480, 0));
  m_device->ClearCalls();
  m_graphics->ApplyDefaultStates();
  std::vector<std::string> calls;
  for (const gpu::FakeCall& c : m_device->Calls()) calls.push_back(c.ToString());
  std::vector<std::string> expected = {
      "SetRenderState(19,5)",  "SetRenderState(20,6)",  "SetRenderState(22,1)",
      "SetRenderState(24,0)",  "SetRenderState(25,7)",  "SetRenderState(27,1)",
      "SetRenderState(137,0)", "SetRenderState(206,1)", "SetRenderState(207,5)",
      "SetRenderState(208,6)", "SetRenderState(161,0)"};
  // The four samplers come first as one block and the texture stages follow as another; the two
  // loops are not interleaved. The 16 in the last sampler entry is the anisotropy named in the
  // start-up log.
  for (int s = 0; s < 4; ++s) {
    expected.push_back("SetSamplerState(" + std::to_string(s) + ",5,2)");
    expected.push_back("SetSamplerState(" + std::to_string(s) + ",6,3)");
    expected.push_back("SetSamplerState(" + std::to_string(s) + ",7,0)");
    expected.push_back("SetSamplerState(" + std::to_string(s) + ",10,16)");
  }
  for (int s = 0; s < 4; ++s) {
    expected.push_back("SetTextureStageState(" + std::to_string(s) + ",3,0)");
    expected.push_back("SetTextureStageState(" + std::to_string(s) + ",4,4)");
    expected.push_back("SetTextureStageState(" + std::to_string(s) + ",6,0)");
  }
  expected.push_back("SetTransform(256)");
  expected.push_back("SetTransform(2)");
  expected.push_back("SetTransform(3)");
  EXPECT_EQ(calls, expected);
  const float* world = m_device->Transform(gpu::TransformType::World);
  // In a flat 4x4 array the indices divisible by 5 (0, 5, 10, 15) are the diagonal, so this is the
  // identity.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(world[i], i % 5 == 0 ? 1.0f : 0.0f);
}

// BeginScene() produces the first two device calls and empties the primitives; EndScene() flushes
// the sprites, closes the scene and presents. Journal and call record are cleared first because
// the start-up fills both.
TEST_F(GraphicsFixture, FrameClearsBeginsFlushesAndPresents) {
  ASSERT_TRUE(Init());
  m_journal.clear();
  m_device->ClearCalls();
  m_graphics->SetBackground(0x80402010);
  ASSERT_TRUE(m_graphics->BeginScene());
  ASSERT_TRUE(m_graphics->EndScene());
  EXPECT_EQ(m_device->Recorder().Names(), "Clear BeginScene EndScene Present");
  auto clear = m_device->Named("Clear")[0];
  // The arguments are flags, colour and stencil value; the float below is the depth, 1.0 being the
  // far end of the range.
  EXPECT_EQ(clear.ints, (std::vector<int64_t>{gpu::kClearTarget | gpu::kClearZBuffer | gpu::kClearStencil,
                                              0x80402010, 0}));
  EXPECT_EQ(clear.floats, std::vector<float>{1.0f});
  EXPECT_EQ(m_journal, (Journal{"primitive.Clear", "sprite.Flush"}));
  EXPECT_EQ(m_device->PresentCount(), 1u);
  // The picture read back holds the background colour.
  Image image;
  ASSERT_TRUE(m_graphics->CaptureBackBuffer(&image));
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.height, 480u);
  // The alpha byte of the background is not kept: 0x80402010 reads back with 0xFF on top and the
  // same three colour bytes.
  EXPECT_EQ(image.pixels[0], 0xFF402010u);
}

TEST_F(GraphicsFixture, FrameFailuresAreLogged) {
  struct Case {
    const char* operation;
    bool begin;
    const char* line;
  };
  const Case cases[] = {
      {"Clear", true, "[error] CGraphicsD3D9::BeginScene(): m_device->Clear() Failed"},
      {"BeginScene", true, "[error] CGraphicsD3D9::BeginScene(): m_device->BeginScene() Failed"},
      {"EndScene", false, "[error] CGraphicsD3D9::EndScene(): m_device->EndScene() Failed"},
  };
  for (const Case& c : cases) {
    Restart();
    ASSERT_TRUE(Init());
    // The failure is armed after Init(), since it applies to the next device call of that name and
    // the device exists only from then on.
    m_device->FailNext(c.operation);
    // The comma runs a whole BeginScene() first and drops its result, so the value tested is that
    // of EndScene().
    bool ok = c.begin ? m_graphics->BeginScene() : (m_graphics->BeginScene(), m_graphics->EndScene());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(Logged(c.line)) << c.line;
  }
}

// The entire recovery happens inside one EndScene(): wait until the device can be reset, release
// the services, request the reset, restore the services. The fixture's notifier runs Reset()
// within Post(), so no second thread is needed and the order is fixed.
TEST_F(GraphicsFixture, LostDeviceRunsTheWholeResetPathAndDrawingGoesOn) {
  ASSERT_TRUE(Init());
  m_journal.clear();
  m_log.Clear();
  // The next Present reports the loss, and the following two polls still say lost. The third poll
  // allows the reset, which gives three polls and two sleeps of 67 ms.
  m_device->LoseOnPresent(1, 2);
  ASSERT_TRUE(m_graphics->BeginScene());
  // Cleared again after BeginScene() so that its primitive.Clear does not appear in the expected
  // journal.
  m_journal.clear();
  m_device->ClearCalls();
  EXPECT_TRUE(m_graphics->EndScene());
  EXPECT_EQ(m_sleeps, (std::vector<int>{67, 67}));
  EXPECT_EQ(m_device->Count("TestCooperativeLevel"), 3u);
  // Services are released in the reverse of their start-up order and restored in that order. The
  // releases must precede the request, because Direct3D 9 refuses a Reset while resources in the
  // default pool are still held.
  EXPECT_EQ(m_journal,
            (Journal{"sprite.Flush", "primitive.OnLostDevice", "vertex.OnLostDevice",
                     "sprite.OnLostDevice", "shader.OnLostDevice", "texture.OnLostDevice",
                     "notifier.Post(7)", "graphics.Reset=1", "texture.OnResetDevice(1)",
                     "shader.OnResetDevice(1)", "sprite.OnResetDevice", "vertex.OnResetDevice",
                     "primitive.OnResetDevice"}));
  // The device is handed over before the request and reset with the same parameters.
  std::string names = m_device->Recorder().Names();
  // The drawing thread lets go of the device, the reset runs, the new render target and depth
  // surface are fetched, and the device is let go again for the drawing thread. Searching for one
  // string demands that nothing happens in between.
  EXPECT_NE(names.find("ReleaseThread Reset GetRenderTarget GetDepthStencilSurface ReleaseThread"),
            std::string::npos)
      << names;
  EXPECT_EQ(m_device->ResetCount(), 1u);
  EXPECT_EQ(m_device->GetPresentParameters().backBufferWidth, 640u);
  const std::vector<std::string> log = Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front(),
            "[info] CGraphicsD3D9::EndScene(): m_device->Present() returned D3DERR_DEVICELOST");
  // The measured time varies from run to run, so only the start of the line and its unit are
  // compared; rfind with position 0 tests for a prefix.
  EXPECT_EQ(log[log.size() - 2].rfind("[info] Device reset overhead: ", 0), 0u);
  EXPECT_EQ(log[log.size() - 2].substr(log[log.size() - 2].size() - 2), "ms");
  EXPECT_EQ(log.back(), "[info] CGraphicsD3D9::EndScene(): ResetDevice() succeeded");
  // The device is at its default states again.
  EXPECT_EQ(m_device->GetRenderStateValue(RenderState::SrcBlend), gpu::kBlendSrcAlpha);
  // Drawing continues.
  ASSERT_TRUE(m_graphics->BeginScene());
  ASSERT_TRUE(m_graphics->EndScene());
  // One, not two: the Present that reported the loss is not counted.
  EXPECT_EQ(m_device->PresentCount(), 1u);
}

// The device resets at once, but the texture service fails its first restore. EndScene() then goes
// through the request again, giving two posts, one error line and one success line. It never
// sleeps, as no poll reports the device lost.
TEST_F(GraphicsFixture, AFailedServiceResetIsRetried) {
  ASSERT_TRUE(Init());
  m_device->LoseOnPresent(1, 0);
  m_script.resetFailures = 1;
  ASSERT_TRUE(m_graphics->BeginScene());
  EXPECT_TRUE(m_graphics->EndScene());
  EXPECT_TRUE(Logged("[error] CGraphicsD3D9::EndScene(): ResetDevice() failed"));
  EXPECT_TRUE(Logged("[info] CGraphicsD3D9::EndScene(): ResetDevice() succeeded"));
  EXPECT_EQ(JournalWith("notifier.Post(7)").size(), 2u);
  EXPECT_TRUE(m_sleeps.empty());
}

// The fake stays lost for 1000 polls, well past the limit of 100, so the loop has to end by
// itself. At 67 ms each that would be 6.7 seconds of waiting, which the fixture only records.
TEST_F(GraphicsFixture, ADeviceThatStaysLostEndsTheFrameLoopAfterOneHundredAttempts) {
  ASSERT_TRUE(Init());
  m_device->LoseOnPresent(1, 1000);
  ASSERT_TRUE(m_graphics->BeginScene());
  EXPECT_FALSE(m_graphics->EndScene());
  EXPECT_EQ(m_sleeps.size(), 100u);
  EXPECT_EQ(m_device->Count("TestCooperativeLevel"), 100u);
  // The services are released only once the device can be reset, so here they keep their
  // resources.
  EXPECT_TRUE(JournalWith("OnLostDevice").empty());
  EXPECT_EQ(Log().back(), "[warning] CGraphicsD3D9::EndScene(): could not reset device");
}

TEST_F(GraphicsFixture, ResizeClampsLogsAndResetsOnceAtTheNextFrame) {
  ASSERT_TRUE(Init());
  m_log.Clear();
  // Both sides are clamped to the range 1 to 4096, so 0 becomes 1 and 5000 becomes 4096. The call
  // just stores the size; the device is reset by the next BeginScene().
  m_graphics->ResizeBuffer(0, 5000);
  EXPECT_EQ(Log(), (std::vector<std::string>{"[info] CGraphicsD3D9::ResizeBuffer(): size(1x4096)"}));
  EXPECT_TRUE(m_graphics->IsResizePending());
  m_graphics->ResizeBuffer(1, 4096);  // the stored size: nothing
  EXPECT_EQ(Log().size(), 1u);
  ASSERT_TRUE(m_graphics->BeginScene());
  EXPECT_FALSE(m_graphics->IsResizePending());
  ASSERT_EQ(m_device->Named("Reset").size(), 1u);
  // The first two arguments recorded for Reset are the new width and height.
  EXPECT_EQ(Ints(m_device->Named("Reset")[0])[0], 1);
  EXPECT_EQ(Ints(m_device->Named("Reset")[0])[1], 4096);
  ASSERT_TRUE(m_graphics->EndScene());
  ASSERT_TRUE(m_graphics->BeginScene());
  // Still one: the first frame cleared the pending mark, so the second does not reset again.
  EXPECT_EQ(m_device->Named("Reset").size(), 1u);
  Image image;
  ASSERT_TRUE(m_graphics->CaptureBackBuffer(&image));
  EXPECT_EQ(image.width, 1u);
  EXPECT_EQ(image.height, 4096u);
  // The same size as now (after clamping, 0 stores 1) schedules nothing.
  m_log.Clear();
  m_graphics->ResizeBuffer(1, 4096);
  EXPECT_TRUE(Log().empty());
}

TEST_F(GraphicsFixture, DepthAndAlphaToCoverageSwitchesReachTheDeviceOnlyOnChange) {
  ASSERT_TRUE(Init());
  m_device->ClearCalls();
  // These are the values in force after the start-up, so the cache swallows both calls.
  m_graphics->SetDepthState(true, true);
  m_graphics->SetAlphaToCoverage(false);
  EXPECT_TRUE(m_device->Calls().empty());
  // The first argument drives state 14, depth writing, and the second state 7, the depth test.
  // Only the one that changed is sent.
  m_graphics->SetDepthState(false, true);
  EXPECT_EQ(RenderStates(*m_device), (std::vector<std::pair<int64_t, int64_t>>{{14, 0}}));
  m_graphics->SetDepthState(false, false);
  m_graphics->SetDepthState(false, false);
  EXPECT_EQ(RenderStates(*m_device), (std::vector<std::pair<int64_t, int64_t>>{{14, 0}, {7, 0}}));
}

// The start-up leaves colour writing on and culling off, so asking for that sends nothing. Of the
// eight calls here only the four that change something reach the device; 0xF enables all four
// colour channels.
TEST_F(GraphicsFixture, ColourWriteAndCullingSwitchesReachTheDeviceOnlyOnChange) {
  ASSERT_TRUE(Init());
  m_device->ClearCalls();
  m_graphics->SetColorWrite(true);
  m_graphics->SetCullBackFaces(false);
  EXPECT_TRUE(m_device->Calls().empty());
  m_graphics->SetColorWrite(false);
  m_graphics->SetColorWrite(false);
  m_graphics->SetCullBackFaces(true);
  m_graphics->SetCullBackFaces(true);
  m_graphics->SetColorWrite(true);
  m_graphics->SetCullBackFaces(false);
  // 168 colour write mask, 22 cull mode (3: counter-clockwise triangles, 1: none)
  EXPECT_EQ(RenderStates(*m_device),
            (std::vector<std::pair<int64_t, int64_t>>{{168, 0}, {22, 3}, {168, 0xF}, {22, 1}}));
}

// Alpha test and reference value 15 are set for every vendor. Two vendors also need a
// four-character code written into an otherwise unrelated render state. Switching off differs too:
// 0x10DE takes a 0 in state 181, while 0x1002 takes a second code in state 154.
TEST_F(GraphicsFixture, AlphaToCoverageVendorCodes) {
  struct Case {
    uint32_t vendor;
    std::vector<std::pair<int64_t, int64_t>> on, off;
  };
  const int64_t atoc = gpu::FourCC('A', 'T', 'O', 'C');
  const int64_t a2m1 = gpu::FourCC('A', '2', 'M', '1'), a2m0 = gpu::FourCC('A', '2', 'M', '0');
  const Case cases[] = {
      {0x10DE, {{15, 1}, {24, 15}, {181, atoc}}, {{15, 0}, {24, 0}, {181, 0}}},
      {0x1002, {{15, 1}, {24, 15}, {154, a2m1}}, {{15, 0}, {24, 0}, {154, a2m0}}},
      {0x8086, {{15, 1}, {24, 15}}, {{15, 0}, {24, 0}}},
  };
  EXPECT_EQ(atoc, 0x434F5441);  // bytes 'A', 'T', 'O', 'C', lowest first
  for (const Case& c : cases) {
    Restart();
    m_driver->identifier.vendorId = c.vendor;
    ASSERT_TRUE(Init());
    m_device->ClearCalls();
    m_graphics->SetAlphaToCoverage(true);
    // Repeated on purpose: the expected list holds the states once, so the second call must send
    // nothing.
    m_graphics->SetAlphaToCoverage(true);
    EXPECT_EQ(RenderStates(*m_device), c.on);
    m_device->ClearCalls();
    m_graphics->SetAlphaToCoverage(false);
    EXPECT_EQ(RenderStates(*m_device), c.off);
  }
}

// A reset brings the default states back, among them alpha reference 0 and no culling. The cached
// switches have to be sent again after them; otherwise the cache would believe values the device
// no longer has and skip the calls that would correct them.
TEST_F(GraphicsFixture, CachedSwitchesStayTrueAcrossAReset) {
  ASSERT_TRUE(Init());
  m_graphics->SetDepthState(false, false);
  m_graphics->SetAlphaToCoverage(true);
  m_graphics->SetColorWrite(false);
  m_graphics->SetCullBackFaces(true);
  m_device->LoseOnPresent(1, 0);
  ASSERT_TRUE(m_graphics->BeginScene());
  ASSERT_TRUE(m_graphics->EndScene());
  EXPECT_EQ(m_device->GetRenderStateValue(RenderState::ColorWriteEnable), 0u);
  EXPECT_EQ(m_device->GetRenderStateValue(RenderState::CullMode), 3u);
  EXPECT_EQ(m_device->GetRenderStateValue(RenderState::ZWriteEnable), 0u);
  EXPECT_EQ(m_device->GetRenderStateValue(RenderState::ZEnable), 0u);
  EXPECT_EQ(m_device->GetRenderStateValue(RenderState::AlphaTestEnable), 1u);
  EXPECT_EQ(m_device->GetRenderStateValue(RenderState::AlphaRef), 15u);
  // And the cache still saves calls.
  m_device->ClearCalls();
  m_graphics->SetDepthState(false, false);
  EXPECT_TRUE(m_device->Calls().empty());
}

// The camera and its matrices are usable before Init(), when there is no device and no size from
// the caller. A zero aspect or far plane would show up here as an infinite or undefined entry.
TEST_F(GraphicsFixture, InitialCameraAndMatricesBeforeStartUp) {
  const Camera* c = m_graphics->GetCamera();
  EXPECT_EQ(c->eye.y, 4);
  EXPECT_EQ(c->eye.z, -4);
  EXPECT_EQ(c->fov, 45);
  EXPECT_EQ(c->farPlane, 8192);
  for (const auto& row : m_graphics->GetViewProjectionMatrix()->m)
    for (double v : row) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(GraphicsFixture, MatricesAndScreenPointsByHand) {
  ASSERT_TRUE(Init(200, 100, 0));
  Camera cam;
  cam.eye = {0, 0, -10};
  cam.target = {0, 0, 0};
  cam.up = {0, 1, 0};
  cam.fov = 90;
  cam.farPlane = 100;
  m_graphics->SetCamera(cam);
  // View: identity rotation, eye moved to the origin. Projection with s = 1/tan(45°) = 1 and
  // aspect 100/200: m00 = 0.5, m11 = 1, m22 = 100/99.999, m23 = 1, m32 = -0.1/99.999.
  const double m22 = 100.0 / 99.999, m32 = -0.1 / 99.999;
  // The last row is the view's translation (0, 0, 10) taken through the projection: depth 10 * m22
  // + m32, and w 10, the distance from the eye.
  const double expected[4][4] = {{0.5, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, m22, 1}, {0, 0, 10 * m22 + m32, 10}};
  const Mat4& vp = *m_graphics->GetViewProjectionMatrix();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(vp.m[i][j], expected[i][j], 1e-12) << i << "," << j;
  const Mat4& bb = *m_graphics->GetBillboardMatrix();
  // The camera looks along +z without rotation, so the billboard is the identity; the eye's offset
  // must not leak into it.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(bb.m[i][j], i == j ? 1 : 0, 1e-12);

  // Screen points use the window's client size (here 200 x 100 too).
  GetEngine().m_system->SetClientSize(200, 100);
  struct P {
    Vec3 world;
    double x, y;
  };
  // (5, 0, 0): clip x = 2.5, w = 10 -> 0.25 -> (1.25) * 0.5 * 200 = 125.
  // (0, 5, 0): clip y = 5, w = 10 -> 0.5 -> 100 * (1 - 0.75) = 25.
  const P points[] = {{{0, 0, 0}, 100, 50}, {{5, 0, 0}, 125, 50}, {{0, 5, 0}, 100, 25}};
  for (const P& p : points) {
    Vec3 s = Graphics::ToScreen(p.world);
    EXPECT_NEAR(s.x, p.x, 1e-9);
    EXPECT_NEAR(s.y, p.y, 1e-9);
  }
  // z = h.z^2 / (h.w * far) with h.z = 10 m22 + m32 and h.w = 10.
  const double hz = 10 * m22 + m32;
  EXPECT_NEAR(Graphics::ToScreen({0, 0, 0}).z, hz * hz / (10 * 100), 1e-12);
}

TEST_F(GraphicsFixture, CameraLookingAlongXHasATransposedBillboard) {
  ASSERT_TRUE(Init(100, 100, 0));
  Camera cam;
  cam.eye = {0, 0, 0};
  // Three units away rather than one, so a view direction that was not normalised would show up as
  // a 3 in the matrix.
  cam.target = {3, 0, 0};
  cam.up = {0, 1, 0};
  cam.fov = 90;
  cam.farPlane = 100;
  m_graphics->SetCamera(cam);
  // z = (1, 0, 0), x = up x z = (0, 0, -1), y = z x x = (0, 1, 0); the view's rows are
  // (0, 0, 1), (0, 1, 0), (-1, 0, 0) and the billboard is its transpose.
  const double bbExpected[4][4] = {{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}};
  const Mat4& bb = *m_graphics->GetBillboardMatrix();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(bb.m[i][j], bbExpected[i][j], 1e-12) << i << "," << j;
  // A point ahead on +x lands in the middle of the screen, one to its left (+z) on the left.
  GetEngine().m_system->SetClientSize(100, 100);
  EXPECT_NEAR(Graphics::ToScreen({5, 0, 0}).x, 50, 1e-9);
  // View x is -1 and w is 5, so the point lies at -0.2 and lands at 0.8 * 0.5 * 100 = 40.
  EXPECT_LT(Graphics::ToScreen({5, 0, 1}).x, 50);
}
