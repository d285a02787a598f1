#pragma once

#include "Utils/Signals/WithStateChangedSignal.h"

#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_uikit/Value.h"

#include <list>
#include <string>

namespace Meeting {

// The broadcaster's stack of file notifications as the pages show it. A closed entry stays hidden until a later
// notification for its id brings another type. Main thread only.
class BroadcasterNotificationController {
public:
    struct Notification {
        enum Type : int { success = 0, uploading = 1, processing = 2, fail = 3 };

        // A local path while uploading and just after, the service's resource id afterwards.
        std::string id;
        Type type = success;
        // The last component of the name it was posted with.
        std::string filename;
        unsigned progress = 0;

        bool operator==(const Notification& other) const { return id == other.id; }
        // The pages' form: "id", "type" (its lower-case name), "filename", "progress".
        sciter::value toScript() const;
    };

    BroadcasterNotificationController();

    void notify(const std::string& id, Notification::Type type, const std::string& name, unsigned progress);
    void remove(const std::string& id);
    void close(const std::string& id);
    // Empties both lists without an event.
    void clear();

    // Newest first.
    const std::list<Notification>& shownNotifications() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_shown;
    }
    // In closing order.
    const std::list<Notification>& closedNotifications() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_closed;
    }

    Controllers::WithStateChangedSignal changes;

private:
    std::list<Notification> m_shown;
    std::list<Notification> m_closed;
};

// "success", "uploading", "processing", "fail"; "none" for any other value.
const char* toString(BroadcasterNotificationController::Notification::Type type);

}  // namespace Meeting
