// The text conversions of the platform object: they keep no state and need none of its services.
#include "Platform/Platform.h"

#include "cvn_common/Utils/WideText.h"

std::wstring Platform::utf8_to_wchar(const std::string& text) { return Utils::utf8ToWide(text); }

std::string Platform::wchar_to_utf8(const std::wstring& text) { return Utils::wideToUtf8(text); }
