#pragma once

#include "Utils/Signals/WithStateChangedSignal.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace async {
class deferTask;
}
namespace Controllers {
class IAccount;
}

namespace Screen {

// The signed-in user's meeting invitation and the Copy meeting info action. Main thread only.
class Invitation : public Controllers::WithStateChangedSignal {
public:
    enum CopyState : int32_t { None = 0, Copied = 1, Copying = 2, CopyFailed = 3 };

    struct State {
        CopyState copyState = None;
        std::string html;
        std::string text;
        // The page that asked for the copy in progress or on show.
        std::string from;
    };

    using AccountSource = std::function<std::shared_ptr<Controllers::IAccount>()>;
    using Clipboard = std::function<void(const std::string& text)>;

    Invitation(AccountSource account, Clipboard clipboard);
    ~Invitation();

    void copy(const std::string& from);
    const State& getState() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }
    // Returns the copy state to none after the delay, on the scheduler.
    void resetCopyState(uint32_t delayMs);

    void onAccountChange();
    void onInvitationChange(int status);

private:
    void putOnClipboard();
    void cancelPendingReset();

    State m_state;
    std::shared_ptr<async::deferTask> m_pendingReset;
    boost::signals2::scoped_connection m_accountConnection;
    boost::signals2::scoped_connection m_invitationConnection;
    AccountSource m_account;
    Clipboard m_clipboard;
};

}  // namespace Screen
