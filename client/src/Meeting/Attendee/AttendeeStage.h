#pragma once

#include "cvn_meetingclient/rz/types/Types.h"

#include <functional>
#include <memory>

namespace Meeting::Attendee {

// What an attendee row reaches of the screen share: who presents and who controls, and the requests about it.
// Main thread only.
class IPresenterControl {
public:
    // 0 while the local user shares nothing, 1 while sharing a whole screen.
    virtual int getPresentingMode() const = 0;
    virtual bool isPresenting() const = 0;
    // The attendee in remote control of the shared screen; empty for none.
    virtual rz::types::SessionId getDirector() const = 0;
    // The presenter in that room; empty for none.
    virtual rz::types::SessionId getPresenter(int room) const = 0;
    // Asks the local user first; `control` picks the remote-control question.
    virtual void promotePresenter(rz::types::SessionId id, bool control) = 0;
    virtual void cancelPromotePresenter() = 0;
    virtual void stopPresenting() = 0;
    virtual void stopRemotePresenting() = 0;
    virtual void showSi2s() = 0;
    virtual void promoteControl(rz::types::SessionId id) = 0;
    virtual void requestControl(rz::types::SessionId id) = 0;
    virtual void stopControl(rz::types::SessionId id) = 0;

protected:
    ~IPresenterControl() = default;
};

// The video stage's presenter lock. Main thread only.
class IPresenterLock {
public:
    virtual bool isPresenterLocked(rz::types::SessionId id) const = 0;
    virtual void toggleLock(rz::types::SessionId id) = 0;
    virtual bool viewModeSupportsPresenterLock() const = 0;

protected:
    ~IPresenterLock() = default;
};

// The controllers the attendee rows reach; each empty, or answering null, while the program has none. The
// meeting module's reset clears them.
struct AttendeeStage {
    std::function<std::shared_ptr<IPresenterControl>()> screenSharing;
    std::function<std::shared_ptr<IPresenterLock>()> video;
};

void setAttendeeStage(AttendeeStage stage);
std::shared_ptr<IPresenterControl> getPresenterControl();
std::shared_ptr<IPresenterLock> getPresenterLock();

}  // namespace Meeting::Attendee
