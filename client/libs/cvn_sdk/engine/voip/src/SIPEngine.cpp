/*
 * Runs SIP signalling on an io loop and hands each notice to the WSChannel of its session. Notices
 * that come before the loop starts wait in m_beforeStart, and onStart() posts them in order. After
 * that doNotify() handles them one by one on the loop, where the channels map is used without a
 * lock. A channel enters the map in doStartCall() and leaves it in onWSChannelClosed(). Stopping
 * closes every channel and runs the loop until the map is empty.
 */
#include "cvn_voip/SIPEngine.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_voip/WSChannel.h"
#include "cvn_voip_core/ResourcesManager.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <exception>
#include <utility>

namespace vz {
namespace {

// Signalling answers must not wait behind media work: the thread asks for the highest FIFO priority, and keeps the
// normal one when the process may not raise it.
void raiseThreadPriority() {
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    // pthread functions return the error code instead of setting errno, so the result is compared
    // directly.
    const int error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    if (error == EPERM)
        LOGF(Log::DBG, "SIPEngine: real-time priority not permitted, normal priority kept");
    else if (error != 0)
        LOGF(Log::FLT, "Can't set setThreadPriotity: %i", error);
}

}  // namespace

std::shared_ptr<SIPEngine> SIPEngine::s_instance;

std::shared_ptr<SIPEngine> SIPEngine::instance() {
    // The engine must be owned by a shared_ptr, because notify() and post() call
    // shared_from_this().
    if (!s_instance) s_instance = std::make_shared<SIPEngine>();
    return s_instance;
}

// Drops only the static reference; posted work that still holds the engine keeps it alive until it
// has run.
void SIPEngine::release() { s_instance.reset(); }

SIPEngine::SIPEngine() : ASIO::Processor("WSSIP") { LOGF(Log::MA1, "SIPEngine::SIPEngine()"); }

SIPEngine::~SIPEngine() { LOGF(Log::MA1, "SIPEngine::~SIPEngine()"); }

void SIPEngine::post(const SIPNotice& notice) {
    // The handler owns a copy of the notice and a reference to the engine, so neither can vanish
    // before the loop gets to it.
    boost::asio::post(ioService(), [self = shared_from_this(), notice] { self->doNotify(notice); });
}

void SIPEngine::notify(const SIPNotice& notice) {
    // Throws bad_weak_ptr when the engine is not shared-owned: the posted work holds it.
    const std::shared_ptr<SIPEngine> self = shared_from_this();
    {
        // The flag test and the post or push form one step under the lock. onStart() sets the flag
        // and empties the queue under the same lock, so no notice is left behind in the queue or
        // overtakes an earlier one.
        Utils::LockGuard guard(m_queueLock);
        if (m_threadStarted)
            post(notice);
        else
            m_beforeStart.push_back(notice);
    }
    LOGF(Log::DBG, "SIPEngine::notify [%i]", notice.type());
}

std::vector<SIPNotice> SIPEngine::takeNoticesForTesting() {
    // The queue is emptied as well as copied, so onStart() won't post the notices returned here.
    Utils::LockGuard guard(m_queueLock);
    std::vector<SIPNotice> out(m_beforeStart.begin(), m_beforeStart.end());
    m_beforeStart.clear();
    return out;
}

std::shared_ptr<WSChannel> SIPEngine::channelForTesting(VoIPSession* session) const {
    const auto it = channels.find(session);
    return it == channels.end() ? nullptr : it->second;
}

// An exception from any handler ends here and becomes an error answer, so one bad notice doesn't
// stop the loop.
void SIPEngine::doNotify(const SIPNotice& notice) {
    const int32_t kind = notice.type();
    LOGF(Log::DBG, "SIPEngine::doNotify [%i]", kind);
    try {
        const auto it = channels.find(notice.session().get());
        const std::shared_ptr<WSChannel> channel = it == channels.end() ? nullptr : it->second;
        switch (kind) {
            case SIPNotice::StartCall:
                doStartCall(notice);
                break;
            case SIPNotice::HangUp:
                if (!channel) {
                    notice.acknowledge(VoIPClient::EC_NoCall);
                    break;
                }
                notice.acknowledge(VoIPClient::EC_Success);
                // With "retain" the channel gets the notice itself instead of being hung up.
                if (notice.hasAttribute("retain"))
                    channel->doNotify(notice);
                else
                    channel->hangUp();
                break;
            case SIPNotice::SetMedia:
                // acknowledge() has no case for SetMedia, so without a channel the notice ends
                // here and the session hears nothing.
                if (!channel) {
                    notice.acknowledge(VoIPClient::EC_NoCall);
                    break;
                }
                if (notice.hasAttribute("retained_start")) {
                    // The bridge sends the conference state again to a call that comes back.
                    SIPNotice refresh(SIPNotice::Message, notice.session());
                    // The refresh is handed to the channel ahead of the SetMedia notice that
                    // caused it.
                    refresh.setAttribute("msg", "REFRESH 0");
                    channel->doNotify(refresh);
                }
                channel->doNotify(notice);
                break;
            case SIPNotice::Hold:
            case SIPNotice::Message:
            case SIPNotice::ChatMessage:
            case 12:
                if (!channel)
                    notice.acknowledge(VoIPClient::EC_NoCall);
                else
                    channel->doNotify(notice);
                break;
            case SIPNotice::DTMF:
                if (!channel) {
                    if (notice.session()) notice.session()->DTMFSent(VoIPClient::EC_NoCall);
                    break;
                }
                channel->sendDTMF(notice.attribute("dtmf"));
                break;
            case SIPNotice::VQR:
                if (channel) channel->sendVQR(notice.attribute("report"));
                break;
            // Accepted but without any action; listing them keeps them out of the "unknown" log
            // below.
            case 3:
            case 10:
            case 13:
                break;
            default:
                LOGF(Log::PNC, "SIPEngine::doNotify() - unknow notice %i", kind);
                break;
        }
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Failed to process notice[%i]: %s", kind, e.what());
        notice.acknowledge(kind == SIPNotice::StartCall ? VoIPClient::EC_StartError : VoIPClient::EC_RequestError);
    }
}

void SIPEngine::doStartCall(const SIPNotice& notice) {
    VoIPSession* session = notice.session().get();
    // A session has at most one channel, so a second StartCall is refused and the running call
    // stays as it is.
    if (channels.count(session) != 0) {
        notice.acknowledge(VoIPClient::EC_NotApproved);
        LOGF(Log::FLT, "Call wasn't approved: one more audio call already exists");
        return;
    }
    auto channel = std::make_shared<WSChannel>(notice);
    // The channel enters the map only after startCall() returns. If that throws, the map is
    // unchanged, the new channel is dropped and doNotify() answers EC_StartError.
    channel->startCall(notice);
    // The process activity spans all calls: it begins with the first channel and ends when
    // onWSChannelClosed() removes the last. The test must therefore come before the insertion.
    if (channels.empty()) processActivity = startProcessActivity();
    channels[session] = channel;
    notice.acknowledge(VoIPClient::EC_Success);
    channel->setCallState(VoIPClient::ST_Starting);
}

void SIPEngine::onWSChannelClosed(VoIPSession* session, WSChannel* channel) {
    const auto it = channels.find(session);
    if (it == channels.end()) {
        LOGF(Log::PNC, "SIPEngine::onWSChannelClosed(0x%p, 0x%p) - WS channel not found", static_cast<void*>(session),
             static_cast<void*>(channel));
        return;
    }
    // A late close from an earlier channel must not remove the one that now serves the session.
    if (it->second.get() != channel) {
        LOGF(Log::PNC, "SIPEngine::onWSChannelClosed(0x%p, 0x%p) - current WS channel for this session is 0x%p",
             static_cast<void*>(session), static_cast<void*>(channel), static_cast<void*>(it->second.get()));
        return;
    }
    // The caller holds its own reference while it finishes.
    const std::shared_ptr<WSChannel> ending = it->second;
    // onTerminated() runs while the entry is still in the map; the local reference then carries
    // the channel past the erase.
    ending->onTerminated();
    channels.erase(it);
    if (channels.empty()) {
        finishProcessActivity(processActivity);
        processActivity = nullptr;
    }
}

void SIPEngine::onStart() {
    raiseThreadPriority();
    {
        Utils::LockGuard guard(m_queueLock);
        m_threadStarted = true;
        // Posting under the lock puts the waiting notices on the loop before any that notify()
        // posts directly.
        for (const SIPNotice& notice : m_beforeStart) post(notice);
        m_beforeStart.clear();
    }
    VoIPService::instance()->onSIPEngineStarted();
}

void SIPEngine::onStop() {
    LOGF(Log::DBG, "Close all remain WSChannels ...");
    // The closes are posted, not called here: a channel that closed at once would erase its entry
    // through onWSChannelClosed() while this loop walks the map.
    for (const auto& entry : channels)
        boost::asio::post(ioService(), [channel = entry.second] { channel->closeChannel(); });
    LOGF(Log::DBG, "Wait until all WSChannels closed ...");
    // The loop is driven by hand here, since the posted closes and the work that follows them must
    // run before the map can become empty.
    while (!channels.empty()) {
        LOGF(Log::DBG, "IOS RUN ...");
        safeRunOne(true);
    }
    LOGF(Log::DBG, "All channels is closed");
    {
        // Work posted to a loop that no longer runs would keep the engine alive through its own queue.
        Utils::LockGuard guard(m_queueLock);
        // From here on notify() queues again, and those notices wait for another onStart().
        m_threadStarted = false;
    }
    VoIPService::instance()->onSIPEngineStopped();
}

}  // namespace vz
