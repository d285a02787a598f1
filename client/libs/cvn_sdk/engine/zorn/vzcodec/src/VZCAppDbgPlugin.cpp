/*
 * Forwards debug console commands to the codec's own command handling: the command and its
 * arguments become standard strings, vzcRunCommand fills an answer, and a non-empty answer goes
 * back over the stream.
 */
#include "cvn_vzcodec/VZCAppDbgPlugin.h"

#include <string>
#include <vector>

#include "cvn_vzcodec/ScreenEncoder.h"

namespace vz {

VZCAppDbgPlugin::VZCAppDbgPlugin() = default;

VZCAppDbgPlugin::~VZCAppDbgPlugin() { unregisterPlugin(); }

void VZCAppDbgPlugin::appDbgShowSupportedCommands(ASIO::IOStream* stream) { sendText(stream, vzcHelpText()); }

bool VZCAppDbgPlugin::appDbgRunCommand(ASIO::IOStream* stream, const Utils::EString& command, const Args& args) {
    std::vector<std::string> words;
    // Pointer and size are both passed, so no terminating null is relied on.
    for (uint32_t i = 0; i < args.size(); ++i) words.emplace_back(args[i].data(), args[i].size());
    std::string answer;
    if (!vzcRunCommand(std::string(command.data(), command.size()), words, answer)) return false;
    if (!answer.empty()) sendText(stream, answer);
    return true;
}

}  // namespace vz
