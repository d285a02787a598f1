// Arbitrary facts of an ended meeting and an arbitrary decision-service answer through the popup selection: no
// crash, at most one popup queued, the recording popup remembered exactly when it is the one queued, the survey
// never, and an ad popup only for an answer whose first ad names its type.
#include "Meeting/PostMeetingPopup/IPostMeetingPopup.h"
#include "Meeting/PostMeetingPopup/PopupServices.h"
#include "Meeting/PostMeetingPopup/impl/AdsPopups.h"
#include "Meeting/PostMeetingPopup/impl/RecordingReadyPopup.h"
#include "Meeting/PostMeetingPopup/impl/TaskGetPostMeetingPopupToShow.h"
#include "Meeting/Start/MeetingCompleteInfo.h"
#include "WebAPI/Data/WebData.h"

#include "PopupFuzzRoot.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Stands in for the popup control and keeps whatever the selection hands over, so the checks can
// inspect it afterwards. Since displayNext does nothing, a queued popup stays in the list and is
// never shown or removed.
class Queue final : public Meeting::IPostMeetingPopupControl {
public:
    void displayNext() override {}
    void setState(const Meeting::IPostMeetingPopupController::State&) override {}
    void toContributionPage(uint32_t, uint64_t) override {}
    void addPopup(std::shared_ptr<Meeting::IPostMeetingPopup> popup) override { queued.push_back(std::move(popup)); }
    bool hasPopup() const override { return !queued.empty(); }
    void setRecordingPopup(std::shared_ptr<Meeting::IPostMeetingPopup> popup) override { recording = std::move(popup); }
    void setSurveyPopup(std::shared_ptr<Meeting::IPostMeetingPopup> popup) override { survey = std::move(popup); }

    std::vector<std::shared_ptr<Meeting::IPostMeetingPopup>> queued;
    std::shared_ptr<Meeting::IPostMeetingPopup> recording;
    std::shared_ptr<Meeting::IPostMeetingPopup> survey;
};

// The reason byte indexes this table modulo 8, so adding or removing an entry means changing both
// 8s where endReason is set.
const char* const kReasons[] = {"",
                                "conference dropped by moderator",
                                "conference dropped by time limit",
                                "moderator left the conference",
                                "dropped by moderator",
                                "lobby reject",
                                "terminated",
                                "ended"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Six bytes steer the facts and the rest is the service answer; a shorter input would make
    // size - 6 wrap around.
    if (size < 6) return 0;
    Meeting::MeetingCompleteInfo info;
    info.endNotification = static_cast<Meeting::EndNotification>(1 + data[0] % 3);
    const uint8_t reason = data[1];
    // Bytes 0 to 223 pick a table entry, each equally often: 9 gives entry 1. Bytes 224 to 255
    // become a one-character string, which is not valid UTF-8 on its own.
    info.endReason = reason < 8 * 28 ? kReasons[reason % 8] : std::string(1, static_cast<char>(reason));
    // An odd byte serves as the id itself, so it is never zero; an even byte means no recording
    // id.
    info.recordingConferenceId = data[2] & 1 ? data[2] : 0;
    info.attendeesCount = data[3] % 4;
    info.stopRequested = (data[4] & 1) != 0;
    // Bit 1 wins over bit 2: a value of 6 gives role 1, and 129 needs bit 2 set with bit 1 clear.
    info.role = (data[4] & 2) ? 1 : (data[4] & 4) ? 129 : 0;
    const bool askService = (data[5] & 1) != 0;
    const std::string body(reinterpret_cast<const char*>(data + 6), size - 6);

    auto services = std::make_shared<const Meeting::PostMeetingPopupServices>();
    // The selection receives a raw pointer to this queue, so the queue is declared first and
    // destroyed last.
    Queue queue;
    auto selection = std::make_shared<Meeting::TaskGetPostMeetingPopupToShow>(info, &queue, services);
    // The body goes straight into readAnswer, with no request made; the other branch runs the task
    // itself, which must be done on return.
    if (askService) {
        selection->readAnswer(body);
    } else {
        (*selection)();
        if (!selection->is_done()) std::abort();
    }
    if (queue.queued.size() > 1 || queue.survey) std::abort();
    const bool recordingQueued =
        !queue.queued.empty() && dynamic_cast<Meeting::RecordingReadyPopup*>(queue.queued[0].get()) != nullptr;
    // Compared both ways: a remembered recording popup that was not queued fails just like a
    // queued one that was not remembered.
    if (recordingQueued != (queue.recording != nullptr)) std::abort();
    const bool adQueued = !queue.queued.empty() && (dynamic_cast<Meeting::AdsPopup*>(queue.queued[0].get()) ||
                                                    dynamic_cast<Meeting::SignupPopup*>(queue.queued[0].get()));
    if (adQueued) {
        web::PopupWebData answer;
        // The body is parsed again here, independently of the selection. Without a service answer
        // no ad may be queued at all, and the order of the tests ensures ads is read only after a
        // successful parse.
        if (!askService || !web::fromJSON(body, answer, "") || answer.ads.empty()) std::abort();
        const std::string& type = answer.ads[0].content.type;
        if (type != "image" && type != "signup") std::abort();
    }
    return 0;
}
