#pragma once
// The demo's main function, run on the main thread by the engine; its result is the process
// exit code.
struct CommandLine;

// The options of this run, set by main before the engine starts (a play run without it).
void SetDemoCommandLine(const CommandLine& commandLine);

int DemoMain();
