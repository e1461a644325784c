// TEMPORARY: stand-in scenes until each scene's own file lands. Each owner deletes its
// function from here when landing the real one, and the file goes with the last of them.
// They only tint the background by scene so that a run shows where the timeline is.
#include "app/engine.h"
#include "demo/demo_state.h"
#include "demo/scenes.h"

namespace {
void Placeholder(uint32_t background) { GetEngine().m_graphics->SetBackground(background); }
}  // namespace

void DrawCityMorningScene(DemoState&, const FrameTime&) { Placeholder(0xFFC89A70u); }
void DrawCityDayScene(DemoState&, const FrameTime&) { Placeholder(0xFF404858u); }
