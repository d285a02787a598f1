/*
 * Turns a signed-in host's identity into restart options and writes a joiner's details to the
 * preferences.
 */
#include "Meeting/Start/StartInputVisitors.h"

#include "Account/IAccount.h"
#include "Preferences/IPreferencesController.h"

namespace Meeting {

ToCommandLine::result_type ToCommandLine::operator()(const std::shared_ptr<web::Subscription>&) const {
    const auto account = Controllers::getAccount();
    if (!account) return {};
    const auto& identity = account->getIdentity();
    // All three must be present, although subscription_id is only tested and not passed on.
    if (identity.access_token.empty() || identity.refresh_token.empty() || identity.subscription_id.empty()) return {};
    return {"--host", "-i", identity.refresh_token, identity.access_token};
}

SaveCredentials::result_type SaveCredentials::operator()(const JoinCredentials& credentials) const {
    if (!Controllers::getPreferencesController()) return false;
    auto& prefs = Application::prefs();
    // Without persist the stored name, email and meeting ids stay as they are, but the cleared
    // remember flag is still saved.
    if (credentials.persist) {
        prefs.general.name = credentials.name;
        prefs.general.email = credentials.email;
        prefs.meetingId.add(credentials.meetingId);
    }
    prefs.general.remember = credentials.persist;
    prefs.save();
    return credentials.persist;
}

}  // namespace Meeting
