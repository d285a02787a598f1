/*
 * Brings the process-wide VoIP service up on a caller's io context with scripted audio devices,
 * and takes it down again. The constructor installs the device factory before it starts the
 * service, so that device modules made through the factory from then on are scripted ones. stop
 * pumps the io context for 50 ms, then stops the service, releases the engines and only at the end
 * removes the factory.
 */
#include "cvn_voip_testing/ServiceEnvironment.h"

#include "TestAudioDeviceModule.h"
#include "cvn_vie/Channel.h"
#include "cvn_voe/Engine.h"
#include "cvn_voip/SIPEngine.h"
#include "cvn_voip/VoIPService.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <optional>

namespace cvn::testing {

namespace {

std::vector<ScriptedAudioDevice> scripted(const VoIPServiceEnvironment::Devices& devices) {
    std::vector<ScriptedAudioDevice> out;
    for (const auto& [name, guid] : devices) out.push_back({name, guid});
    return out;
}

}  // namespace

VoIPServiceEnvironment::VoIPServiceEnvironment(boost::asio::io_context& io)
    : VoIPServiceEnvironment(io, {{"Speakers", "spk"}}, {{"Microphone", "mic"}}) {}

VoIPServiceEnvironment::VoIPServiceEnvironment(boost::asio::io_context& io, Devices playout, Devices record)
    : m_io(io) {
    // The factory is called after this constructor has returned, so it keeps its own copies of the
    // device lists.
    mediakit::AudioDeviceModule::SetFactoryForTesting([playout = scripted(playout), record = scripted(record)] {
        auto adm = std::make_shared<TestAudioDeviceModule>();
        adm->setPlayoutDevices(playout, 0);
        adm->setRecordingDevices(record, 0);
        return adm;
    });
    // An earlier test may have left the service bound to its own io context.
    vz::VoIPService::cleanup();
    vz::VoIPService::instance()->start(&io, std::nullopt);
}

VoIPServiceEnvironment::~VoIPServiceEnvironment() { stop(); }

void VoIPServiceEnvironment::stop() {
    if (m_stopped) return;
    // Set before the teardown, so that the destructor does nothing after an explicit stop.
    m_stopped = true;
    // A last moment for late work: whatever reaches the io context within it runs.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (std::chrono::steady_clock::now() < until) {
        // An io context that ran out of work stays stopped, and run_one_until would then return at
        // once without running later arrivals.
        m_io.restart();
        m_io.run_one_until(until);
    }
    vz::VoIPService::instance()->stop();
    vz::VoIPService::cleanup();
    vz::SIPEngine::release();
    vz::ViE::Engine::destroy();
    vz::VoE::Engine::destroy();
    mediakit::AudioDeviceModule::SetFactoryForTesting(nullptr);
}

}  // namespace cvn::testing
