#include "Preferences/Document/PreferencesDocument.h"
#include "Preferences/Record/Preferences.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

// Any stored text reads without a crash, and what it read writes back to a document that reads the same, less its
// secrets. Texts that are not well-formed UTF-8 (or carry escapes such as \u0000) are mended when written, so for
// those the written document only has to read back as itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Application::Preferences read = Application::fromString(text);
    const Application::Preferences again = Application::fromString(Application::toString(read));
    for (const auto& secret : Application::secretFields()) secret.in(read).clear();
    const bool plain =
        std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) &&
        text.find("\\u") == std::string::npos;
    if (plain && !(again == read)) std::abort();
    if (!(Application::fromString(Application::toString(again)) == again)) std::abort();
    return 0;
}
