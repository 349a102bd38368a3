// UTF-8 and the UTF-16 of the Windows API, for the Windows side of this layer.
#pragma once

#include <string>

std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);
