#pragma once
// Conversions at the platform boundary: the engine holds wide strings, the OS speaks UTF-8.
#include <string>
#include <string_view>

namespace platform {

std::string ToUtf8(std::wstring_view text);
// Invalid sequences become U+FFFD.
std::wstring FromUtf8(std::string_view text);
bool IsValidUtf8(std::string_view text);
// Decodes Shift_JIS (code page 932) text; returns false when it is not valid CP932.
bool FromCp932(std::string_view text, std::wstring& out);

}  // namespace platform
