#pragma once

#include "FuncArgs.h"
#include "MeetingSessionProxy.h"

#include "cvn_meetingclient/rz/MeetingClientSession.h"
#include "cvn_meetingclient/rz/meeting/MeetingFeature.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <type_traits>
#include <utility>

namespace rz::meeting {

// The second interface of every feature object: what its session object tells it.
class MeetingFeaturePrivate {
public:
    // Under the session object's lock: must not request another feature.
    virtual void onSessionClosed() = 0;

protected:
    virtual ~MeetingFeaturePrivate() = default;
};

// The base of every feature implementation over its interface T. Main thread, like its session object.
template <class T>
class MeetingFeatureImpl : public T, public MeetingFeaturePrivate {
public:
    explicit MeetingFeatureImpl(MeetingSessionProxy* session) : m_pSession(session) {}
    MeetingFeatureImpl(const MeetingFeatureImpl&) = delete;
    MeetingFeatureImpl& operator=(const MeetingFeatureImpl&) = delete;

    MeetingSession* session() const override { return m_pSession; }
    MeetingConfiguration* configuration() const override { return m_pSession->configuration(); }
    void onSessionClosed() override {}

protected:
    // The calling pattern: the work over the SDK session, kept alive for the call, or the fallback once the
    // meeting has gone.
    template <class R, class Work>
    R withSession(R fallback, Work&& work) const {
        if (const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession()) return work(*s);
        return fallback;
    }
    template <class Work>
    void withSession(Work&& work) const {
        if (const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession()) work(*s);
    }

    MeetingSessionProxy* const m_pSession;  // Owns the feature; outlives it.
};

// A feature implementation whose calls are traced under its own tag.
template <class T>
class MeetingTaggedFeatureImpl : public MeetingFeatureImpl<T> {
public:
    MeetingTaggedFeatureImpl(MeetingSessionProxy* session, std::string tag)
        : MeetingFeatureImpl<T>(session), m_tag(std::move(tag)) {}

protected:
    template <class... Args>
    void trace(const char* name, const Args&... args) const {
        dump::trace(m_tag, name, args...);
    }

    const std::string m_tag;
};

}  // namespace rz::meeting
