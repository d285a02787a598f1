#pragma once

#include "async/Task.h"

#include <boost/signals2/connection.hpp>

#include <memory>

namespace Update {
class WebConfig;
}

namespace Meeting {

// Loads the web configuration before a meeting start and tells whether it requires an update or carries an alert.
// Waits without a time limit: the loader signals every load it started, failed ones included. A load that cannot
// run (no updater) or fails sets neither flag, so the start goes on. Main thread only.
class TaskCheckUpdates final : public async::task<TaskCheckUpdates> {
public:
    TaskCheckUpdates() = default;
    TaskCheckUpdates(const TaskCheckUpdates&) = delete;
    TaskCheckUpdates& operator=(const TaskCheckUpdates&) = delete;
    ~TaskCheckUpdates();

    int run();
    // Completion of the load; the outcome flag is not looked at.
    void onLoadComplete(bool ok);

    bool mustUpdate = false;
    bool alert = false;
    bool loaded = false;
    // The loader, empty when there was no updater to make one.
    std::shared_ptr<Update::WebConfig> webConfig;

private:
    boost::signals2::connection m_loaded;
};

}  // namespace Meeting
