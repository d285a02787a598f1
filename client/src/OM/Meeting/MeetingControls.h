#pragma once

#include "cvn_platform_uikit/Om.h"

#include <string>

// The meeting toolbar's objects: audio, own video, screen sharing and the hint bubbles. None keeps a controller:
// each call looks up the current conference's, and does nothing (getState: undefined) while there is none, so one
// object serves every meeting. Main thread only.
namespace OM {

// `meeting.audio`.
class AudioControl : public sciter::om::asset<AudioControl> {
public:
    sciter::value getState();
    void startAudioCall();
    void stopAudioCall();
    void toggleMute();
    void setSoftMuteMode(sciter::value mode);
    void toggleTemporarilyUnmute();
    bool isTemporarilyUnmuteAllowed();

    som_passport_t* asset_get_passport() const override;
};

// `meeting.videoCall`.
class VideoCall : public sciter::om::asset<VideoCall> {
public:
    sciter::value getState();
    void toggleCall();
    void disableInMeetingVideo(bool disabled);

    som_passport_t* asset_get_passport() const override;
};

// `meeting.inMeetingBubble`.
class InMeetingBubble : public sciter::om::asset<InMeetingBubble> {
public:
    sciter::value getState();
    void action(sciter::value type, sciter::value action);

    som_passport_t* asset_get_passport() const override;
};

class SoundSharing;
class ShareWindows;
class Director;
class Si2s;
class Whiteboard;

// `meeting.screenSharing`. Its share-selection, whiteboard, sound, window and director children are made at their
// first reading and kept for every meeting.
class ScreenSharing : public sciter::om::asset<ScreenSharing> {
public:
    sciter::value getState();
    void showSi2s();
    void stopPresenting();
    void pausePresenting();
    void resumePresenting();
    void stopRemotePresenting();
    void setSSPolicy(std::string policy);
    void enablePreview(bool enabled);
    sciter::value si2s();
    sciter::value whiteboard();
    sciter::value soundSharing();
    sciter::value shareWindows();
    sciter::value director();

    ScreenSharing();
    ~ScreenSharing() override;
    som_passport_t* asset_get_passport() const override;

private:
    sciter::om::hasset<Si2s> m_si2s;
    sciter::om::hasset<Whiteboard> m_whiteboard;
    sciter::om::hasset<SoundSharing> m_soundSharing;
    sciter::om::hasset<ShareWindows> m_shareWindows;
    sciter::om::hasset<Director> m_director;
};

}  // namespace OM
