#pragma once
// One drawing function per scene. The frame loop picks the scene by bar and calls it after it
// has set the sun's time of day and tilt for the frame's tick; the scene sets the camera, draws
// everything of its own and its lens flare. The fade and the info overlay follow it.
#include "demo/frame_time.h"

struct DemoState;

void DrawMountainScene(DemoState& state, const FrameTime& time);     // bars 0..8
void DrawFieldScene(DemoState& state, const FrameTime& time);        // bars 9..24
void DrawSeaScene(DemoState& state, const FrameTime& time);          // bars 25..32
void DrawCityMorningScene(DemoState& state, const FrameTime& time);  // bars 33..40
void DrawCityDayScene(DemoState& state, const FrameTime& time);      // bar 41 on

// The frame's scene by its bar: sets the sun's hour and tilt for the tick, then draws it.
void DrawScene(DemoState& state, const FrameTime& time);
