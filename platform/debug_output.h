#pragma once
// The engine's one log sink: each line goes to standard error as UTF-8 in a single write,
// so lines written by two threads never mix. Tests may redirect the lines to a hook.
#include <functional>
#include <string>

namespace platform {

void DebugOutput(const std::wstring& line);

// While a hook is set, lines go to it (as UTF-8) instead of standard error.
using DebugOutputHook = std::function<void(const std::string& utf8Line)>;
void SetDebugOutputHook(DebugOutputHook hook);

}  // namespace platform
