#include "OM/Meeting/MeetingRecords.h"

#include "OM/Values/ValueConverters.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace sciter {

namespace {

template <size_t N>
int codeOf(const std::array<const char*, N>& names, const value& v) {
    std::string text;
    getter(v, &text);
    for (size_t i = 1; i < N; ++i)
        if (text == names[i]) return static_cast<int>(i);
    return 0;
}

constexpr std::array<const char*, 6> kDisabledReasons = {"none",    "no-device",        "by-user",
                                                         "by-host", "by-administrator", "by-service"};
constexpr std::array<const char*, 5> kShareModes = {"none", "presenting-screen", "presenting-whiteboard",
                                                    "watching-screen", "watching-whiteboard"};
constexpr std::array<const char*, 3> kDirectorModes = {"none", "dependant", "director"};
constexpr std::array<const char*, 4> kSoftMutes = {"none", "microphone", "soundsharing", "all"};
constexpr std::array<const char*, 6> kBubbleTypes = {
    "", "audio", "qa", "waiting-list", "security-code", "upload-status"};
constexpr std::array<const char*, 4> kBubbleActions = {"", "press", "close", "additional-press"};
constexpr std::array<const char*, 7> kReactions = {"", "raisehand", "like", "dislike", "laugh", "encourage", "agree"};

}  // namespace

value setter(::Meeting::IVideoCallController::State::DisabledReason reason) {
    const auto i = static_cast<uint32_t>(reason);
    return value(kDisabledReasons[i < kDisabledReasons.size() ? i : 0]);
}

value setter(::Meeting::IScreenSharingController::State::Mode mode) {
    const auto i = static_cast<uint32_t>(mode);
    return value(kShareModes[i < kShareModes.size() ? i : 0]);
}

value setter(::Director::DirectorController::Mode mode) {
    const auto i = static_cast<uint32_t>(mode);
    return value(kDirectorModes[i < kDirectorModes.size() ? i : 0]);
}

void getter(const value& v, ::Meeting::IAudioController::SoftMute* out) {
    *out = static_cast<::Meeting::IAudioController::SoftMute>(codeOf(kSoftMutes, v));
}

void getter(const value& v, ::Meeting::IInMeetingBubbleController::BubbleType* out) {
    *out = static_cast<::Meeting::IInMeetingBubbleController::BubbleType>(codeOf(kBubbleTypes, v));
}

void getter(const value& v, ::Meeting::IInMeetingBubbleController::BubbleAction* out) {
    *out = static_cast<::Meeting::IInMeetingBubbleController::BubbleAction>(codeOf(kBubbleActions, v));
}

void getter(const value& v, rz::types::ReactionType* out) {
    *out = static_cast<rz::types::ReactionType>(codeOf(kReactions, v));
}

}  // namespace sciter

namespace OM {

using sciter::value;

int integerReading(const value& v) {
    int i = 0;
    return ValueIntData(&v, &i) == HV_OK ? i : 0;
}

std::string textReading(const value& v) {
    std::string text;
    sciter::getter(v, &text);
    return text;
}

namespace {

bool itemFlag(const value& v) { return integerReading(v) != 0; }

value numberValue(const web::Number& n) {
    value m = value::make_map();
    m.set_item("id", value(n.id));
    m.set_item("country_id", value(n.country_id));
    m.set_item("country_code", value(n.country_code));
    m.set_item("country_name", value(n.country_name));
    m.set_item("dial_in_number", value(n.dial_in_number));
    m.set_item("in_country_format", value(n.in_country_format));
    m.set_item("international_format", value(n.international_format));
    return m;
}

value accessInfoValue(const MeetingAccessInfo& info) {
    value m = value::make_map();
    m.set_item("number_type", sciter::setNumberType(info.number_type));
    m.set_item("dial_in_number_obj", numberValue(info.dial_in_number_obj));
    m.set_item("online_meeting_id", value(info.online_meeting_id));
    m.set_item("dial_in_number", value(info.dial_in_number));
    m.set_item("access_code", value(info.access_code));
    m.set_item("security_code", value(info.security_code));
    return m;
}

value mediaFileValue(const web::PopupWebData::MediaFile& f) {
    value m = value::make_map();
    m.set_item("ext", value(f.ext));
    m.set_item("width", value(f.width));
    m.set_item("height", value(f.height));
    m.set_item("url", value(f.url));
    m.set_item("mime", value(f.mime));
    return m;
}

value platformDataValue(const web::PopupWebData::PlatformData& p) {
    value m = value::make_map();
    m.set_item("impression_pixel", value(p.impression_pixel));
    m.set_item("media_file", mediaFileValue(p.media_file));
    m.set_item("media_file_x2", mediaFileValue(p.media_file_x2));
    m.set_item("media_file_x4", mediaFileValue(p.media_file_x4));
    m.set_item("link", value(p.link));
    m.set_item("alt", value(p.alt));
    m.set_item("target", value(p.target));
    return m;
}

value contentValue(const web::PopupWebData::Content& c) {
    value image = value::make_map();
    image.set_item("desktop_vertical", platformDataValue(c.image.desktop_vertical));
    image.set_item("desktop_horizontal", platformDataValue(c.image.desktop_horizontal));
    value tags = value::make_map();
    tags.set_item("site_tag", value(c.tags.site_tag));
    value m = value::make_map();
    m.set_item("type", value(c.type));
    m.set_item("image", image);
    m.set_item("title", value(c.title));
    m.set_item("text", value(c.text));
    m.set_item("button_text", value(c.button_text));
    m.set_item("tags", tags);
    return m;
}

void writeFileResource(value& m, const web::FileResource& r) {
    m.set_item("id", value(r.id));
    m.set_item("created_at", value(r.created_at));
    m.set_item("description", value(r.description));
    m.set_item("resource_type", value(r.resource_type));
    m.set_item("url", value(r.url));
    m.set_item("conversion_progress", value(r.conversion_progress));
    m.set_item("icon_type", value(r.icon_type));
    m.set_item("size", value(r.size));
    m.set_item("conversion_error", value(r.conversion_error));
    m.set_item("duration", value(r.duration));
    m.set_item("password", value(r.password));
    m.set_item("reference_number", value(r.reference_number));
    m.set_item("name", value(r.name));
    value pages;
    for (size_t i = 0; i < r.pages.size(); ++i) {
        const auto& p = r.pages[i];
        value page = value::make_map();
        page.set_item("idx", value(p.idx));
        page.set_item("name", value(p.name));
        page.set_item("image_url", value(p.image_url));
        page.set_item("thumbnail_url", value(p.thumbnail_url));
        page.set_item("image_url_internal", value(p.image_url_internal));
        pages.set_item(i, page);
    }
    m.set_item("pages", pages);
    m.set_item("thumbnail_url", value(r.thumbnail_url));
    m.set_item("preview_url", value(r.preview_url));
    m.set_item("local_url", value(r.local_url));
    value media = value::make_map();
    media.set_item("audio", value(r.media.audio));
    media.set_item("document", value(r.media.document));
    media.set_item("screen_sharing", value(r.media.screen_sharing));
    media.set_item("video", value(r.media.video));
    m.set_item("media", media);
}

}  // namespace

value inviteStateValue(const ::Meeting::IInMeetingInvite::State& state) {
    value m = value::make_map();
    m.set_item("meeting_access_info", accessInfoValue(state.meeting_access_info));
    m.set_item("dialout_available", value(state.dialout_available));
    return m;
}

value recordingStateValue(const ::Meeting::IRecordingController::State& state) {
    value m = value::make_map();
    m.set_item("on", value(state.on));
    m.set_item("progress", value(state.progress));
    m.set_item("allowed", value(state.allowed));
    return m;
}

value videoCallStateValue(const ::Meeting::IVideoCallController::State& s) {
    value m = value::make_map();
    m.set_item("disabled", value(s.disabled));
    m.set_item("disabledReason", sciter::setter(s.disabledReason));
    m.set_item("inMeetingVideoDisabled", value(s.inMeetingVideoDisabled));
    m.set_item("videoInProgress", value(s.videoInProgress));
    m.set_item("videoStarted", value(s.videoStarted));
    m.set_item("selfVideoStarted", value(s.selfVideoStarted));
    m.set_item("withChevron", value(s.withChevron));
    m.set_item("audioOnly", value(s.audioOnly));
    return m;
}

value screenSharingStateValue(const ::Meeting::IScreenSharingController::State& s) {
    value m = value::make_map();
    m.set_item("visible", value(s.visible));
    m.set_item("disabled", value(s.disabled));
    m.set_item("withChevron", value(s.withChevron));
    m.set_item("mode", sciter::setter(s.mode));
    m.set_item("paused", value(s.paused));
    m.set_item("ssPolicy", value(s.ssPolicy));
    m.set_item("managed", value(s.managed));
    m.set_item("previewEnabled", value(s.previewEnabled));
    m.set_item("previewWindowShown", value(s.previewWindowShown));
    return m;
}

value soundSharingStateValue(const ::Meeting::ISoundSharingController::State& s) {
    value m = value::make_map();
    m.set_item("supported", value(s.supported));
    m.set_item("installationInProgress", value(s.installationInProgress));
    m.set_item("canBeStarted", value(s.canBeStarted));
    m.set_item("started", value(s.started));
    m.set_item("paused", value(s.paused));
    return m;
}

value shareWindowsStateValue(const ::Meeting::IShareWindowsController::State& s) {
    value area = value::make_map();
    area.set_item("left", value(s.shareWindowsArea.left));
    area.set_item("top", value(s.shareWindowsArea.top));
    area.set_item("right", value(s.shareWindowsArea.right));
    area.set_item("bottom", value(s.shareWindowsArea.bottom));
    value m = value::make_map();
    m.set_item("shareWindowsShown", value(s.shareWindowsShown));
    m.set_item("shareWindowsMonitorIdx", value(static_cast<int32_t>(s.shareWindowsMonitorIdx)));
    m.set_item("shareWindowsArea", area);
    m.set_item("whiteboardWindowShown", value(s.whiteboardWindowShown));
    return m;
}

value directorStateValue(const ::Director::DirectorController::State& s) {
    value m = value::make_map();
    m.set_item("mode", sciter::setter(s.mode));
    return m;
}

value bubbleStateValue(const ::Meeting::IInMeetingBubbleController::State& s) {
    value audio = value::make_map();
    audio.set_item("muteShown", value(s.audioBubble.muteShown));
    audio.set_item("videoShown", value(s.audioBubble.videoShown));
    value upload = value::make_map();
    upload.set_item("uploadSuccess", value(s.uploadBubble.uploadSuccess));
    upload.set_item("uploadProgress", value(s.uploadBubble.uploadProgress));
    value m = value::make_map();
    m.set_item("audioBubble", audio);
    m.set_item("uploadBubble", upload);
    m.set_item("qaBubbleShown", value(s.qaBubbleShown));
    m.set_item("waitingListBubbleShown", value(s.waitingListBubbleShown));
    m.set_item("waitingListBubbleMessage", value(s.waitingListBubbleMessage));
    m.set_item("securityCodeBubbleShown", value(s.securityCodeBubbleShown));
    return m;
}

value popupStateValue(const ::Meeting::IPostMeetingPopupController::State& s) {
    value recording = value::make_map();
    recording.set_item("recordingUrl", value(s.recording.recordingUrl));
    recording.set_item("recordingUrlError", value(s.recording.recordingUrlError));
    value m = value::make_map();
    m.set_item("recording", recording);
    m.set_item("content", contentValue(s.content));
    m.set_item("busy", value(s.busy));
    return m;
}

value fileResourceValue(const web::FileResource& resource) {
    value m = value::make_map();
    writeFileResource(m, resource);
    return m;
}

value fileListValue(const web::FileResourceList& list) {
    value files;
    for (size_t i = 0; i < list.files.size(); ++i) files.set_item(i, fileResourceValue(list.files[i]));
    value meta = value::make_map();
    meta.set_item("total", value(list.meta.total));
    value m = value::make_map();
    m.set_item("files", files);
    m.set_item("meta", meta);
    return m;
}

value broadcastingResourceValue(const ::Meeting::BroadcasterController::BroadcastingResource& resource) {
    value m = value::make_map();
    writeFileResource(m, resource);
    m.set_item("audio_url", value(resource.audio_url));
    m.set_item("screensharing_url", value(resource.screensharing_url));
    m.set_item("media_url", value(resource.media_url));
    return m;
}

value broadcastingStateValue(rz::types::BroadcasterState state) {
    // Built once, on the first read; a state outside it has no name.
    static const std::array<const char*, 6> names = {"idle", "preparing", "playing", "paused", "seeking", "error"};
    const auto i = static_cast<uint32_t>(state);
    return value(i < names.size() ? names[i] : "");
}

web::FileResource fileResourceFrom(const value& map) {
    web::FileResource r;
    r.id = textReading(map.get_item("id"));
    r.url = textReading(map.get_item("url"));
    const value media = map.get_item("media");
    r.media.audio = itemFlag(media.get_item("audio"));
    r.media.document = itemFlag(media.get_item("document"));
    r.media.screen_sharing = itemFlag(media.get_item("screen_sharing"));
    r.media.video = itemFlag(media.get_item("video"));
    r.password = textReading(map.get_item("password"));
    r.conversion_progress = integerReading(map.get_item("conversion_progress"));
    r.created_at = integerReading(map.get_item("created_at"));
    r.description = textReading(map.get_item("description"));
    r.duration = integerReading(map.get_item("duration"));
    r.icon_type = textReading(map.get_item("icon_type"));
    r.name = textReading(map.get_item("name"));
    r.owner = textReading(map.get_item("owner"));
    r.reference_number = textReading(map.get_item("reference_number"));
    r.resource_password_required = itemFlag(map.get_item("resource_password_required"));
    r.resource_type = textReading(map.get_item("resource_type"));
    r.size = integerReading(map.get_item("size"));
    r.conversion_error = itemFlag(map.get_item("conversion_error"));
    r.thumbnail_url = textReading(map.get_item("thumbnail_url"));
    return r;
}

::Meeting::Feedback feedbackFrom(const value& map) {
    ::Meeting::Feedback f;
    auto& d = f.data;
    d.thumb = textReading(map.get_item("thumb"));
    d.missing_features = textReading(map.get_item("missing_features"));
    d.additional_comment = textReading(map.get_item("additional_comment"));
    d.issue_audio_not_hear_me = itemFlag(map.get_item("issue_audio_not_hear_me"));
    d.issue_audio_not_hear_others = itemFlag(map.get_item("issue_audio_not_hear_others"));
    d.issue_audio_poor_quality = itemFlag(map.get_item("issue_audio_poor_quality"));
    d.issue_video_not_see_me = itemFlag(map.get_item("issue_video_not_see_me"));
    d.issue_video_not_see_others = itemFlag(map.get_item("issue_video_not_see_others"));
    d.issue_video_poor_quality = itemFlag(map.get_item("issue_video_poor_quality"));
    return f;
}

}  // namespace OM
