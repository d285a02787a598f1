#pragma once

#include "CMD/CommandLineEnvironment.h"
#include "CommandLine/CommandLine.h"
#include "UIWindows/IUIWindowsController.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/connection.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct HostCredentials;

namespace web {
struct SharedConfig;
}

namespace CMD {

// Carries out command lines and links: joining, hosting, shared configurations, telephone numbers. Main thread
// only; always owned by a shared pointer.
class CommandLineProcessor final : public Controllers::UIWindowsControllerListener,
                                   public std::enable_shared_from_this<CommandLineProcessor> {
public:
    using Environment = CommandLineEnvironment;

    explicit CommandLineProcessor(Environment environment);
    ~CommandLineProcessor() override;
    CommandLineProcessor(const CommandLineProcessor&) = delete;
    CommandLineProcessor& operator=(const CommandLineProcessor&) = delete;

    void initialize() { CVN_DCHECK_MAIN_THREAD(); }
    // Throws std::bad_weak_ptr when not owned by a shared pointer.
    void start();
    void stop();

    // A link or another instance's line: outside input.
    void execute(const std::string& commandLine);
    // The program's own arguments, the program path first.
    void execute(const std::vector<std::string>& arguments);

    void onWindowOpened(const std::string& windowId, void* nativeWindow) override;
    void onWindowClosed(const std::string& windowId) override;
    void onPhoneEnabled(bool enabled);
    void onPhoneReady(bool ready);

    // The command line with the values of the options that carry secrets masked.
    static std::string maskSecrets(const std::string& line);

    const AbstractParser<char>& parsed() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_commandLine;
    }
    const std::string& pendingTelNumber() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_telNumber;
    }

private:
    void process();
    void handleJoinCommand();
    void handleHostCommand();
    // Outside input that would sign in as an account: the user answers first. `who` names that account.
    void confirmLinkSignIn(const HostCredentials& credentials, const std::string& who, bool willStart);
    void hostMeeting(const HostCredentials& credentials, bool willStart);
    void handleHostTokenCommand();
    void handleSharedConfigTokenCommand();
    // `outside`: the token came from a link or another process, which never signs in without the user's answer.
    void handleSharedConfig(const std::shared_ptr<web::SharedConfig>& config, bool outside);
    void applySharedConfig(const web::SharedConfig& config, bool noConference, bool outside);
    void handleLogin(const std::string& accessToken, const std::string& refreshToken, bool willStart,
                     const std::string& outsideWho = {});
    void handleTelNumber();
    void showMainWindow();
    void showPhoneDisabledAlert();

    Environment m_env;
    CommandLine m_commandLine;
    std::string m_telNumber;
    boost::signals2::scoped_connection m_phoneEnabledConnection;
    boost::signals2::scoped_connection m_phoneReadyConnection;
};

}  // namespace CMD
