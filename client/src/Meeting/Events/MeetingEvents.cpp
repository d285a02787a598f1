/*
 * Defines the adaptor methods for the SDK's notifications and creates the process's one
 * MeetingEvents. The posted notifications get their bodies from the header's lists: each hands its
 * arguments to makeCall together with the delegate method to run on the listeners. The direct
 * screen-sharing notifications are written out by hand and finish within the SDK's call, through
 * the DirectHandler views or the cursor capture source. The templates are then instantiated once,
 * at the end, for the types the header aliases.
 */
#include "Meeting/Events/MeetingEvents.h"

namespace Meeting {

// this-> is needed because makeCall comes from a base that depends on Impl, which plain name
// lookup skips. No comma stands before MEETING_MORE_ARGS, so that macro has to supply it:
// onAttendeeLeft with (id) must end as a call with the method and id, sessionJoined with () as a
// call with the method alone.
#define MEETING_DEFINE_IN(Adaptor, name, params, args)                \
    template <class Impl>                                             \
    void Adaptor<Impl>::name params {                                 \
        this->makeCall(&Impl::Delegate::name MEETING_MORE_ARGS args); \
    }
// A list gives its X three arguments, so these wrappers add the adaptor class as the fourth.
#define MEETING_DEFINE_SESSION(n, p, a) MEETING_DEFINE_IN(SessionNotificationsAdaptorBase, n, p, a)
#define MEETING_DEFINE_ATTENDEE(n, p, a) MEETING_DEFINE_IN(AttendeeNotificationsAdaptorBase, n, p, a)
#define MEETING_DEFINE_BUNDLED(n, p, a) MEETING_DEFINE_IN(BundledAttendeeNotificationsAdaptorBase, n, p, a)
#define MEETING_DEFINE_VIDEO(n, p, a) MEETING_DEFINE_IN(VideoNotificationsAdaptorBase, n, p, a)
#define MEETING_DEFINE_SCREEN(n, p, a) MEETING_DEFINE_IN(ScreenSharingNotificationsAdaptorBase, n, p, a)
#define MEETING_DEFINE_VOIP(n, p, a) MEETING_DEFINE_IN(VoIPNotificationsAdaptorBase, n, p, a)
#define MEETING_DEFINE_RECORDING(n, p, a) MEETING_DEFINE_IN(BroadcasterRecordingNotificationsAdaptorBase, n, p, a)
#define MEETING_DEFINE_PRESENTATION(n, p, a) MEETING_DEFINE_IN(BroadcasterPresentationNotificationsAdaptorBase, n, p, a)

MEETING_SESSION_POSTED(MEETING_DEFINE_SESSION)
MEETING_ATTENDEE_POSTED(MEETING_DEFINE_ATTENDEE)
MEETING_BUNDLED_ATTENDEE_POSTED(MEETING_DEFINE_BUNDLED)
MEETING_VIDEO_POSTED(MEETING_DEFINE_VIDEO)
MEETING_SCREEN_SHARING_POSTED(MEETING_DEFINE_SCREEN)
MEETING_VOIP_POSTED(MEETING_DEFINE_VOIP)
MEETING_BROADCASTER_RECORDING_POSTED(MEETING_DEFINE_RECORDING)
MEETING_BROADCASTER_PRESENTATION_POSTED(MEETING_DEFINE_PRESENTATION)

template <class Impl>
void ScreenSharingNotificationsAdaptorBase<Impl>::screenSharingDisplaySnapshotReady(
    const unsigned char* pixels, int width, int height, const rz::types::Rect& area, unsigned char format,
    const std::vector<rz::types::Rect>& dirty) {
    // The lambda captures by reference and hands pixels on uncopied; that works because callIfSet
    // runs it before returning. With no view set the frame is dropped.
    screenSharingView.callIfSet(
        [&](IScreenSharingView& view) { view.updateSnapshot(pixels, width, height, area, format, dirty); });
}

template <class Impl>
void ScreenSharingNotificationsAdaptorBase<Impl>::screenSharingCursorPositionUpdated(
    const std::vector<std::pair<int, int>>& positions) {
    screenSharingView.callIfSet([&](IScreenSharingView& view) { view.updateCursorPosition(positions); });
}

template <class Impl>
void ScreenSharingNotificationsAdaptorBase<Impl>::screenSharingCursorImageUpdated(
    const std::vector<unsigned char>& image, int x, int y) {
    screenSharingView.callIfSet([&](IScreenSharingView& view) { view.updateCursorImage(image, x, y); });
}

template <class Impl>
void ScreenSharingNotificationsAdaptorBase<Impl>::screenSharingCpuUsageRequest(unsigned long&) {}

template <class Impl>
void ScreenSharingNotificationsAdaptorBase<Impl>::setCursorCaptureSource(
    std::function<std::shared_ptr<ICursorCapture>()> source) {
    CVN_DCHECK_MAIN_THREAD();
    // The SDK thread may be copying the source in cursorCapture at this moment. A request that has
    // already made its copy goes on with the former source, because nothing here waits for it.
    Utils::LockGuard guard(m_cursorMutex);
    m_cursorSource = std::move(source);
}

template <class Impl>
std::shared_ptr<ICursorCapture> ScreenSharingNotificationsAdaptorBase<Impl>::cursorCapture() {
    // The copy is run outside the lock, so a slow source doesn't hold up setCursorCaptureSource,
    // and replacing the source meanwhile doesn't destroy the function being run.
    std::function<std::shared_ptr<ICursorCapture>()> source;
    {
        Utils::LockGuard guard(m_cursorMutex);
        source = m_cursorSource;
    }
    return source ? source() : nullptr;
}

template <class Impl>
void ScreenSharingNotificationsAdaptorBase<Impl>::screenSharingCursorCaptureRequest(int& x, int& y, bool& changed) {
    const std::shared_ptr<ICursorCapture> module = cursorCapture();
    // Without a module x, y and changed keep the values the SDK passed in.
    if (!module) return;
    CursorInfo info;
    module->getCursorInfo(info);
    x = info.x;
    y = info.y;
    changed = info.imageChanged;
}

template <class Impl>
void ScreenSharingNotificationsAdaptorBase<Impl>::screenSharingCursorImageCaptureRequest(
    std::vector<unsigned char>& image, int& x, int& y) {
    const std::shared_ptr<ICursorCapture> module = cursorCapture();
    if (!module) return;
    CursorShapeInfo shape;
    module->getCursorShape(shape);
    image = std::move(shape.image);
    x = shape.x;
    y = shape.y;
}

template <class Impl>
void ScreenSharingNotificationsAdaptorBase<Impl>::screenSharingClipboardContentRequest(
    int& type, std::vector<unsigned char>& data, std::vector<unsigned char>& extra) {
    directorView.callIfSet([&](IDirectorView& view) { view.getClipboard(type, data, extra); });
}

template <class Impl>
void ScreenSharingNotificationsAdaptorBase<Impl>::screenSharingDirectorClipboardContent(
    const int& type, const std::vector<unsigned char>& data, const std::vector<unsigned char>& extra) {
    directorView.callIfSet([&](IDirectorView& view) { view.setClipboard(type, data, extra); });
}

// These have to stay below the definitions: an explicit instantiation of a class emits only the
// members defined before it, so a method added further down would be missing at link time.
template class SessionNotificationsAdaptorBase<OneToManyGUIAdaptor<rz::SessionNotificationsNullDelegate>>;
template class AttendeeNotificationsAdaptorBase<OneToManyGUIAdaptor<rz::AttendeeNotificationsNullDelegate>>;
template class BundledAttendeeNotificationsAdaptorBase<
    OneToManyGUIAdaptor<rz::BundledAttendeeNotificationsNullDelegate>>;
template class VideoNotificationsAdaptorBase<OneToManyGUIAdaptor<rz::VideoNotificationsNullDelegate>>;
template class ScreenSharingNotificationsAdaptorBase<OneToManyGUIAdaptor<rz::ScreenSharingNotificationsNullDelegate>>;
template class VoIPNotificationsAdaptorBase<OneToManyGUIAdaptor<rz::VoIPNotificationsNullDelegate>>;
template class BroadcasterRecordingNotificationsAdaptorBase<
    OneToManyGUIAdaptor<rz::BroadcasterRecordingNotificationsNullDelegate>>;
template class BroadcasterPresentationNotificationsAdaptorBase<
    OneToManyGUIAdaptor<rz::BroadcasterPresentationNotificationsNullDelegate>>;

MeetingEvents::MeetingEvents() = default;
MeetingEvents::~MeetingEvents() = default;

MeetingEvents& getMeetingEvents() {
    static MeetingEvents* events = new MeetingEvents();  // Lives to process exit: the SDK may still call it.
    return *events;
}

}  // namespace Meeting
