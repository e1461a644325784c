#pragma once
// The engine log: one line per call, "[level] message\n", on the debugger output.
#include <string>

namespace Log {
void Info(const std::wstring& message);
void Warning(const std::wstring& message);
void Fail(const std::wstring& message);
void Error(const std::wstring& message);
}  // namespace Log
