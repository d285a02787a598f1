#include "Preferences/Preferences.h"
#include "Preferences/PreferencesDocument.h"

#include <cstdint>
#include <cstdlib>
#include <string>

// Any stored text reads without a crash, and what it read writes back to a document that reads the same, less its
// secrets.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Application::Preferences read = Application::fromString(text);
    const Application::Preferences again = Application::fromString(Application::toString(read));
    for (const auto& secret : Application::secretFields()) secret.in(read).clear();
    if (!(again == read)) std::abort();
    return 0;
}
