/*
 * Plays the phone's sounds through platform players that report their status back. A ringing
 * player starts in its constructor and, when looping, plays again at each completion. The dial pad
 * keeps a preloaded player for each key and sounds one tone at a time: playTone starts the tone or
 * queues the key, and the end of a tone, reported through its sink or assumed by a timer, starts
 * the next queued key.
 */
#include "Phone/Tones/TonePlayers.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace Phone {

namespace {

const std::map<std::string, std::string>& keyFiles() {
    static const std::map<std::string, std::string> files{
        {"0", "0.wav"}, {"1", "1.wav"}, {"2", "2.wav"}, {"3", "3.wav"}, {"4", "4.wav"},     {"5", "5.wav"},
        {"6", "6.wav"}, {"7", "7.wav"}, {"8", "8.wav"}, {"9", "9.wav"}, {"#", "pound.wav"}, {"*", "star.wav"}};
    return files;
}

}  // namespace

std::string soundFileName(int sound) {
    static const std::map<int, std::string> files{{1, "ringing.wav"},    {2, "ringback.wav"}, {3, "connection.wav"},
                                                  {4, "start_talk.wav"}, {5, "end_talk.wav"}, {6, "error.wav"}};
    const auto it = files.find(sound);
    return it == files.end() ? std::string() : it->second;
}

RingingTonePlayer::RingingTonePlayer(const AudioPlayerFactory& factory, const std::string& path, bool loop,
                                     const std::string& device)
    : m_path(path), m_loop(loop), m_player(factory(*this, path)) {
    if (!device.empty()) m_player->setPlaybackDeviceByName(device);
    m_player->play();
}

RingingTonePlayer::~RingingTonePlayer() {
    // Set before stop, because a completion reported during the stop would otherwise start a
    // looping sound again.
    m_stopping = true;
    m_player->stop();
    m_player.reset();
}

void RingingTonePlayer::playbackStatus(Audio::PlaybackStatus status) {
    CVN_DCHECK_MAIN_THREAD();
    if (status == Audio::Complete && m_loop && !m_stopping) m_player->play();
}

DialpadTonesPlayer::DialpadTonesPlayer(const AudioPlayerFactory& factory, const std::filesystem::path& resources) {
    for (const auto& [key, file] : keyFiles()) {
        // The player is given a reference to its sink, so the sink lives on the heap: moving its
        // pointer into the map leaves the address unchanged.
        auto sink = std::make_unique<KeySink>();
        sink->owner = this;
        std::shared_ptr<Audio::AudioPlayer> player(factory(*sink, (resources / file).string()));
        sink->player = player.get();
        m_sinks.emplace(key, std::move(sink));
        m_players.emplace(key, std::move(player));
    }
}

DialpadTonesPlayer::~DialpadTonesPlayer() {
    // The timer's callback holds a plain pointer to this object, so the timer must not outlive it.
    cancelEndWait();
    m_pending.clear();
    m_current.reset();
    m_players.clear();
}

void DialpadTonesPlayer::KeySink::playbackStatus(Audio::PlaybackStatus status) {
    CVN_DCHECK_MAIN_THREAD();
    if (owner->m_current && owner->m_current.get() == player) owner->playbackStatus(status);
}

void DialpadTonesPlayer::playTone(const std::string& key) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_current) {
        LOGS(Log::EVT, "[playback] Put in a queue");
        m_pending.push_back(key);
        return;
    }
    startTone(key);
}

bool DialpadTonesPlayer::startTone(const std::string& key) {
    const auto it = m_players.find(key);
    if (it == m_players.end()) {
        LOGF(Log::WRN, "[playback] Missing dialpad key id: %s", key.c_str());
        return false;
    }
    // Set before play: the player may report its end before play returns.
    m_current = it->second;
    // A second owner, since an end reported within play resets m_current. The timer is also set
    // before play, so that such an early end cancels it.
    const auto player = m_current;
    if (auto* loop = cvn::mainloop::MainLoop::current())
        m_endWait = loop->addRepeatingTimer(kToneEndWait, [this] { toneOverdue(); });
    player->play();
    return true;
}

void DialpadTonesPlayer::toneOverdue() {
    // The timer repeats, so it is removed the first time it fires.
    cancelEndWait();
    if (!m_current) return;
    LOGS(Log::WRN, "[playback] No end of the dialpad tone reported, going on");
    // Stopped while not current, so its own answer to the stop is not taken for a second end.
    const auto stuck = std::exchange(m_current, nullptr);
    stuck->stop();
    // Made current again, because playbackStatus ignores a report when no tone is current; it then
    // rewinds this one and moves on to the queue.
    m_current = stuck;
    playbackStatus(Audio::Complete);
}

void DialpadTonesPlayer::cancelEndWait() {
    if (m_endWait == 0) return;
    if (auto* loop = cvn::mainloop::MainLoop::current()) loop->removeTimer(m_endWait);
    m_endWait = 0;
}

void DialpadTonesPlayer::playbackStatus(Audio::PlaybackStatus status) {
    CVN_DCHECK_MAIN_THREAD();
    // An error ends the tone just as a completion does, so a tone that fails to play does not
    // block the queue.
    if (status != Audio::Error && status != Audio::Complete) return;
    if (!m_current) return;
    cancelEndWait();
    // Rewound, the preloaded tone sounds again without opening its file.
    m_current->setCurrentTime(0);
    m_current.reset();
    // A queued key without a tone must not hold up the keys behind it.
    while (!m_pending.empty() && !m_current) {
        // With "1" sounding and "x" and "2" queued, the end of "1" drops "x", which has no player,
        // and starts "2".
        const std::string next = m_pending.front();
        m_pending.pop_front();
        if (startTone(next)) break;
    }
}

}  // namespace Phone
