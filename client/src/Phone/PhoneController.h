#pragma once

#include "Phone/Call/Call.h"
#include "Phone/Call/PhoneCall.h"
#include "Phone/Client/PhoneNotifications.h"
#include "Phone/IPhoneController.h"
#include "Phone/Tones/TonePlayers.h"
#include "Preferences/Record/Preferences.h"

#include <boost/signals2/connection.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ASIO {
class Processor;
}
namespace Controllers {
class IAccount;
}
namespace async {
class job;
}
namespace web {
struct SoftphoneCountries;
}
namespace Update {
class WebConfig;
}

namespace async {
class cancellablePeriodicTask;
}
namespace RemoteFile {
class IRemoteFileContainer;
}
namespace WebAPI {
class TaskWSCall_sendValidationEmail;
}

namespace Phone {

class IUINotifications;

using LastCall = IPhoneController::LastCallInfo;
class PhoneClient;
class PhoneClientResources;
class Resources;
class TaskLookupNumber;

// What the controller reaches outside the phone. Main thread only.
struct PhoneServices {
    std::function<std::shared_ptr<Controllers::IAccount>()> account;
    std::function<Application::Preferences&()> prefs;
    // A loader of the web configuration on the updater's io context; empty: the address comes from the preferences
    // or the build alone.
    std::function<std::shared_ptr<Update::WebConfig>()> makeWebConfig;
    // A task that loads the phone contacts, run before the client connects; empty: connect at once.
    std::function<std::shared_ptr<async::job>()> makeContactsTask;
    // Switches the screen controller to the screen of that id (3: the phone screen).
    std::function<void(int)> showScreen;
    // The meeting controller's meeting state: 0 none, 1 starting, 2 or more running. Empty: always 0.
    std::function<int()> meetingState;
    // Whether the web configuration requires an update before a call; empty: it never does.
    std::function<void(std::function<void(bool mustUpdate)>)> checkUpdates;
    // Asks the user to update; the updated client runs with these arguments.
    std::function<void(const std::vector<std::string>&)> confirmUpdate;
    // Whether the application is the active one; empty: it is.
    std::function<bool()> isApplicationActive;
    // Whether the account's blocked-number list holds the number; empty: none is.
    std::function<bool(const std::string&)> isNumberBlocked;
    // The screen controller's incoming-call presentation: in the application's window, or a window of its own.
    std::function<void(bool inApp, bool window)> showPhoneIncomingCall;
    // The services the calls use (sounds, meeting session, contacts); the controller fills in its own parts.
    CallServices calls;
    // The platform player of a sound file; empty: no tone sounds.
    AudioPlayerFactory makeAudioPlayer;
    // The user's ring tones, taken before the shipped sounds of the same name; and the shipped sounds. Asked at
    // each use: the application's folders are known only once it started. Empty: none.
    std::function<std::filesystem::path()> ringtones;
    std::function<std::filesystem::path()> resources;
    // The playout device the ringing sounds go to; empty: the system's.
    std::function<std::string()> defaultPlayoutDevice;
    // Where voice mails and recordings are downloaded to, asked once at start; empty: the working folder.
    std::function<std::filesystem::path()> voiceMailFolder;
    // Fetches the voice mails' transcripts; empty or null: none is fetched.
    std::function<RemoteFile::IRemoteFileContainer*()> remoteFiles;
    // Opens an address in the user's browser; empty: nothing opens.
    std::function<void(const std::string& url)> openURL;
    // Calls fn once the phone service has stayed away long enough that the calls are given up (a few seconds),
    // unless the returned holder goes first. Empty: the calls wait for the service however long it takes.
    std::function<std::shared_ptr<void>(std::function<void()> fn)> afterServiceLoss;
    // The service address used while neither the web configuration nor the preferences name one; empty: none.
    std::string defaultServerURL = builtInServerURL();

    // "wss://<host>/spm/" over the build's service host; empty when the build names none.
    static std::string builtInServerURL();
};

// The application's softphone: owns the "PHONE" io thread that the library's network side runs on, makes and drops
// the phone client as the user signs in and out, connects it once the personal number is ready and keeps the state
// the pages read. Main thread only; always owned by a shared pointer (start takes references to itself).
class PhoneController final : public IPhoneController,
                              private PhoneNotificationsListener,
                              private ICallHost,
                              public std::enable_shared_from_this<PhoneController> {
public:
    explicit PhoneController(PhoneServices services);
    ~PhoneController();
    PhoneController(const PhoneController&) = delete;
    PhoneController& operator=(const PhoneController&) = delete;

    // Starts the "PHONE" thread, makes a client and follows the account's sign-in and personal number.
    void start(IUINotifications* notifications);
    // Drops the client, then joins the "PHONE" thread.
    void stop();

    State& getState() override;
    bool isPhoneReady() override;
    bool isPhoneVerified() override { return true; }
    uint32_t getLevel() override;
    bool isSMSEnabled() const;
    // Logs what decides whether a call may start.
    void dumpState();
    // Goes to the phone screen, then tells the pages about the dialer's number at a later beat.
    void showDialer(const std::string& number) override;
    std::shared_ptr<IncomingCall> getIncomingCall() override;

    // A lookup task for the number, not yet scheduled; the caller adds it to the scheduler.
    std::shared_ptr<TaskLookupNumber> lookupNumber(const std::string& number, const std::string& purpose) override;
    // Asks the service for the countries the phone can call, with the identity the phone last connected with; a
    // failed answer keeps the previous list.
    void loadCountryList();
    std::shared_ptr<web::SoftphoneCountries> getCountryList() const;

    // Asks the service to send the account's validation e-mail; with the countdown, a resend waits 30 seconds.
    void sendValidationEmail(bool withCountdown) override;
    // One second of the resend countdown.
    void onTimeoutRequest();

    // Whether a call may be placed now; with logReason the refusal is logged.
    bool canStartCall(bool logReason);
    // The preference "accept_incoming_calls": "on", "off", or "auto" (a level above 2); other spellings are wrong.
    bool allowAcceptIncomingCalls();
    void acceptIncomingCalls(bool enable);
    // The busy rules for a new incoming call; the call itself is not consulted.
    bool canServeIncomingCall(SPC::ACall* call);

    // Places a call after the update check; the outcome arrives through the state and the notifications.
    void startCall(const std::string& number) override;
    bool acceptIncomingCall(int32_t type) override;
    bool declineIncomingCall() override;
    bool dropCall() override;
    // Moves the current call into the user's own meeting; false without a current call or a subscription.
    bool upgradeCurrentCall() override;
    std::shared_ptr<PhoneCall> getCurrentCall();
    void assignIncomingCall(std::shared_ptr<IncomingCall> call);
    void setPostCallPopupState(bool show) override;
    // The remote number of the current, else incoming, else outgoing call, formatted; empty without a call.
    std::string getPeerNumber();
    // The phone contact's name for the peer number, else the number.
    std::string getPeerName();
    // The last completed call for the post-call dialog; set while the dialog shows.
    const std::optional<LastCall>& lastCall() const { return m_lastCall; }
    std::optional<LastCallInfo> lastCallInfo() override;
    // Replaces the sound that plays, unless it is the same looping sound.
    void playRingingSound(Sound sound, bool loop) override;
    void stopPlayRingingSound() override;
    // Tones of keys pressed while one sounds follow in order.
    void playDialPadKeySound(const std::string& key) override;
    void upgradePhone() override;
    std::string phoneSettingsURL() override;

    void resetPhoneClient(bool create);
    std::shared_ptr<PhoneClient> getPhoneClient() const { return m_client; }
    // The phone screen's lists and their playback, made at start; null before.
    std::shared_ptr<Resources> getResources() const;

    void onLogInChange(bool loggedIn);
    void onPersonalNumberChanged();
    // Returns whether the personal number is ready.
    bool connectToServerIfNeeded(bool);
    void connect(const Application::Preferences::PersonalNumber& number, bool sameAccount);

private:
    void onNewCall(SPC::ACall* call) override;
    void onCallChanged(SPC::ACall* call) override;
    void onCallFinished(SPC::ACall* call, const std::string& reason) override;
    void onCallComplete(std::shared_ptr<PhoneCall> call) override;
    void onIncomingCallEstablished(std::shared_ptr<PhoneCall> call) override;
    void onOutgoingCallEstablished(std::shared_ptr<PhoneCall> call) override;
    void onCallStarted() override;
    void onCallStartError(const std::string& reason) override;
    std::shared_ptr<PhoneCall> findCall(SPC::ACall* call) const;
    void placeCall(const std::string& number, bool mustUpdate);
    void makeDialpadPlayer();
    void makeResources();
    void releaseCalls();
    void onStateChanged(SPC::AClient::State newState, SPC::AClient::State oldState) override;
    void onError(int type, int code, const std::string& message) override;
    void onSubscriptionChanged() override;
    void onNumberLookupCompleted(const std::string& request, const std::string& response,
                                 const std::string& status) override;

    void onPhoneURL(const std::string& url, const Application::Preferences::PersonalNumber& number);
    void connectClient(const SPC::ConnectInfo& info);
    // Asks the web configuration for the service's address again, after losses in a row; a service that came back
    // on another port is reconnected there.
    void checkServiceAddress();
    void onServiceAddressChecked(const std::string& url);
    void notifyStateChange();
    // The service stayed away: every call ends here, as its far end and the service can no longer be told.
    void endCallsWithoutService();
    void stopValidationCountdown();
    std::shared_ptr<Controllers::IAccount> account() const;
    int meetingState() const;

    const PhoneServices m_services;
    // Shared only so that the destructor can hand it to the main queue.
    std::shared_ptr<ASIO::Processor> m_processor;
    // Its calls' link back to it, gone with the controller.
    std::shared_ptr<PhoneController*> m_alive;
    Application::Preferences::Identity m_identity;
    std::shared_ptr<web::SoftphoneCountries> m_countryList;
    std::shared_ptr<async::cancellablePeriodicTask> m_validationCountdown;
    std::shared_ptr<WebAPI::TaskWSCall_sendValidationEmail> m_validationEmailTask;
    Application::Preferences::PersonalNumber m_personalNumber;
    std::shared_ptr<const CallServices> m_callServices;
    std::shared_ptr<PhoneCall> m_currentCall;
    std::shared_ptr<OutgoingCall> m_outgoingCall;
    std::optional<LastCall> m_lastCall;
    std::unique_ptr<RingingTonePlayer> m_ringingPlayer;
    std::unique_ptr<DialpadTonesPlayer> m_dialpadPlayer;
    std::shared_ptr<IncomingCall> m_incomingCall;
    State m_state;
    SPC::AClient::State m_clientState = SPC::Disconnected;
    // Losses of the connection since the client was last ready, and whether the address is being asked for.
    unsigned m_lossesInARow = 0;
    bool m_checkingAddress = false;
    // Armed while the service is away with calls held; gone once it is back.
    std::shared_ptr<void> m_serviceLossWait;
    // The UI host, given to start; outlives the controller's started life.
    IUINotifications* m_notifications = nullptr;
    std::shared_ptr<PhoneClient> m_client;
    // The lists' view of m_client; null with it.
    std::shared_ptr<PhoneClientResources> m_clientResources;
    std::shared_ptr<Resources> m_resources;
    boost::signals2::scoped_connection m_personalNumberConnection;
    boost::signals2::scoped_connection m_loginConnection;
};

}  // namespace Phone
