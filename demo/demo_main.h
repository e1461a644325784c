#pragma once
// The demo's main function, run on the main thread by the engine; its result is the process
// exit code.
int DemoMain();
