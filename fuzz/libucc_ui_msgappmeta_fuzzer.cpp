// Reads arbitrary text as a message's application metadata: its link previews written back read the same, and
// dropping or copying the previews of one arbitrary text into another leaves a text whose previews are the
// ones asked for.
#include "cvn_libucc_ui/UCC/UI/AppMetaMgr.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> linksOf(const std::string& text) {
    UCC::UI::AppMetaMgr manager;
    manager.load(text);
    std::vector<std::string> out;
    for (const auto& u : manager.urls()) {
        out.push_back(u.url);
        out.push_back(u.title);
        out.push_back(u.description);
        out.push_back(u.img);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The first zero byte splits a target from a source.
    const size_t split = input.find('\0');
    const std::string target = input.substr(0, split);
    const std::string source = split == std::string::npos ? std::string() : input.substr(split + 1);

    UCC::UI::AppMetaMgr manager;
    manager.load(target);
    (void)manager.voicemail();
    std::string written;
    manager.serialize(written);
    if (linksOf(written) != linksOf(target)) std::abort();

    std::string dropped = target;
    UCC::UI::AppMetaMgr::dropURLS(dropped);
    if (dropped != target && !linksOf(dropped).empty()) std::abort();

    std::string copied = target;
    UCC::UI::AppMetaMgr::copyURLS(copied, source);
    if (copied != target) {
        // Changed only when both parsed: the target now holds the source's previews. A target whose own type
        // is not supported reads as nothing, whatever it holds.
        UCC::UI::AppMetaMgr from;
        from.load(source);
        UCC::UI::AppMetaMgr to;
        to.load(copied);
        if (from.type() == UCC::UI::AppMetaMgr::Links && to.type() != UCC::UI::AppMetaMgr::None &&
            linksOf(copied) != linksOf(source))
            std::abort();
    }
    return 0;
}
