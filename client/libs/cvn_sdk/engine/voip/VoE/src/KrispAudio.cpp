/*
 * Cleans audio frames with the noise-cancelling library in two layers: process-wide setup in init
 * and destroy, and one library session per Processor. Initialize creates the session for a sample
 * rate, Process runs each buffer through it, and state turns the session's frame counters into
 * voice and noise flags. The session pointer is read and swapped under m_sessionLock, while the
 * on/off switch is a separate atomic tested before the lock is taken. Failures are logged and not
 * thrown to the caller, and a Processor without a session leaves the audio unchanged.
 */
#include "cvn_voe/KrispAudio.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_denoise/Denoise.h"

#include <stdexcept>

namespace vz::VoE {

bool KrispAudio::g_bInitialized = false;

namespace dn = cvn::denoise;

void KrispAudio::init(const std::string& folder) {
    LOGF(::Log::EVT, "[krisp] Initializing...");
    // A repeated init tears the library down first, so a new folder takes effect. destroy clears
    // the flag even when the library reports an error, so the second test normally lets the setup
    // go on.
    if (g_bInitialized) {
        destroy();
        if (g_bInitialized) return;
    }
    try {
        if (const int code = dn::globalInit(nullptr); code != 0)
            throw std::runtime_error("krispAudioGlobalInit() failed with code=" + std::to_string(code));
        // The two parts are joined as they stand, so any separator between them has to come from
        // the strings themselves.
        const std::string path = folder + g_pcNcFullBandModel;
        std::wstring widePath;
        // Each byte becomes one wide character. The step through unsigned char stops bytes from
        // 0x80 up from being sign-extended where char is signed: 0xC3 becomes 0x00C3 and not a
        // huge or negative value.
        for (char c : path) widePath.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
        if (const int code = dn::setModel(widePath.c_str(), g_pcNcModelName); code != 0)
            throw std::runtime_error("krispAudioSetModel() failed with code=" + std::to_string(code));
        g_bInitialized = true;
        LOGF(::Log::EVT, "[krisp] Initialized");
    } catch (const std::exception& e) {
        LOGF(::Log::FLT, "[krisp] Failed to initialize: %s", e.what());
        // Called directly because destroy would return at once: the flag is still false when a
        // step above has thrown.
        dn::globalDestroy();
        g_bInitialized = false;
    }
}

void KrispAudio::destroy() {
    if (!g_bInitialized) return;
    LOGF(::Log::EVT, "[krisp] Destroying...");
    if (const int code = dn::globalDestroy(); code != 0)
        LOGF(::Log::FLT, "[krisp] krispAudioGlobalDestroy() failed with code=%d", code);
    LOGF(::Log::EVT, "[krisp] Destroyed");
    g_bInitialized = false;
}

KrispAudio::Processor::Processor() {
    LOGF(::Log::EVT, "KrispAudio::Processor::Processor(%p)", static_cast<void*>(this));
}

KrispAudio::Processor::~Processor() {
    destroySession();
    LOGF(::Log::EVT, "KrispAudio::Processor::~Processor(%p)", static_cast<void*>(this));
}

void KrispAudio::Processor::Initialize(int sampleRateHz, int numChannels) {
    LOGF(::Log::EVT, "[krisp] Processor::Initialize(%d,%d)", sampleRateHz, numChannels);
    // Stored before the early return below, so a change of channel count alone updates this field
    // and keeps the session.
    m_channels = numChannels;
    {
        Utils::LockGuard guard(m_sessionLock);
        // A session is bound to its sample rate, so the same rate keeps the running one and a new
        // rate replaces it.
        if (m_session != nullptr && sampleRateHz == m_sampleRate) return;
    }
    destroySession();
    // The new session is made outside the lock and swapped in whole.
    dn::Session* session = dn::createSession(sampleRateHz, sampleRateHz, 10, m_modelName.c_str());
    {
        Utils::LockGuard guard(m_sessionLock);
        m_sampleRate = sampleRateHz;
        m_session = session;
    }
    if (session != nullptr) {
        LOGF(::Log::EVT, "[krisp] Created audio NC session=%p", static_cast<void*>(session));
    } else {
        LOGF(::Log::FLT, "[krisp] Failed to create audio NC session: krispAudioNcCreateSession() failed");
    }
}

// Takes the pointer out under the lock and closes it after the lock is dropped. A concurrent
// Process then either finishes its frame first or finds null, and a second call finds nothing to
// close.
void KrispAudio::Processor::destroySession() {
    dn::Session* session = nullptr;
    {
        Utils::LockGuard guard(m_sessionLock);
        session = m_session;
        m_session = nullptr;
    }
    if (session == nullptr) return;
    LOGF(::Log::EVT, "[krisp] Destroying audio NC session=%p", static_cast<void*>(session));
    if (const int code = dn::closeSession(session); code != 0) {
        LOGF(::Log::FLT, "[krisp] Failed to destroy audio NC session: krispAudioNcCloseSession() failed with code=%d",
             code);
    } else {
        LOGF(::Log::EVT, "[krisp] Destroyed audio NC session");
    }
}

void KrispAudio::Processor::Process(mediakit::AudioBuffer* audio) {
    // The flag needs no ordering with other data, since the session itself is guarded by the lock,
    // so a relaxed load is enough.
    if (!m_enabled.load(std::memory_order_relaxed) || audio == nullptr || audio->num_channels() == 0) return;
    // Held only for one clean call; the statistics query holds it only to read the counters.
    Utils::LockGuard guard(m_sessionLock);
    if (m_session == nullptr) return;
    dn::FrameStats frameStats;
    // The module's suppressor has already cleaned the frame in its bands when it reports a probability.
    if (const float probability = audio->speech_probability(); probability >= 0) {
        dn::countHostCleanedFrame(m_session, probability, &frameStats);
        return;
    }
    const unsigned frames = static_cast<unsigned>(audio->num_frames());
    // Input and output are the same buffer, so channel 0 is cleaned in place; further channels are
    // not passed on.
    dn::cleanInt16(m_session, audio->channel(0), frames, audio->channel(0), frames, &frameStats);
}

int KrispAudio::Processor::ModuleNoiseSuppressionLevel() {
    if (!m_enabled.load(std::memory_order_relaxed)) return -1;
    Utils::LockGuard guard(m_sessionLock);
    // The value -1 stands both for a disabled processor and for one without a session.
    return m_session == nullptr ? -1 : dn::hostSuppressionLevel(m_session);
}

std::string KrispAudio::Processor::ToString() const { return "ZORN_APM_KRISP_PROCESSOR"; }

void KrispAudio::Processor::enable(bool on) {
    LOGF(::Log::EVT, "[krisp] KrispAudio::Processor::enable(%s)", on ? "YES" : "NO");
    m_enabled.store(on, std::memory_order_relaxed);
    // Marks and previous counts start over together with the state, so flags raised before the
    // switch do not carry over.
    m_firstMark = m_secondMark = 0;
    m_firstPrevious = m_secondPrevious = 0;
    m_state = KrispAudioState{};
}

// Each call compares the counters with those of the call before, so the result depends on how
// often it is polled. Without a session the last known state is returned.
KrispAudioState KrispAudio::Processor::state() {
    dn::Stats stats;
    {
        Utils::LockGuard guard(m_sessionLock);
        if (m_session == nullptr) return m_state;
        dn::retrieveStats(m_session, &stats);
    }
    const uint32_t c1 = stats.voiceFrames;
    const uint32_t c2 = stats.noiseFrames;
    if (c1 > 1000) {
        // Voice is not judged until the count passes 1000. At 1001 with a mark of 0 the flag is
        // raised and the mark moves to 1001, so the next raise needs 1202. A count that has not
        // moved since the last call clears the flag, and a smaller growth leaves it as it was.
        if (c1 - m_firstMark >= 201) {
            m_state.voiceDetected = true;
            m_firstMark = c1;
        } else if (c1 == m_firstPrevious) {
            m_state.voiceDetected = false;
        }
    }
    // Noise follows the same rule without the starting threshold, so 201 noise frames are enough
    // for the first raise.
    if (c2 - m_secondMark >= 201) {
        m_state.noiseDetected = true;
        m_secondMark = c2;
    } else if (c2 == m_secondPrevious) {
        m_state.noiseDetected = false;
    }
    m_firstPrevious = c1;
    m_secondPrevious = c2;
    return m_state;
}

}  // namespace vz::VoE
