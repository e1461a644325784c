#pragma once
// The OpenGL device (3.3 core or later through libepoxy, context from SDL2). The driver in
// gpu_device.h (gpu::CreateGlDriver) answers the adapter queries from the window's GL context
// and creates a GlDevice on it.
//
// How it draws like the device the services expect:
// - It renders into a framebuffer object of its own (multisampled when asked) whose row 0 is
//   the top of the picture (glClipControl upper-left origin, depth 0..1); Present resolves it
//   and copies it upside down into the window, scaled to the window's size.
// - Shaders come from shader files (gpu_shader_file.h) holding GLSL with these conventions:
//   vertex shaders read `layout(std140) uniform VSConstants { vec4 c[256]; }` and
//   `VSBools { ivec4 b[16]; }` (b[n].x is bool register n), pixel shaders `PSConstants
//   { vec4 c[224]; }` and `PSBools`; samplers s0..s3 (pixel) and vs0 (vertex, sampler 257);
//   attributes 0 POSITION/POSITIONT, 1 NORMAL, 2 TEXCOORD0, 3 COLOR0, 4 COLOR1, 5 TEXCOORD1;
//   varyings v_color0, v_color1, v_tex0, v_tex1 (vec4); output `o_color`.
// - Without a vertex shader, POSITIONT vertices go through a built-in program that maps pixel
//   coordinates with the pixel-centre rule (pixel (0, 0) is centred on (0, 0)); POSITION
//   vertices are transformed by world x view x projection. Without a pixel shader, stage 0's
//   colour and alpha operations apply.
// - Depth is kept reversed in a 32-bit float buffer whatever depth format was asked for:
//   1 at the near plane, 0 at the far one. Perspective draws keep one over the view distance
//   (precise far away, where a projection's own depth runs out of digits); the near and far
//   planes clip through clip distances; comparisons, clears and pre-transformed depths are
//   turned around so callers see depth 0 as near and 1 as far. A pre-transformed depth
//   between 0 and 1 orders against perspective draws only at those two ends: the device does
//   not know which view distance the caller's projection gives it.
// - Alpha test is done by wrapping the pixel shader's main; alpha to coverage is switched on
//   by the driver codes some vendors read (render states PointSize "A2M1" and AdaptiveTessY
//   "ATOC") on a multisampled target.
// - A GL context belongs to one thread at a time: the device makes it current on the thread
//   that calls it, and ReleaseThread hands it over. A thread that ends releases it.
//
// The code lives in platform/gl/, one concern per file: formats (how formats and state values
// are said to GL), context (the shared context and its hand-over between threads), resources,
// programs (built-in programs, the program cache with alpha test, shader creation), device and
// device_draw (the device), driver (adapter queries and device creation). The lost-device
// rules are shared with the fake device in gpu_state.h.
#include <cstdint>

#include "platform/gpu_device.h"

namespace gpu {

// Sets how the process's heap keeps freed memory, so that the software rasterizer's storage is
// not handed back to the kernel and faulted in again at every draw (driver.cpp says why). The
// GL driver calls it when it loads; a program that starts threads of its own calls it first
// thing in main, before any of them allocates.
void KeepFreedMemoryForTheDriver();

// Test and tool hooks on a device made by CreateGlDriver.
// The next `presents` calls of Present report a lost device; after that TestCooperativeLevel
// reports it lost `lostPolls` times, then ready for Reset. False for other devices.
bool GlSimulateDeviceLoss(Device* device, int presents, int lostPolls = 0);

// Overdraw of the draws between Begin and End, for measurements: `shaded` is how many fragments
// reached the fragment stage (GL's pipeline statistics; a renderer may count a fragment there
// even when its early depth test spares it the program), `written` how many passed the depth
// test and were kept (samples passed). False when the device is not a GL device or its GL cannot
// count them; End waits for the draws to finish.
bool GlBeginFragmentCount(Device* device);
bool GlEndFragmentCount(Device* device, uint64_t& shaded, uint64_t& written);

// Anti-aliasing a GL device adds to its own framebuffer whatever the engine asked for. The
// engine treats the software renderer as the reference device and asks it for no multisampling;
// captures set this before the device is created so that their frames still have smooth edges.
// The engine keeps seeing the back-buffer size it asked for.
// - Multisample4: four samples per pixel; alpha-tested draws (the engine's alpha to coverage)
//   become alpha to coverage, as the vendors' driver codes make them on hardware devices.
// - Supersample2x2: the frame is drawn at twice the width and height and averaged 2 x 2 down
//   when it is presented or read back; smooths everything (edges, alpha-tested cut-outs, thin
//   lines, shading) at about four times the fill cost.
// - Supersample3x3Per2x2: drawn at 3/2 the width and height (2.25 samples a pixel, a little
//   over half the 2x2 fill) and filtered down with box-like weights; smooths the same things,
//   a little less.
enum class OwnAntialiasing { None, Multisample4, Supersample2x2, Supersample3x3Per2x2 };
void SetOwnAntialiasing(OwnAntialiasing mode);
OwnAntialiasing GetOwnAntialiasing();

// Frames made for a file rather than a display (stills, captures): presents neither wait for
// the display's vertical blank nor keep to its rate by the clock. Set before the device is
// created.
void SetUnpacedPresents(bool unpaced);

// While set, GL devices take every draw call as usual (state, shaders and constants are applied
// and checked) but rasterise nothing. A capture of a later part of the piece runs the frames
// before it this way: every frame's state evolves exactly as in a whole run, without the cost
// of drawing pictures nobody keeps. Frames never read what an earlier frame drew (each begins
// with a clear and nothing renders into textures), so the first frame drawn again is exact.
void SetDrawsSkipped(bool skipped);

// A close request waits for the frame loop: the rest of the frame in progress is neither drawn
// nor presented, so the loop sees the request as soon as the frame's own work is done instead
// of after pictures nobody will see (on a software renderer a frame can take longer than the
// 100 ms a close may take). Cleared when the frame loop takes the request; safe from any thread.
void SetFrameAbandoned(bool abandoned);
bool FrameAbandoned();

// Waits until the GL context the calling thread holds has finished every draw given to it (the
// renderer may work on them after the calls return). For measurements that tell drawing from
// reading back; nothing without a current context.
void WaitForDraws();

// Releases the GL context the calling thread holds, if any. A thread about to end calls it
// while the window still exists: the release at the thread's very end could otherwise run
// while the window thread is destroying the window, and crash there.
void ReleaseThreadContext();

}  // namespace gpu
