#pragma once

#include "async/Task.h"

#include <boost/signals2/connection.hpp>

#include <functional>
#include <memory>
#include <string>

namespace Update {
class WebConfig;
}

namespace Phone {

// Loads the web configuration for the "virtualphone" query and keeps its phone server address. Main thread only;
// added to the scheduler by its caller. A failed load ends the task with the address the record holds (empty).
class TaskGetPhoneURL final : public async::task<TaskGetPhoneURL>,
                              public std::enable_shared_from_this<TaskGetPhoneURL> {
public:
    // makeConfig gives a configuration loader on the updater's io context; null: the task ends with no address.
    explicit TaskGetPhoneURL(std::function<std::shared_ptr<Update::WebConfig>()> makeConfig);
    ~TaskGetPhoneURL();

    int run();
    void onLoadComplete(bool ok);

    std::string url;
    bool loaded = false;

private:
    const std::function<std::shared_ptr<Update::WebConfig>()> m_makeConfig;
    std::shared_ptr<Update::WebConfig> m_config;
    boost::signals2::scoped_connection m_connection;
};

}  // namespace Phone
