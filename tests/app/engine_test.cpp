/*
 * Checks which services a new Engine creates by itself and in which order an Engine destroys the
 * ones it holds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

// Points to the running test's list; it must be set before a Recorded object dies, since the
// destructor writes through it unchecked.
std::vector<std::string>* g_order = nullptr;

// Wraps a real service and records its destruction.
template <typename Interface, typename Real>
class Recorded : public Real {
 public:
  explicit Recorded(std::string name) : m_name(std::move(name)) {}
  ~Recorded() override { g_order->push_back(m_name); }

 private:
  std::string m_name;
};

}  // namespace

TEST(Engine, ServicesAreDestroyedInReverseFieldOrder) {
  std::vector<std::string> order;
  g_order = &order;
  {
    Engine engine;
    // The services being replaced here are not Recorded, so their destruction leaves no entry in
    // the list.
    engine.m_system = std::make_unique<Recorded<ISystem, CSystem>>("system");
    engine.m_notifier = std::make_unique<Recorded<INotifier, CNotifier>>("notifier");
    engine.m_splash = std::make_unique<Recorded<ISplash, CSplash>>("splash");
    engine.m_input = std::make_unique<Recorded<IInput, CInput>>("input");
    engine.m_graphics = std::make_unique<Recorded<IGraphics, CountingGraphics>>("graphics");
    engine.m_primitive.reset();  // an empty field is skipped
  }
  // The inner block has ended the engine's life by now, so the list is complete.
  g_order = nullptr;
  EXPECT_EQ(order, (std::vector<std::string>{"graphics", "input", "splash", "notifier", "system"}));
}

// Graphics, sound, texture, shader and sprite must still be empty after construction.
TEST(Engine, ConstructionFillsAllButTheStartUpFields) {
  Engine engine;
  EXPECT_TRUE(engine.m_system && engine.m_notifier && engine.m_splash && engine.m_camera &&
              engine.m_recorder && engine.m_clipboard && engine.m_dragDrop && engine.m_dialog &&
              engine.m_input && engine.m_font && engine.m_vertex && engine.m_primitive);
  EXPECT_FALSE(engine.m_sound || engine.m_graphics || engine.m_texture || engine.m_shader ||
               engine.m_sprite);
}
