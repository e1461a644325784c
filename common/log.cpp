/*
 * Puts a level prefix before the message and a newline after it, then hands the finished line to
 * the platform's debug output in a single call.
 */
#include "common/log.h"

#include "platform/debug_output.h"

namespace {
void Write(const wchar_t* prefix, const std::wstring& message) {
  std::wstring line(prefix);
  line += message;
  line += L'\n';
  platform::DebugOutput(line);
}
}  // namespace

namespace Log {
void Info(const std::wstring& message) { Write(L"[info] ", message); }
void Warning(const std::wstring& message) { Write(L"[warning] ", message); }
void Fail(const std::wstring& message) { Write(L"[fail] ", message); }
void Error(const std::wstring& message) { Write(L"[error] ", message); }
}  // namespace Log
