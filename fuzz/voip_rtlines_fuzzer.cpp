// Runs arbitrary in-call text through a session controller's line handling, in both of its tables, around an
// active call, and reads the tables back.
#include "cvn_voip/SessionController.h"
#include "cvn_voip/VoIPClient.h"
#include "cvn_voip/VoIPSession.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

// Drives one session controller through a whole call in a fixed order: active state and screen
// sharing first, then the text in both tables, then speaker levels, and finally termination. The
// maps read back before the end must hold entries whose ids match their keys, and ending the call
// must leave participants() empty.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    auto session = std::make_shared<vz::VoIPSession>();
    vz::SessionController& controller = session->controller();
    int64_t now = 1'000'000;
    // Every reading moves the clock on by 250'000, so the first returns 1'250'000 and time never
    // depends on the machine.
    controller.setClockForTesting([&now] { return now += 250'000; });
    controller.onCallStateChanged(vz::VoIPClient::ST_Active);
    controller.onCallMediaChanged(vz::VoIPClient::MT_ScreenSharing, vz::VoIPClient::MM_SendReceive,
                                  vz::VoIPClient::ST_Active);
    controller.onCallMessage(text, true);
    controller.onCallMessage(text, false);
    controller.onCallMessage("NOTIFY-ENDOFJOINING", false);

    std::map<uint32_t, int32_t> levels;
    // Byte pairs become an id and its level: 9, 40 sets level 40 for id 1. A later pair with the
    // same id overwrites, and at most 32 pairs are used.
    for (size_t i = 0; i + 1 < size && i < 64; i += 2) levels[bytes[i] % 8] = bytes[i + 1];
    controller.onActiveSpeakerUpdated(levels);
    levels.clear();
    controller.onActiveSpeakerUpdated({{1, 5}, {2, 9}});

    const vz::SessionController::Participants call = controller.participants();
    const vz::SessionController::Participants conference = controller.allParticipants();
    for (const auto& [id, p] : call) {
        if (p.id != id || p.speakerRank > 25) std::abort();
    }
    for (const auto& [id, p] : conference) {
        vz::SessionController::Participant copy;
        if (!controller.participant(id, copy) || copy.id != id) std::abort();
    }
    controller.onCallStateChanged(vz::VoIPClient::ST_Terminated);
    if (!controller.participants().empty()) std::abort();
    return 0;
}
