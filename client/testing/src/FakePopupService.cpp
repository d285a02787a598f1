/*
 * Answers two REST calls about popups: a GET that asks for a decision, and a POST that files a
 * user's poll on a call. Both check the request strictly and reply with a 400 naming the first
 * thing wrong. The decision is the JSON given to setAnswer(); a poll that passes is stored for
 * polls() unless recording is off. m_lock guards the answer, the recording switch and the stored
 * polls.
 */
#include "cvn_testing/FakePopupService.h"

#include "cvn_common/JSON/Document.h"

#include <rapidjson/document.h>

#include <utility>

namespace cvn::testing {

namespace {

// The reason goes into the JSON unescaped, so it must hold no quotes or backslashes.
HttpResponse refused(const std::string& why) {
    return FakeRestService::json(
        "{\"retcode\":400,\"error\":\"invalid_request\",\"error_description\":\"" + why + "\"}", 400);
}

// The member of that name; null when absent.
const rapidjson::Value* memberOf(const rapidjson::Value& object, const char* name) {
    return object.HasMember(name) ? &object[name] : nullptr;
}

// Accepts one to ten digits; an empty id fails.
bool digitsOnly(const std::string& text) {
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

void FakePopupService::setAnswer(std::string json) {
    Utils::LockGuard guard(m_lock);
    m_answer = std::move(json);
}

void FakePopupService::setRecording(bool record) {
    Utils::LockGuard guard(m_lock);
    m_record = record;
}

std::vector<FakePopupService::Poll> FakePopupService::polls() const {
    Utils::LockGuard guard(m_lock);
    return m_polls;
}

// Takes the two ids out of a poll path: "/api/v4/conferences/12/calls/34/user_polls" gives
// conference "12" and call "34", with the body left empty for answerPoll() to fill.
std::optional<FakePopupService::Poll> FakePopupService::pollPath(const std::string& path) {
    static const std::string prefix = "/api/v4/conferences/";
    static const std::string middle = "/calls/";
    static const std::string suffix = "/user_polls";
    // The length test keeps prefix and suffix from sharing a slash:
    // "/api/v4/conferences/user_polls" starts and ends right but is one character too short.
    if (path.rfind(prefix, 0) != 0 || path.size() < prefix.size() + suffix.size() ||
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    const std::string ids = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    const auto split = ids.find(middle);
    if (split == std::string::npos) return std::nullopt;
    Poll poll{ids.substr(0, split), ids.substr(split + middle.size()), {}};
    // Also turns away extra path segments, since a slash left in either half is not a digit.
    if (!digitsOnly(poll.conference) || !digitsOnly(poll.call)) return std::nullopt;
    return poll;
}

HttpResponse FakePopupService::answerDecision(const RestCall& call) const {
    if (call.method != "GET") return refused("the decision service answers GET only");
    for (const char* name :
         {"client", "os_platform", "locale", "service", "categories", "session_id", "role", "country", "app_uid"}) {
        if (!call.hasParam(name)) return refused(std::string("no ") + name);
    }
    Utils::LockGuard guard(m_lock);
    return FakeRestService::json(m_answer);
}

HttpResponse FakePopupService::answerPoll(const RestCall& call) {
    auto poll = pollPath(call.path);
    if (call.method != "POST" || !poll) return refused("not a poll of a call");
    if (call.http.header("Content-Type").rfind("application/json", 0) != 0) return refused("not JSON");
    rapidjson::Document body;
    // memberOf() may be used only after this test, because rapidjson looks up members in objects
    // only.
    if (!JSON::parseDocument(call.http.body, body) || !body.IsObject()) return refused("the body is not a JSON object");
    const rapidjson::Value* thumb = memberOf(body, "thumb");
    // The type is tested before GetString(), which rapidjson allows on strings only.
    if (!thumb || !thumb->IsString() ||
        (std::string(thumb->GetString()) != "up" && std::string(thumb->GetString()) != "down"))
        return refused("thumb is not up or down");
    for (const char* text : {"missing_features", "additional_comment"}) {
        const rapidjson::Value* m = memberOf(body, text);
        if (!m || !m->IsString()) return refused(std::string(text) + " is not a text");
    }
    for (const char* flag : {"issue_audio_not_hear_me", "issue_audio_not_hear_others", "issue_audio_poor_quality",
                             "issue_video_not_see_me", "issue_video_not_see_others", "issue_video_poor_quality"}) {
        const rapidjson::Value* m = memberOf(body, flag);
        if (!m || !m->IsBool()) return refused(std::string(flag) + " is not a flag");
    }
    // The body is kept as it was sent, not rebuilt from the parsed document. A refused poll never
    // gets this far, so it is not recorded.
    poll->body = call.http.body;
    Utils::LockGuard guard(m_lock);
    if (m_record) m_polls.push_back(std::move(*poll));
    return FakeRestService::json(R"({"retcode":0})");
}

}  // namespace cvn::testing
