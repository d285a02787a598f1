// Reads arbitrary text as the answer to a fixed local description (control and audio, with keys); only the reader's
// own failures may leave it, and a description it returns has an endpoint for every type it enables.
#include "cvn_voe/Engine.h"
#include "cvn_voip/MediaParams.h"
#include "cvn_voip_core/VoIPException.h"

#include <boost/system/system_error.hpp>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

const vz::MediaParams& base() {
    static const std::unique_ptr<vz::MediaParams> params = [] {
        vz::VoE::Engine::create();
        vz::VoE::Engine::instance()->setCodecsForTesting(
            {{120, 48000, "opus", 2}, {9, 16000, "G722", 1}, {8, 8000, "PCMA", 1}, {0, 8000, "PCMU", 1}});
        auto p = std::make_unique<vz::MediaParams>(nullptr);
        p->setLocalAddress("127.0.0.2");
        p->setAudioCodec(0, false);
        return p;
    }();
    return *params;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > 1 << 16) return 0;
    const vz::MediaParams& local = base();
    try {
        const auto answer =
            vz::MediaParams::paramsFromSDPOffer(std::string(reinterpret_cast<const char*>(bytes), size), local);
        check(answer != nullptr && !answer->isEmpty());
        for (uint32_t t : {1u, 2u, 4u, 8u}) {
            if ((answer->type() & t) == 0) continue;
            check(answer->enabled(t));
            (void)answer->internalAddress(t);
            check(answer->mode(t) >= vz::VoIPClient::MM_SendReceive && answer->mode(t) <= vz::VoIPClient::MM_Inactive);
        }
        if (answer->type() & 1u) check(answer->codecList().size() == 1);
    } catch (const vz::VoIPException&) {
    } catch (const boost::system::system_error&) {
        // An address that does not parse.
    } catch (...) {
        std::abort();
    }
    return 0;
}
