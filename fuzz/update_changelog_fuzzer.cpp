// Arbitrary changelog texts and version queries: the first line is the version, the rest the text.
#include "Update/Changelog/Changelog.h"

#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static boost::asio::io_context io;
    static const auto log = std::make_shared<Update::Changelog>(io, nullptr);
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\n');
    const std::string version = cut == std::string::npos ? input : input.substr(0, cut);
    log->content = cut == std::string::npos ? std::string() : input.substr(cut + 1);
    for (bool inclusive : {false, true}) {
        const std::string section = log->contentForVersion(version, inclusive);
        const std::string from = log->contentFromVersion(version, inclusive);
        // Every answer is a piece of the text itself.
        if (log->content.find(section) == std::string::npos) std::abort();
        if (log->content.find(from) == std::string::npos) std::abort();
        // From a header on, the text ends the text.
        if (!from.empty() && log->content.compare(log->content.size() - from.size(), from.size(), from) != 0)
            std::abort();
    }
    return 0;
}
