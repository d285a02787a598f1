#include "cvn_voe/Engine.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_voe/Channel.h"

namespace vz::VoE {

namespace {

std::shared_ptr<Engine> g_pxInstance;

}  // namespace

std::shared_ptr<Engine> Engine::instance() { return g_pxInstance; }

void Engine::create() {
    if (!g_pxInstance) g_pxInstance = std::make_shared<Engine>();
}

void Engine::destroy() { g_pxInstance.reset(); }

int32_t Engine::defaultPlayoutDevice() { return -1; }

int32_t Engine::defaultRecordDevice() { return -1; }

Engine::Engine() = default;

Engine::~Engine() = default;

std::vector<Codec> Engine::codecs() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_codecs;
}

void Engine::setCodecsForTesting(std::vector<Codec> codecs) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_codecs = std::move(codecs);
}

unsigned Engine::micVolume() const { return 0; }

unsigned Engine::speakerVolume() const { return 0; }

std::shared_ptr<Channel> Engine::createChannel() {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::make_shared<Channel>(++m_channelCounter);
}

// This engine keeps no channels to hand the end to.
void Engine::fileSourceEnded(uint32_t, std::shared_ptr<FileSource>) {}

}  // namespace vz::VoE
