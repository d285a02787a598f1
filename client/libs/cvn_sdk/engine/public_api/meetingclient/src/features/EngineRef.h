#pragma once

#include "cvn_meetingclient/rz/MeetingClientSession.h"

#include <boost/shared_ptr.hpp>

namespace rz::meeting {

// One of the session's engine proxies with the session itself, both held for the length of one feature call. The
// proxy is a copy taken atomically against the session's clean-up on the SDK thread, so the call works on a live
// proxy whatever the clean-up drops meanwhile. Empty when the session has gone or holds no such proxy.
template <class Engine>
class EngineRef {
public:
    EngineRef(boost::shared_ptr<MeetingClientSession> session,
              boost::shared_ptr<Engine> (MeetingClientSession::*proxy)() const)
        : m_pSession(std::move(session)), m_pEngine(m_pSession ? ((*m_pSession).*proxy)() : nullptr) {}

    explicit operator bool() const { return m_pEngine != nullptr; }
    Engine* operator->() const { return m_pEngine.get(); }

private:
    boost::shared_ptr<MeetingClientSession> m_pSession;
    boost::shared_ptr<Engine> m_pEngine;
};

}  // namespace rz::meeting
