#pragma once

#include "cvn_libucc/UCP/ChatID.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Notifications {

// One desktop notification. `action` tells what a click opens: 0 the main window only, 1 the attendee list,
// 2 the chat `chatId`, 3 the settings on "updates", 4 the settings on "profile"; any other value acts as 0.
struct Notification {
    int32_t action = 0;
    std::string title;  // Empty: the default title.
    std::string text;
    bool sound = false;
    UCP::ChatID chatId;
};

// Something that produces notifications from a changing state; asked by the queue after it pinged it.
class Source {
public:
    virtual ~Source() = default;
    // Empty when there is nothing to show.
    virtual std::shared_ptr<Notification> notify() = 0;
};

}  // namespace Notifications
