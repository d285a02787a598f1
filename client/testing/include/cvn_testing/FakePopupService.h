#pragma once

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_testing/FakeRestService.h"

#include <optional>
#include <string>
#include <vector>

namespace cvn::testing {

// The service's two peers of the post-meeting popups, answering requests the REST stand-ins route to them: the
// popup decision service (GET of its base address with the client's query) and the application server's survey
// endpoint (POST /api/v4/conferences/<conference>/calls/<call>/user_polls with a JSON object). Thread-safe.
class FakePopupService {
public:
    // One survey answer as the endpoint received it.
    struct Poll {
        std::string conference;
        std::string call;
        std::string body;
    };

    // The decision service's answer to every complete query; by default one sign-up ad.
    void setAnswer(std::string json);
    std::vector<Poll> polls() const;
    // Off, any thread: answers are checked and answered but not kept (a service that runs for long).
    void setRecording(bool record);

    // The poll's identifiers when the path is a survey endpoint's; none otherwise.
    static std::optional<Poll> pollPath(const std::string& path);
    // A complete query (client, os_platform, locale, service, categories, session_id, role, country, app_uid) gets
    // the answer; a query without one of them a 400 naming it.
    HttpResponse answerDecision(const RestCall& call) const;
    // A JSON object with the nine answers of the right types is recorded (200 {"retcode":0}); anything else gets a
    // 400 naming what is wrong.
    HttpResponse answerPoll(const RestCall& call);

private:
    mutable Utils::Mutex m_lock;
    bool m_record GUARDED_BY(m_lock) = true;
    std::string m_answer GUARDED_BY(m_lock) =
        R"({"ads":[{"uid":"local-signup","categories":["post_meeting_popups"],"content":{"type":"signup",)"
        R"("title":"","text":"","button_text":"","tags":{"site_tag":"local"}}}]})";
    std::vector<Poll> m_polls GUARDED_BY(m_lock);
};

}  // namespace cvn::testing
