#pragma once

#include "Notifications/Center/Notification.h"
#include "Notifications/Center/NotificationCenter.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {

// The desktop's notification centre, which the queue hands each notification to: keeps each one with the main
// loop's clock at the moment it was shown.
class RecordingCenter final : public Notifications::NotificationCenter {
public:
    struct Shown {
        uint64_t atMs;
        Notifications::Notification notification;
    };

    void displayNotification(std::shared_ptr<Notifications::Notification> n) override {
        shown.push_back({cvn::mainloop::nowMs(), *n});
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& s : shown) out.push_back(s.notification.text);
        return out;
    }

    std::vector<Shown> shown;
};

}  // namespace cvn::testing
