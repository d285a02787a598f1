/*
 * Turns one survey answer into a JSON POST and drives it to its end. Body fixes the thumb when the
 * task is built, fillHTTPRequest derives address, headers and body from it, and run creates the
 * request once and then polls it on each later run until it is done.
 */
#include "Meeting/PostMeetingPopup/impl/TaskFeedback.h"

#include "WebAPI/Tasks/TaskHTTPRequest.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <utility>

namespace Meeting {

// The thumb from the argument replaces whatever the given record held.
Body::Body(Feedback given, bool positive) : feedback(std::move(given)) {
    feedback.data.thumb = positive ? "up" : "down";
}

std::string toJSON(const Feedback::Data& data) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // The length is passed along, so a value with a zero byte inside is not cut short; the writer
    // does the escaping.
    const auto text = [&writer](const char* key, const std::string& value) {
        writer.Key(key);
        writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
    };
    const auto flag = [&writer](const char* key, bool value) {
        writer.Key(key);
        writer.Bool(value);
    };
    writer.StartObject();
    text("thumb", data.thumb);
    text("missing_features", data.missing_features);
    text("additional_comment", data.additional_comment);
    flag("issue_audio_not_hear_me", data.issue_audio_not_hear_me);
    flag("issue_audio_not_hear_others", data.issue_audio_not_hear_others);
    flag("issue_audio_poor_quality", data.issue_audio_poor_quality);
    flag("issue_video_not_see_me", data.issue_video_not_see_me);
    flag("issue_video_not_see_others", data.issue_video_not_see_others);
    flag("issue_video_poor_quality", data.issue_video_poor_quality);
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace Meeting

namespace Tools {

TaskFeedback::TaskFeedback(Meeting::Feedback feedback, bool positive, std::string appServerUrl)
    : body(std::move(feedback), positive), m_appServerUrl(std::move(appServerUrl)) {}

TaskFeedback::~TaskFeedback() = default;

void TaskFeedback::fillHTTPRequest() {
    CVN_DCHECK_MAIN_THREAD();
    // Conference 12 and call 7 give the path "/api/v4/conferences/12/calls/7/user_polls".
    params.url = m_appServerUrl + "/api/v4/conferences/" + std::to_string(body.feedback.conferenceNumber) + "/calls/" +
                 std::to_string(body.feedback.callNumber) + "/user_polls";
    params.method = "post";
    params.headers["Content-Type"] = "application/json";
    params.body = Meeting::toJSON(body.feedback.data);
}

int TaskFeedback::run() {
    CVN_DCHECK_MAIN_THREAD();
    switch (state) {
        case 0:
            // params must be complete before the request is made from them. The fall through then
            // starts it in this same run.
            fillHTTPRequest();
            http = std::make_shared<WebAPI::TaskHTTPRequest>(params);
            [[fallthrough]];
        case kRequesting:
            (*http)();
            // -1 ends the task. Only is_done is looked at, so a failed post finishes like a
            // successful one.
            return http->is_done() ? -1 : kRequesting;
        default:
            return -1;
    }
}

}  // namespace Tools
