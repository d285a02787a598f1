/*
 * One macro table lists the VoIP notifications, and two classes expand it: the interface with the
 * declaring macro, the null delegate with the null one. An entry added to or changed in the table
 * therefore reaches both classes at once, and their signatures cannot drift apart.
 */
#pragma once

#include "cvn_meetingclient/rz/NotificationMacros.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <string>

// Each entry hands X a name, a parenthesised parameter list and the same parameters' names in the
// same order. The inner parentheses keep commas together: voipSpeechLevelsUpdated takes two
// parameters, yet X still receives three arguments. No separator stands between entries, so the
// macro passed as X must end its own declaration. Every line but the last needs its trailing
// backslash. A failed start or stop carries no code, while the other failures do.
#define RZ_VOIP_NOTIFICATIONS(X)                                                                \
    X(voipStarted, (), ())                                                                      \
    X(voipStartFailed, (), ())                                                                  \
    X(voipStopped, (), ())                                                                      \
    X(voipStopFailed, (), ())                                                                   \
    X(voipMuted, (), ())                                                                        \
    X(voipUnmuted, (), ())                                                                      \
    X(voipMuteChangeFailed, (int code), (code))                                                 \
    X(voipPutOnHold, (), ())                                                                    \
    X(voipPutOffHold, (), ())                                                                   \
    X(voipHoldChangeFailed, (int code), (code))                                                 \
    X(voipSpeechLevelsUpdated, (unsigned int input, unsigned int output), (input, output))      \
    X(voipDTMFSent, (), ())                                                                     \
    X(voipDTMFSendFailed, (int code), (code))                                                   \
    X(voipVolumeLevelsUpdated, (int input, int output), (input, output))                        \
    X(voipMediaOnHold, (bool onHold, rz::types::MediaHoldType type), (onHold, type))            \
    X(voipPlayoutDeviceChecked, (int device, unsigned int level, bool ok), (device, level, ok)) \
    X(voipRecordDeviceChecked, (int device, unsigned int level), (device, level))               \
    X(voipPlayoutDeviceChanged, (int device), (device))                                         \
    X(voipRecordDeviceChanged, (int device), (device))                                          \
    X(voipWelcomePlayed, (), ())                                                                \
    X(voipAudioRingingTerminated, (bool answered), (answered))                                  \
    X(voipRecordDeviceInitError, (int code), (code))                                            \
    X(voipBundleSaved, (const std::string& bundle), (bundle))                                   \
    X(voipBundleRestored, (const std::string& bundle), (bundle))                                \
    X(voipBundleSaveFailed, (int code), (code))                                                 \
    X(voipBundleRestoreFailed, (int code), (code))

namespace rz {

class VoIPNotifications {
public:
    // Virtual, so that deleting a delegate through this base runs the derived destructor.
    virtual ~VoIPNotifications() = default;
    RZ_VOIP_NOTIFICATIONS(RZ_DECLARE_NOTIFICATION)
};

// Adds no notifications of its own; implementers override those expanded in the base.
class IVoIPNotificationsDelegate : public VoIPNotifications {
public:
    ~IVoIPNotificationsDelegate() override = default;
};

RZ_NULL_DELEGATE_BEGIN
class VoIPNotificationsNullDelegate : public IVoIPNotificationsDelegate {
public:
    // Expands the whole table again, so a new entry needs no handwritten counterpart here.
    RZ_VOIP_NOTIFICATIONS(RZ_NULL_NOTIFICATION)
};
RZ_NULL_DELEGATE_END

}  // namespace rz
