#pragma once
// Everything a program built on the engine calls: the engine, every service interface and
// the process's entry. The demo and the tests include this; services in the subsystem folders
// include common/engine.h and the interfaces of the siblings they use, so that no subsystem
// depends on app/.
#include "app/notifier.h"
#include "app/splash.h"
#include "app/system.h"
#include "audio/recorder.h"
#include "audio/sound.h"
#include "common/engine.h"
#include "devices/camera.h"
#include "devices/clipboard.h"
#include "devices/dialog.h"
#include "devices/drag_drop.h"
#include "devices/input.h"
#include "graphics/font.h"
#include "graphics/graphics.h"
#include "graphics/primitive.h"
#include "graphics/shader.h"
#include "graphics/sprite.h"
#include "graphics/texture.h"
#include "graphics/vertex.h"

// The program's main function, run on the main thread; its result is the process exit code.
using MainFunction = int (*)();

// Window thread: hands one event to the window it belongs to (the window procedure).
void DispatchEvent(const platform::Event& event);

// Window thread, once per pass of its loop: hands every event queued now to its window, so a
// stream of pointer motion cannot hold back a key press queued behind it. False when the
// queue's end marker came (the events after it stay queued).
bool PumpWindowEvents();

// The whole process: start-up, the window thread's loop running `mainFunction` on the main
// thread, and shutdown. Returns the exit code.
int RunApplication(MainFunction mainFunction);
