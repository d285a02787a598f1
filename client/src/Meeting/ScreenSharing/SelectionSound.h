#pragma once

#include "Meeting/ScreenSharing/Si2sController.h"

#include <boost/signals2/connection.hpp>

#include <functional>

namespace Meeting {

class ScreenSharingController;

// The share selection's view of the screen share's sound controller, which the owner holds; without one, sound
// sharing is neither supported nor installed. Main thread only.
class SelectionSound final : public Si2sSoundSharing {
public:
    // The owner outlives the selection that holds us.
    explicit SelectionSound(ScreenSharingController* owner);

    bool supported() const override;
    bool installationInProgress() const override;
    bool isInstalled() const override;
    void install() override;
    boost::signals2::connection connectDeviceState(std::function<void(int)> slot) override;

private:
    ScreenSharingController* m_owner;
};

}  // namespace Meeting
