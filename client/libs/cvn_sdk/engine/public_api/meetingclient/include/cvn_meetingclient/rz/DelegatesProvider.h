#pragma once

#include "cvn_meetingclient/rz/ActiveSpeakerNotificationsDelegate.h"
#include "cvn_meetingclient/rz/AttendeeNotificationsDelegate.h"
#include "cvn_meetingclient/rz/BroadcasterNotificationsDelegate.h"
#include "cvn_meetingclient/rz/BundledAttendeeNotificationsDelegate.h"
#include "cvn_meetingclient/rz/ChatNotificationsDelegate.h"
#include "cvn_meetingclient/rz/RawRTMessageNotificationsDelegate.h"
#include "cvn_meetingclient/rz/ScreenSharingNotificationsDelegate.h"
#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"
#include "cvn_meetingclient/rz/VideoNotificationsDelegate.h"
#include "cvn_meetingclient/rz/VoIPNotificationsDelegate.h"

#include <boost/shared_ptr.hpp>

// The twelve notification interfaces, in the provider's order: X(setter/getter stem, interface, null delegate).
#define RZ_DELEGATE_KINDS(X)                                                                                           \
    X(Speakers, IActiveSpeakerNotificationsDelegate, ActiveSpeakerNotificationsNullDelegate)                           \
    X(Attendee, IAttendeeNotificationsDelegate, AttendeeNotificationsNullDelegate)                                     \
    X(BundledAttendee, IBundledAttendeeNotificationsDelegate, BundledAttendeeNotificationsNullDelegate)                \
    X(RecordingBroadcaster, IBroadcasterRecordingNotificationsDelegate, BroadcasterRecordingNotificationsNullDelegate) \
    X(PresentationBroadcaster, IBroadcasterPresentationNotificationsDelegate,                                          \
      BroadcasterPresentationNotificationsNullDelegate)                                                                \
    X(Chat, IChatNotificationsDelegate, ChatNotificationsNullDelegate)                                                 \
    X(RawRTMessage, IRawRTMessageNotificationsDelegate, RawRTMessageNotificationsNullDelegate)                         \
    X(Screen, IScreenSharingNotificationsDelegate, ScreenSharingNotificationsNullDelegate)                             \
    X(Session, ISessionNotificationsDelegate, SessionNotificationsNullDelegate)                                        \
    X(Video, IVideoNotificationsDelegate, VideoNotificationsNullDelegate)                                              \
    X(VoIP, IVoIPNotificationsDelegate, VoIPNotificationsNullDelegate)                                                 \
    X(SPCRecording, ISPCRecordingNotificationsDelegate, SPCRecordingNotificationsNullDelegate)

namespace rz {

// The application's side: it sets its delegates before the meeting client starts and keeps them alive while the
// SDK may call them. A setter stores the pointer (null: no delegate) and takes no ownership and no lock.
class IDelegatesSetter {
public:
    virtual ~IDelegatesSetter() = default;
#define RZ_DECLARE_SETTER(stem, I, N) virtual void set##stem##Delegate(I* delegate) = 0;
    RZ_DELEGATE_KINDS(RZ_DECLARE_SETTER)
#undef RZ_DECLARE_SETTER
};

// The SDK's side: each getter returns the application's delegate, or the provider's null delegate; never null.
class IDelegatesGetter {
public:
    virtual ~IDelegatesGetter() = default;
#define RZ_DECLARE_GETTER(stem, I, N) virtual I* get##stem##Delegate() = 0;
    RZ_DELEGATE_KINDS(RZ_DECLARE_GETTER)
#undef RZ_DECLARE_GETTER
};

class IDelegatesConfiguration : public IDelegatesSetter, public IDelegatesGetter {
public:
    ~IDelegatesConfiguration() override = default;
};

template <class I>
struct null_delegate_of;
#define RZ_NULL_DELEGATE_OF(stem, I, N) \
    template <>                         \
    struct null_delegate_of<I> {        \
        using type = N;                 \
    };
RZ_DELEGATE_KINDS(RZ_NULL_DELEGATE_OF)
#undef RZ_NULL_DELEGATE_OF

template <class I>
class null_impl : public null_delegate_of<I>::type {};

// One interface's slot: the application's delegate, not owned, beside the embedded null delegate.
template <class I, class Null = null_impl<I>>
class Wrapper : public Null {
public:
    I* delegate() { return m_delegate != nullptr ? m_delegate : static_cast<I*>(static_cast<Null*>(this)); }
    void setDelegate(I* delegate) { m_delegate = delegate; }

private:
    I* m_delegate = nullptr;
};

#define RZ_WRAPPER_BASE(stem, I, N) , private Wrapper<I>
class DelegatesProvider : public IDelegatesConfiguration RZ_DELEGATE_KINDS(RZ_WRAPPER_BASE) {
#undef RZ_WRAPPER_BASE
public:
    DelegatesProvider() = default;
    DelegatesProvider(const DelegatesProvider&) = delete;
    DelegatesProvider& operator=(const DelegatesProvider&) = delete;
    ~DelegatesProvider() override;

#define RZ_DEFINE_ACCESSORS(stem, I, N)                                                   \
    void set##stem##Delegate(I* delegate) override { Wrapper<I>::setDelegate(delegate); } \
    I* get##stem##Delegate() override { return Wrapper<I>::delegate(); }
    RZ_DELEGATE_KINDS(RZ_DEFINE_ACCESSORS)
#undef RZ_DEFINE_ACCESSORS
};

namespace factory {
// A new provider with every slot empty.
boost::shared_ptr<IDelegatesConfiguration> createDelegateProvider();
}  // namespace factory

}  // namespace rz
