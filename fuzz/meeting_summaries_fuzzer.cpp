// Names and join, leave and lobby sequences from the input into the attendee summaries' texts, the first summary
// of a meeting or a later one, and the lobby summary's: nothing may crash, a text is empty only when there is
// nothing to tell, and what reaches the desktop notifier carries no markup.
#include "Meeting/Attendee/AttendeeNotifications.h"

#include "Account/IAccount.h"
#include "Analytics/AnalyticsController.h"
#include "Application/App.h"
#include "I18n/II18nController.h"
#include "Meeting/IMeetingController.h"
#include "UI/UIHost.h"
#include "WebAPI/WebAPI.h"

#include "cvn_platform_desktop/Notifier.h"
#include "cvn_platform_mainloop/TestMainLoop.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

using rz::types::SessionId;

// The body as the notifier sends it: every "&" opens one of the three entities, and no tag can form.
void checkEscaped(const std::string& text) {
    const std::string sent = cvn::desktop::escapeMarkup(text);
    if (sent.find('<') != std::string::npos || sent.find('>') != std::string::npos) std::abort();
    for (size_t at = sent.find('&'); at != std::string::npos; at = sent.find('&', at + 1)) {
        const std::string rest = sent.substr(at);
        if (rest.rfind("&amp;", 0) != 0 && rest.rfind("&lt;", 0) != 0 && rest.rfind("&gt;", 0) != 0) std::abort();
    }
}

void addNamed(Meeting::StatusInfo& group, SessionId id, const std::string& name) {
    if (!group.ids.insert(id).second) return;
    // Without a session no name is looked up: the ones from the input are those the texts use.
    if (group.names.size() < 5) group.names.push_back(name);
}

}  // namespace

// The target is its own composition root: no meeting, account or service, so no name is looked up anywhere and
// the texts use the input's names.
namespace WebAPI {
Service* getService() { return nullptr; }
std::shared_ptr<ICredentials> getCredentials() { return Controllers::getAccount(); }
}  // namespace WebAPI
namespace Controllers {
std::shared_ptr<IAccount> getAccount() { return nullptr; }
AnalyticsController* getAnalytics() { return nullptr; }
std::shared_ptr<UIHost> getUIHost() { return nullptr; }
}  // namespace Controllers
namespace I18n {
std::shared_ptr<II18nController> getI18nController() { return nullptr; }
}  // namespace I18n
namespace Meeting {
std::shared_ptr<IMeetingController> getMeetingController() { return nullptr; }
}  // namespace Meeting

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static cvn::mainloop::TestMainLoop loop;
    FuzzedDataProvider input(data, size);
    const bool first = input.ConsumeBool();

    // The first event of an attendee decides, as the summary gathers them.
    std::map<uint32_t, int> seen;
    Meeting::AttendeeSummary::AttendeesInfo info;
    Meeting::AttendeeLobbySummary::AttendeesInfo lobby;
    for (int events = 0; events < 64 && input.remaining_bytes() > 0; ++events) {
        const int kind = input.ConsumeIntegralInRange(0, 4);
        const uint32_t id = input.ConsumeIntegralInRange<uint32_t>(1, 40);
        const std::string name = input.ConsumeRandomLengthString(24);
        if (kind >= 3) {
            addNamed(kind == 3 ? lobby.admitted : lobby.rejected, SessionId(id), name);
            continue;
        }
        if (!seen.emplace(id, kind).second) continue;
        addNamed(kind == 0 ? info.joined : kind == 1 ? info.left : info.waiting, SessionId(id), name);
    }
    const size_t j = info.joined.ids.size();
    const size_t l = info.left.ids.size();
    const size_t w = info.waiting.ids.size();

    const std::string text = info.getMessage(first);
    const bool nothing = first ? !(w > 0 && j == l) && j <= l : j + l + w == 0;
    if (text.empty() != nothing) std::abort();
    if (!text.empty() && text.back() != '.') std::abort();
    checkEscaped(text);

    const std::string lobbyText = lobby.getMessage();
    if (lobbyText.empty() != (lobby.admitted.ids.empty() && lobby.rejected.ids.empty())) std::abort();
    checkEscaped(lobbyText);
    return 0;
}
