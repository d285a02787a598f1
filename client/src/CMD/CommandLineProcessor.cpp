/*
 * Turns a parsed command line into calls on the application's controllers. Both execute overloads
 * parse into m_commandLine and go on to process(), which runs one command handler and then looks
 * at a telephone number. The sign-in paths meet in hostMeeting, with confirmLinkSignIn placed
 * before it for outside input. Work that has to wait runs later in async callbacks, which carry a
 * copy of the environment or a pointer to the processor. A telephone number stays in m_telNumber
 * until it can be handled, so the window and phone events subscribed in start() and dropped in
 * stop() lead back to handleTelNumber.
 */
#include "CMD/CommandLineProcessor.h"

#include "Account/IAccount.h"
#include "I18n/II18nController.h"
#include "I18n/Text/Translate.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/Invite/IInMeetingInvite.h"
#include "Meeting/Lobby/ILobbyController.h"
#include "Phone/IPhoneController.h"
#include "Preferences/IPreferences.h"
#include "Screen/Cobrand/ICobrandController.h"
#include "Screen/Home/IHomeScreenController.h"
#include "Screen/IScreenController.h"
#include "WebAPI/Data/WebData.h"
#include "WebAPI/Tasks/ISharedConfigCall.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <stdexcept>

namespace CMD {

namespace {

// The application's display name; shown untranslated.
constexpr const char* kDisplayName = "QA PlenaroTeam";
// Written to the log in place of a shared-configuration token, so that a failure can be reported
// without it.
constexpr const char* kMask = "***";

// The separator is added only once there is text: {"app", "--join", "5"} gives "app --join 5". The
// result is for the log; the parser gets the vector itself.
std::string join(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// A controller the command needs; until it exists in this build the command is refused with a clear error.
template <class Pointer>
auto& need(const Pointer& pointer, const char* what) {
    // The exception ends the handler here; process() and the answer callback of confirmLinkSignIn
    // catch it and log a command not run. The returned reference owns nothing, so a controller
    // taken from a temporary shared pointer must have another owner.
    if (!pointer) Exception::raisef("%s is not available", what);
    return *pointer;
}

// Replaces each occurrence, because the sign-in questions name the same account twice. The marker
// must not be empty, as find() would then match at every position.
std::string replaceAll(std::string text, const std::string& marker, const std::string& value) {
    // The search goes on behind the inserted value, so a value that contains the marker is not
    // expanded again: "%1 or %1" with the value "a%1" gives "a%1 or a%1" and the loop ends.
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
    return text;
}

// The signed-in user as the question names them: name and e-mail, either alone when the other is missing.
std::string signedInName(Controllers::IAccount& account) {
    const auto& profile = account.getProfile();
    std::string name = profile.first_name;
    if (!profile.last_name.empty()) name += (name.empty() ? "" : " ") + profile.last_name;
    if (profile.email.empty()) return name;
    return name.empty() ? profile.email : name + " (" + profile.email + ")";
}

// An ordinary box with an OK button, used for a failed login and for a disabled phone. The text is
// taken by value and moved, since the callers pass a freshly built string.
Screen::ModalBox messageBox(std::string message) {
    Screen::ModalBox box;
    box.title = kDisplayName;
    box.message = std::move(message);
    box.type = Screen::ModalBox::common;
    box.commonBoxType = Screen::ModalBox::ok;
    return box;
}

}  // namespace

CommandLineProcessor::CommandLineProcessor(Environment environment) : m_env(std::move(environment)) {}

CommandLineProcessor::~CommandLineProcessor() = default;

void CommandLineProcessor::start() {
    CVN_DCHECK_MAIN_THREAD();
    // Comes first, so that an object without a shared owner throws before anything has been
    // registered.
    auto self = shared_from_this();
    if (auto* windows = m_env.windows()) windows->add(this);
    if (auto* phone = m_env.phone()) {
        // The slots hold a strong pointer, so the phone's signals keep the processor alive until
        // stop() disconnects them. The scoped connections cannot do this by themselves, because
        // their owner is not destroyed while the slots exist.
        m_phoneEnabledConnection = phone->phoneEnabledChanged.connect([self](bool e) { self->onPhoneEnabled(e); });
        m_phoneReadyConnection = phone->readyChanged.connect([self](bool ready) { self->onPhoneReady(ready); });
    }
}

// Undoes start(). The window controller was given a plain pointer, so the processor has to be
// removed there before it goes away. A pending number is left as it is, and no event picks it up
// afterwards.
void CommandLineProcessor::stop() {
    CVN_DCHECK_MAIN_THREAD();
    m_phoneEnabledConnection.disconnect();
    m_phoneReadyConnection.disconnect();
    if (auto* windows = m_env.windows()) windows->remove(this);
}

void CommandLineProcessor::execute(const std::string& commandLine) {
    CVN_DCHECK_MAIN_THREAD();
    // The line can hold passwords and tokens, so it is masked first. The level is asked beforehand
    // to spare the masking when nothing would be written.
    if (Log::enabled(Log::INF)) LOGS(Log::INF, "[command line] execute: " + maskSecrets(commandLine));
    m_commandLine.parse_cmdline(commandLine);
    process();
}

void CommandLineProcessor::execute(const std::vector<std::string>& arguments) {
    CVN_DCHECK_MAIN_THREAD();
    if (Log::enabled(Log::INF)) LOGS(Log::INF, "[command line] execute: " + maskSecrets(join(arguments)));
    m_commandLine.parse_cmdline(arguments);
    process();
}

// Runs the result of the last parse in a fixed order: refused options, border-controller override,
// status check, graphics engine, command, telephone number. An exception from a handler skips what
// follows it, the telephone number included, and is logged instead of reaching the caller.
void CommandLineProcessor::process() {
    for (const auto& option : m_commandLine.refusedOptions)
        LOGF(Log::WRN, "[command line] option refused from a link or another process: %s", option.c_str());
    // Stands before the status check, so the override is applied even when the rest of the line is
    // not accepted.
    if (!m_commandLine.sbc.empty() && m_env.setSbcOverride) m_env.setSbcOverride(m_commandLine.sbc);

    if (m_commandLine.status != CommandLine::kStatusAccepted) return;
    // Stands outside the try block below, which would otherwise log the exception and let the
    // program go on.
    if (m_commandLine.simulateCrash) throw std::runtime_error("Simulated crash");

    try {
        // The engine is set before the command runs, because the handlers show the main window.
        if (!m_commandLine.gfxEngine.empty()) m_env.setGfxEngine(m_commandLine.gfxEngine);
        switch (m_commandLine.command) {
            case CommandLine::kCommandJoin:
                handleJoinCommand();
                break;
            case CommandLine::kCommandHost:
                handleHostCommand();
                break;
            case CommandLine::kCommandSharedConfig:
                handleSharedConfigTokenCommand();
                break;
            case CommandLine::kCommandHostTokens:
                handleHostTokenCommand();
                break;
            // A line without a command, such as a telephone link, still brings up the main window.
            default:
                showMainWindow();
                break;
        }

        // tel wins over spcCallTo when both are given. The number is copied to m_telNumber,
        // replacing one that still waits, because it may have to outlast this command line.
        const std::string& number = !m_commandLine.tel.empty() ? m_commandLine.tel : m_commandLine.spcCallTo;
        if (!number.empty()) {
            m_telNumber = number;
            handleTelNumber();
        }
    } catch (const std::exception& e) {
        LOGF(Log::WRN, "[command line] command not run: %s", e.what());
    }
}

void CommandLineProcessor::showMainWindow() {
    // A missing screen controller is passed over here, unlike in need(), so the calling handler
    // goes on to its own checks.
    if (auto screen = m_env.screen()) screen->showMainWindow(true);
}

void CommandLineProcessor::handleJoinCommand() {
    // Values from the line win and the preferences fill only what is empty: "--join 5 -n Ann"
    // joins as Ann with the saved e-mail. Without preferences the fields stay empty and the join
    // still goes on.
    Application::IPreferences* prefs = m_env.prefs();
    JoinCredentials credentials;
    credentials.name = m_commandLine.name;
    if (credentials.name.empty() && prefs) credentials.name = prefs->getGeneralName();
    credentials.email = m_commandLine.email;
    if (credentials.email.empty() && prefs) credentials.email = prefs->getGeneralEmail();
    credentials.meetingId = m_commandLine.meetingId;
    // A password-protected meeting given on the command line needs its password to be joined.
    credentials.password = m_commandLine.pwd;
    credentials.persist = m_commandLine.persist;

    showMainWindow();
    need(need(m_env.screen(), "screen controller").getHomeScreenController(), "home screen controller")
        .joinWithCredentials(credentials, std::nullopt);
}

void CommandLineProcessor::handleHostCommand() {
    // Without both a login and a password, no credentials are passed on and no account changes, so
    // this path asks nothing, whatever the origin of the line.
    if (m_commandLine.login.empty() || m_commandLine.password.empty()) {
        need(m_env.meeting(), "meeting controller").hostConference(nullptr, std::nullopt);
        return;
    }
    showMainWindow();
    HostCredentials credentials;
    credentials.login = m_commandLine.login;
    credentials.password = m_commandLine.password;
    credentials.persist = m_commandLine.persist;
    // Outside input stops here until the user answers. The credentials travel inside the answer
    // callback, so a later command line cannot change them.
    if (m_commandLine.outside) {
        confirmLinkSignIn(credentials, credentials.login, true);
        return;
    }
    hostMeeting(credentials, true);
}

void CommandLineProcessor::confirmLinkSignIn(const HostCredentials& credentials, const std::string& who,
                                             bool willStart) {
    auto& account = need(m_env.account(), "account controller");
    // Empty when signed out, and also for a profile with neither name nor e-mail; the question
    // then leaves out the current account.
    const std::string current = account.isLoggedIn() ? signedInName(account) : std::string();
    const std::string question =
        current.empty()
            ? replaceAll(I18n::tr("A link asks to sign you in as %1. Do you want to sign in as %1?"), "%1", who)
            : replaceAll(replaceAll(I18n::tr("You are signed in as %1. A link asks to sign you in as %2 instead. Do "
                                             "you want to sign in as %2?"),
                                    "%1", current),
                         "%2", who);
    LOGF(Log::INF, "[command line] a link asks to sign in as %s: waiting for the user", who.c_str());
    // The question can stay open longer than the processor lives, so the callback holds a weak
    // pointer and does nothing once the processor is gone.
    std::weak_ptr<CommandLineProcessor> weak = weak_from_this();
    need(m_env.screen(), "screen controller")
        .confirmWithTitle(question, I18n::tr("Sign In"),
                          [weak, credentials, who, willStart](const std::string& answer) {
                              auto self = weak.lock();
                              if (!self) return;
                              // Only the exact answer "yes" goes on; an empty or unknown answer
                              // counts as a refusal.
                              if (answer != "yes") {
                                  LOGF(Log::INF, "[command line] sign-in from a link declined: %s", who.c_str());
                                  return;
                              }
                              // The answer can come after process() has returned, when its try
                              // block no longer covers this call, so a missing controller is
                              // caught and logged here.
                              try {
                                  self->hostMeeting(credentials, willStart);
                              } catch (const std::exception& e) {
                                  LOGF(Log::WRN, "[command line] command not run: %s", e.what());
                              }
                          });
}

// Without persist the credentials serve one meeting and the account controller is not asked to log
// in. With persist the login comes first, and the meeting follows only if it succeeds and
// willStart is set.
void CommandLineProcessor::hostMeeting(const HostCredentials& credentials, bool willStart) {
    LOGS(Log::EVT, "[command line] Host Meeting");
    showMainWindow();
    if (!credentials.persist) {
        need(m_env.meeting(), "meeting controller").hostConference(credentials);
        return;
    }
    // The task is not added to the scheduler here, unlike the shared-configuration call, so
    // login() has to schedule it.
    auto task = need(m_env.account(), "account controller").login(credentials, willStart);
    need(task, "login task");
    // Captures a copy of the environment and not the processor, so the outcome is handled even if
    // the processor is gone by then. Holding the task keeps its result readable.
    async::completionCallback(task->job(), [env = m_env, task, willStart] {
        if (task->succeeded()) {
            LOGF(Log::EVT, "[command line] Host Meeting. Login OK. WillStart = %d", willStart ? 1 : 0);
            if (willStart) need(env.meeting(), "meeting controller").hostConference(nullptr, std::nullopt);
            return;
        }
        LOGS(Log::WRN, "[command line] Login failed");
        need(env.screen(), "screen controller").showModalBox(messageBox(env.loginErrorMessage(task->resultCode())));
    });
}

void CommandLineProcessor::handleHostTokenCommand() {
    const auto tokens = m_commandLine.tokens;
    const auto version = tokens.find("version");
    // Tokens without a version, or of another version, are dropped without a message.
    if (version == tokens.end() || version->second != "4") return;
    HostCredentials credentials;
    credentials.access_token = tokens.count("access_token") ? tokens.at("access_token") : std::string();
    credentials.refresh_token = tokens.count("refresh_token") ? tokens.at("refresh_token") : std::string();
    // Tokens sign in only while nobody is signed in. For "--host -i R A -p" with a signed-in user,
    // persist becomes false, and hostMeeting uses the tokens for this meeting alone.
    credentials.persist = m_commandLine.persist && !need(m_env.account(), "account controller").isLoggedIn();
    hostMeeting(credentials, true);
}

void CommandLineProcessor::handleSharedConfigTokenCommand() {
    auto self = shared_from_this();
    const std::string token = m_commandLine.sharedToken;
    // Read now, because m_commandLine may hold another command by the time the web call ends.
    const bool outside = m_commandLine.outside;
    auto call = m_env.getSharedConfig(token);
    need(call, "shared configuration call");
    async::add_task(call->job());
    // The callback keeps the processor and the call alive until the answer is in. Status 0 is
    // success; after any other value nothing is applied.
    async::completionCallback(call->job(), [self, call, outside] {
        if (call->getStatus() == 0) {
            self->handleSharedConfig(call->getResult(), outside);
            return;
        }
        LOGF(Log::FLT, "[command line] Error getting shared config by token %s", kMask);
    });
}

void CommandLineProcessor::handleSharedConfig(const std::shared_ptr<web::SharedConfig>& config, bool outside) {
    if (!config) return;
    auto self = shared_from_this();
    const bool noConference = config->no_conference == "true";
    auto& account = need(m_env.account(), "account controller");
    const int status = account.getSSOStatus();
    // At status 0 the configuration is applied at once. Otherwise the sign-in is cancelled and the
    // rest waits until the status is back at 0. A former status of 1 is then passed on as
    // noConference, so the login starts no meeting.
    if (status == 0) {
        applySharedConfig(*config, noConference, outside);
        return;
    }
    LOGS(Log::INF, "[command line] Logging in  - progress. Waiting. ");
    account.SSOCancel();
    // A browser sign-in the user started ends with such a link: it is their own answer, not a stranger's ask.
    async::waitFor([env = m_env] { return need(env.account(), "account controller").getSSOStatus() == 0; },
                   [self, config, flag = status == 1] { self->applySharedConfig(*config, flag, false); });
}

void CommandLineProcessor::applySharedConfig(const web::SharedConfig& config, bool noConference, bool outside) {
    LOGS(Log::INF, "[command line] handle shared config");
    need(m_env.account(), "account controller").SSOCancel();
    // The language is set before the sign-in question is translated further down. An empty locale
    // or site leaves the present setting alone.
    if (!config.locale.empty()) need(m_env.i18n(), "translations").setLanguage(config.locale, true);
    if (!config.original_site.empty())
        need(m_env.cobrand(), "cobrand controller").setOriginalSite(config.original_site);
    // Signing in takes the subscription and both tokens; if one of the three is missing, only the
    // meeting address, name and e-mail are used, for a join.
    if (!config.subscription_id.empty() && !config.v4.access_token.empty() && !config.v4.refresh_token.empty()) {
        // Stays empty for the program's own input, which handleLogin reads as no question needed.
        std::string who;
        if (outside)
            who = !config.email.empty()  ? config.email
                  : !config.name.empty() ? config.name
                                         : I18n::tr("the account of a shared configuration");
        handleLogin(config.v4.access_token, config.v4.refresh_token, !noConference, who);
        return;
    }
    if (config.meeting_url.empty() || config.no_conference == "true") return;

    Application::IPreferences* prefs = m_env.prefs();
    JoinCredentials credentials;
    credentials.name = !config.name.empty() ? config.name : prefs ? prefs->getGeneralName() : std::string();
    credentials.email = !config.email.empty() ? config.email : prefs ? prefs->getGeneralEmail() : std::string();
    credentials.meetingId = config.meeting_url;
    showMainWindow();
    need(need(m_env.screen(), "screen controller").getHomeScreenController(), "home screen controller")
        .joinWithCredentials(credentials, std::nullopt);
}

void CommandLineProcessor::handleLogin(const std::string& accessToken, const std::string& refreshToken, bool willStart,
                                       const std::string& outsideWho) {
    HostCredentials credentials;
    credentials.access_token = accessToken;
    credentials.refresh_token = refreshToken;
    // Tokens never replace a signed-in account: persist is then false, no question is asked, and
    // they host a single meeting.
    credentials.persist = !need(m_env.account(), "account controller").isLoggedIn();
    // Signing in (signed out) from outside input waits for the user's answer, as a link's password does.
    if (credentials.persist && !outsideWho.empty()) {
        showMainWindow();
        confirmLinkSignIn(credentials, outsideWho, willStart);
        return;
    }
    hostMeeting(credentials, willStart);
}

// Tries to act on the pending number, and is called again when the main window opens, the phone
// becomes ready or the phone is disabled. The number is kept while such an event can still help
// and cleared once it has been dealt with, so a repeated event does not dial twice.
void CommandLineProcessor::handleTelNumber() {
    LOGF(Log::INF, "[command line] handleTelNumber: %s", m_telNumber.c_str());
    if (m_telNumber.empty()) return;

    auto* windows = m_env.windows();
    void* mainWindow = windows ? windows->getWindowHandle(Controllers::IUIWindowsController::MainWindowId) : nullptr;
    if (mainWindow == nullptr) {
        LOGS(Log::INF, "[command line] handleTelNumber - no main window");
        // The number stays pending; onWindowOpened leads back here once the window exists.
        async::post([env = m_env] {
            if (auto screen = env.screen()) screen->showMainWindow(true);
        });
        return;
    }
    m_env.setWindowTopmost(mainWindow, true);
    m_env.setWindowTopmost(mainWindow, false);

    Phone::IPhoneController& phone = need(m_env.phone(), "phone controller");
    // A copy for the posted callbacks, which run after m_telNumber has been cleared below.
    const std::string number = m_telNumber;
    if (phone.isPhoneReady()) {
        auto& meeting = need(m_env.meeting(), "meeting controller");
        const Meeting::MeetingState state = meeting.getMeetingState();
        auto current = meeting.getMeeting();
        if (state == Meeting::Idle) {
            // While another call is ringing the dialer is not opened, and the number is dropped
            // all the same.
            if (!phone.getIncomingCall()) {
                LOGS(Log::INF, "[command line] handleTelNumber - show phone dialer");
                async::post([env = m_env, number] { need(env.phone(), "phone controller").showDialer(number); });
            }
        } else if ((state == Meeting::InMeeting || state == Meeting::Stopping) && current &&
                   current->getType() == Meeting::IMeeting::TypeSoftPhone) {
            LOGS(Log::INF, "[command line] handleTelNumber - in active phone call");
            async::post([env = m_env, number] {
                need(env.screen(), "screen controller")
                    .confirmWithTitle(
                        I18n::tr(
                            "You are already participating in the call. Do you want to leave it and hop to the new "
                            "call?"),
                        I18n::tr("Leave Call"), [env, number](const std::string& answer) {
                            if (answer == "yes")
                                need(env.meeting(), "meeting controller")
                                    .stop({Meeting::StopMeeting::KindPhoneCall, Meeting::StopMeeting::PlainLeave,
                                           number});
                        });
            });
        } else {
            LOGS(Log::INF, "[command line] handleTelNumber - show dialout");
            async::post([env = m_env, number] {
                // Looked up when the callback runs, since the conference may have ended after it
                // was posted. While the lobby is shown no dial-out appears.
                auto& meeting = need(env.meeting(), "meeting controller");
                Meeting::IConference* conference = meeting.getConference();
                auto lobby = meeting.getLobby();
                if (conference == nullptr || (lobby && lobby->isShown())) return;
                if (auto invite = conference->getInvite()) invite->showDialout(number);
            });
        }
        m_telNumber.clear();
        return;
    }

    // The phone is not ready here. During a number update, or while the phone is enabled, the
    // number is kept for a later signal; only a phone that is off with no update under way leads
    // to the message.
    if (need(m_env.account(), "account controller").getPersonalNumberInfo().updating) return;
    if (phone.getState().phoneEnabled) return;
    LOGS(Log::INF, "[command line] handleTelNumber - phone is disabled");
    m_telNumber.clear();
    async::post([env = m_env] {
        need(env.screen(), "screen controller")
            .showModalBox(
                messageBox(I18n::tr("The virtual phone is disabled in the application. Please enable the feature or "
                                    "contact customer support for more information")));
    });
}

void CommandLineProcessor::onWindowOpened(const std::string& windowId, void* /*nativeWindow*/) {
    CVN_DCHECK_MAIN_THREAD();
    if (windowId != Controllers::IUIWindowsController::MainWindowId) return;
    LOGS(Log::INF, "[command line] main window has been opened");
    handleTelNumber();
}

void CommandLineProcessor::onWindowClosed(const std::string& /*windowId*/) { CVN_DCHECK_MAIN_THREAD(); }

void CommandLineProcessor::onPhoneEnabled(bool enabled) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::INF, "[command line] onPhoneEnabled: %d", enabled ? 1 : 0);
    // Enabling alone is not enough to dial, which waits for onPhoneReady. Disabling is passed on
    // so that a waiting number ends in the message instead of staying pending.
    if (!enabled) handleTelNumber();
}

void CommandLineProcessor::onPhoneReady(bool ready) {
    CVN_DCHECK_MAIN_THREAD();
    if (!ready) return;
    LOGS(Log::INF, "[command line] phone is ready");
    handleTelNumber();
}

std::string CommandLineProcessor::maskSecrets(const std::string& line) { return CommandLine::maskSecrets(line); }

}  // namespace CMD
