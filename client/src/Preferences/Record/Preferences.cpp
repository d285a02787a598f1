/*
 * Gives the plain preferences record its few operations: saving through the registered controller,
 * joining a name, updating the meeting history and comparing accounts.
 */
#include "Preferences/Record/Preferences.h"

#include "Preferences/IPreferencesController.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>

namespace Application {

void Preferences::save() {
    CVN_DCHECK_MAIN_THREAD();
    // With no controller registered this does nothing, and a failed save is not reported to the
    // caller.
    if (auto controller = Controllers::getPreferencesController()) controller->save();
}

std::string Preferences::HostProfile::getFullName() const { return first_name + " " + last_name; }

void Preferences::MeetingId::add(const std::string& id) {
    auto it = std::find(history.begin(), history.end(), id);
    if (it != history.end()) history.erase(it);
    history.insert(history.begin(), id);
    // A new id on a full history makes 11, and the oldest at the end is dropped; a repeated id was
    // erased first, so the count stays.
    if (history.size() > 10) history.resize(10);
    last = id;
}

bool Preferences::Identity::sameAccount(const Identity& other) const {
    // Checks this side only, so the order of the two matters: a signed-out identity does not even
    // match itself, and two empty subscriptions never match.
    if (access_token.empty() || refresh_token.empty() || subscription_id.empty()) return false;
    return other.subscription_id == subscription_id;
}

}  // namespace Application
