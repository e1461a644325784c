#pragma once
// An engine whose graphics service runs on the fake driver, with graphics services that only
// record their lifecycle calls in one journal, a notifier that serves the reset request at
// once on the calling thread, and the log captured.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/engine.h"
#include "graphics/graphics_d3d9.h"
#include "graphics/primitive_service.h"
#include "graphics/shader_service.h"
#include "graphics/sprite_service.h"
#include "graphics/texture_service.h"
#include "graphics/vertex_service.h"
#include "platform/gpu_fake_device.h"
#include "support/log_capture.h"

using Journal = std::vector<std::string>;

// Each service writes "<name>.<call>" into the journal and answers with `result`.
struct ServiceScript {
  Journal* journal = nullptr;
  bool initResult = true;
  int resetFailures = 0;  // the next OnResetDevice calls that fail
};

class RecTexture : public CTextureD3D9 {
 public:
  explicit RecTexture(ServiceScript* s) : m_s(s) {}
  bool Init(gpu::Device*, bool mip) override {
    m_s->journal->push_back(std::string("texture.Init(") + (mip ? "1" : "0") + ")");
    return m_s->initResult;
  }
  void OnLostDevice() override { m_s->journal->push_back("texture.OnLostDevice"); }
  bool OnResetDevice(gpu::Device*, bool mip) override {
    m_s->journal->push_back(std::string("texture.OnResetDevice(") + (mip ? "1" : "0") + ")");
    if (m_s->resetFailures > 0) {
      --m_s->resetFailures;
      return false;
    }
    return true;
  }

 private:
  ServiceScript* m_s;
};

class RecShader : public CShaderD3D9 {
 public:
  explicit RecShader(ServiceScript* s) : m_s(s) {}
  bool Init(gpu::Device*, bool sm3) override {
    m_s->journal->push_back(std::string("shader.Init(") + (sm3 ? "1" : "0") + ")");
    return m_s->initResult;
  }
  void OnLostDevice() override { m_s->journal->push_back("shader.OnLostDevice"); }
  bool OnResetDevice(gpu::Device*, bool sm3) override {
    m_s->journal->push_back(std::string("shader.OnResetDevice(") + (sm3 ? "1" : "0") + ")");
    return true;
  }

 private:
  ServiceScript* m_s;
};

class RecSprite : public CSpriteD3D9 {
 public:
  explicit RecSprite(ServiceScript* s) : m_s(s) {}
  bool Init(gpu::Device*) override {
    m_s->journal->push_back("sprite.Init");
    return m_s->initResult;
  }
  bool Flush() override {
    m_s->journal->push_back("sprite.Flush");
    return true;
  }
  void OnLostDevice() override { m_s->journal->push_back("sprite.OnLostDevice"); }
  bool OnResetDevice(gpu::Device*) override {
    m_s->journal->push_back("sprite.OnResetDevice");
    return true;
  }

 private:
  ServiceScript* m_s;
};

class RecVertex : public CVertex {
 public:
  explicit RecVertex(ServiceScript* s) : m_s(s) {}
  bool Init(gpu::Device*) override {
    m_s->journal->push_back("vertex.Init");
    return m_s->initResult;
  }
  void OnLostDevice() override { m_s->journal->push_back("vertex.OnLostDevice"); }
  bool OnResetDevice(gpu::Device*) override {
    m_s->journal->push_back("vertex.OnResetDevice");
    return true;
  }

 private:
  ServiceScript* m_s;
};

class RecPrimitive : public CPrimitive {
 public:
  explicit RecPrimitive(ServiceScript* s) : m_s(s) {}
  bool Init(gpu::Device*) override {
    m_s->journal->push_back("primitive.Init");
    return m_s->initResult;
  }
  void Clear() override { m_s->journal->push_back("primitive.Clear"); }
  void OnLostDevice() override { m_s->journal->push_back("primitive.OnLostDevice"); }
  bool OnResetDevice(gpu::Device*) override {
    m_s->journal->push_back("primitive.OnResetDevice");
    return true;
  }

 private:
  ServiceScript* m_s;
};

// Serves the device-reset request at once, on the posting thread, as the window thread would.
class ImmediateNotifier : public INotifier {
 public:
  explicit ImmediateNotifier(Journal* journal) : m_journal(journal) {}
  bool Init() override { return true; }
  void Post(int code) override {
    m_journal->push_back("notifier.Post(" + std::to_string(code) + ")");
    if (code == kRequestDeviceReset) {
      bool ok = GetEngine().m_graphics->Reset();
      m_journal->push_back(std::string("graphics.Reset=") + (ok ? "1" : "0"));
    }
  }
  int Peek() override { return 0; }
  void Done() override {}
  bool IsDone() override { return true; }

 private:
  Journal* m_journal;
};

class GraphicsFixture : public testing::Test {
 protected:
  void SetUp() override {
    g_engine = &m_slot;
    m_slot = std::make_unique<Engine>();
    m_script.journal = &m_journal;
    m_slot->m_notifier = std::make_unique<ImmediateNotifier>(&m_journal);
    m_slot->m_vertex = std::make_unique<RecVertex>(&m_script);
    m_slot->m_primitive = std::make_unique<RecPrimitive>(&m_script);
    auto graphics = std::make_unique<CGraphicsD3D9>(
        [this](platform::Window*) -> std::unique_ptr<gpu::Driver> {
          if (!m_driverAvailable) return nullptr;
          return std::move(m_driverOwned);
        },
        [this] {
          m_slot->m_texture = std::make_unique<RecTexture>(&m_script);
          m_slot->m_shader = std::make_unique<RecShader>(&m_script);
          m_slot->m_sprite = std::make_unique<RecSprite>(&m_script);
        });
    graphics->SetSleepForTest([this](int ms) { m_sleeps.push_back(ms); });
    m_graphics = graphics.get();
    m_slot->m_graphics = std::move(graphics);
  }
  void TearDown() override {
    m_slot.reset();
    g_engine = nullptr;
  }

  // Starts over between the cases of a table: a new engine and a new fake driver with their
  // defaults, and an empty log and journal.
  void Restart() {
    TearDown();
    m_log.Clear();
    m_journal.clear();
    m_driverOwned = std::make_unique<gpu::FakeDriver>();
    m_driver = m_driverOwned.get();
    SetUp();
  }
  // Init with the usual arguments of the start-up (needStencil true).
  bool Init(int width = 640, int height = 480, int samples = 4, bool windowed = true) {
    bool ok = m_graphics->Init(nullptr, width, height, samples, true, windowed);
    m_device = m_driver->LastDevice();
    return ok;
  }
  // The log so far, lines without their line feeds.
  std::vector<std::string> Log() const { return m_log.TrimmedLines(); }
  // Log lines that start with the prefix, in order.
  std::vector<std::string> LogWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : Log())
      if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
  }
  bool Logged(const std::string& line) const { return m_log.Contains(line + "\n"); }
  // The journal entries whose names contain the text.
  std::vector<std::string> JournalWith(const std::string& text) const {
    std::vector<std::string> out;
    for (const std::string& j : m_journal)
      if (j.find(text) != std::string::npos) out.push_back(j);
    return out;
  }

  std::unique_ptr<gpu::FakeDriver> m_driverOwned = std::make_unique<gpu::FakeDriver>();
  gpu::FakeDriver* m_driver = m_driverOwned.get();
  bool m_driverAvailable = true;
  gpu::FakeDevice* m_device = nullptr;
  std::unique_ptr<Engine> m_slot;
  CGraphicsD3D9* m_graphics = nullptr;
  Journal m_journal;
  ServiceScript m_script;
  test_support::LogCapture m_log;
  std::vector<int> m_sleeps;
};
