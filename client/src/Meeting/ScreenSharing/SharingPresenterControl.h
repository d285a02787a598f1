/*
 * Declares the adapter through which attendee rows query and steer screen sharing without knowing
 * the controller's type. The controller is only forward declared here, so code that includes this
 * header does not pull in its definition.
 */
#pragma once

#include "Meeting/Attendee/AttendeeStage.h"

#include <memory>

namespace Meeting {

class ScreenSharingController;

// The attendee rows' view of the current conference's screen sharing. Main thread only.
class SharingPresenterControl final : public Attendee::IPresenterControl {
public:
    explicit SharingPresenterControl(std::shared_ptr<ScreenSharingController> sharing);
    ~SharingPresenterControl();
    SharingPresenterControl(const SharingPresenterControl&) = delete;
    SharingPresenterControl& operator=(const SharingPresenterControl&) = delete;

    int getPresentingMode() const override;
    bool isPresenting() const override;
    rz::types::SessionId getDirector() const override;
    rz::types::SessionId getPresenter(int room) const override;
    void promotePresenter(rz::types::SessionId id, bool control) override;
    void cancelPromotePresenter() override;
    void stopPresenting() override;
    void stopRemotePresenting() override;
    void showSi2s() override;
    void promoteControl(rz::types::SessionId id) override;
    void requestControl(rz::types::SessionId id) override;
    void stopControl(rz::types::SessionId id) override;

private:
    // Set once by the constructor and shared with other holders; the sharing controller cannot be
    // destroyed while this adapter is alive.
    std::shared_ptr<ScreenSharingController> m_sharing;
};

}  // namespace Meeting
