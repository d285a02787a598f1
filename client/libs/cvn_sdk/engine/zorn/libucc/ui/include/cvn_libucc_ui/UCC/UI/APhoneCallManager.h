#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/UserChatID.h"
#include "cvn_libucc_ui/UCC/UI/PCMemberInfo.h"
#include "cvn_libucc_ui/UCC/UI/PhoneCall.h"
#include "cvn_libucc_ui/UCC/UI/PhoneCallInfo.h"
#include "cvn_libucc_ui/UCC/UI/PhoneCallMoveInfo.h"
#include "cvn_libucc_ui/UCC/UI/PhoneMeeting.h"

#include <boost/function.hpp>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace UCC::UI {

class NetClient;

// The phone calls and phone meetings of the client's personas on the main thread, fed by the io side's phone
// events; a concrete manager shows them through the hooks. A client makes one through its
// createPhoneCallManager hook. UI thread only, apart from ioPostUICall.
class APhoneCallManager : public RefObj {
public:
    explicit APhoneCallManager(NetClient* netClient);
    ~APhoneCallManager() override;

    virtual void onPhoneCallAdded(PhoneCall* call) = 0;
    // infoChanged: the call's info, price, share code or position changed.
    virtual void onPhoneCallUpdated(PhoneCall* call, bool infoChanged) = 0;
    virtual void onPhoneCallRemoved(PhoneCall* call) = 0;
    virtual void onCallMemberAdded(PhoneCall* call, PCMember* member) = 0;
    virtual void onCallMemberRemoved(PhoneCall* call, PCMember* member) = 0;
    // Shown exactly while no call is bridged into the meeting.
    virtual void onPhoneMeetingShown(PhoneMeeting* meeting) = 0;
    virtual void onPhoneMeetingHidden(PhoneMeeting* meeting) = 0;

    // Any thread: runs the call on the main thread.
    void ioPostUICall(const boost::function<void()>& call);

    void onClientReady(uint64_t personaId);
    void onClientDisconnected();
    void onPhoneCallInfo(PhoneCallInfo* info, uint32_t value);
    void onCallPrice(uint64_t callId, uint32_t price);
    void onCallConnected(uint64_t callId);
    void onCallDisconnected(uint64_t callId);
    void onCallStatus(uint64_t callId, uint32_t status);
    void onCallStart(uint64_t callId, uint32_t localNumber);
    void onPhoneCallMoved(PhoneCallMoveInfo* move);
    void onMemberInfo(uint64_t callId, PCMemberInfo* member, uint32_t status);
    void onMemberFlush(uint64_t callId);
    void onMemberClosed(uint64_t callId, uint64_t memberId);
    void onStartChatCallFailed2(const UCC::UserChatID& chatId);
    void onChatCallInfo(PhoneCallInfo* info, uint32_t value, bool connected, bool alert);
    void onChatCallFinished(uint64_t callId);
    void onCallClosed(uint64_t callId, bool logWhenMissing);
    void onMeetingStart(uint64_t personaId, uint64_t meetingId, uint64_t startValue);
    void onMeetingEnd(uint64_t meetingId);
    void onShare(uint64_t callId, const std::string& code);
    bool isMeetingConnected(uint64_t meetingId) const;
    void fixupMeetingsConnectFlag();

    NetClient* netClient() const { return m_netClient.get(); }
    PhoneCall* findCall(uint64_t callId) const;

private:
    // Into the calls under its id, with this manager as its owner.
    void addCall(PhoneCall* call);
    static void setChatCallMarks(PhoneCall* call, bool connected, bool alert);

protected:
    RefObj::Ptr<NetClient> m_netClient;
    std::map<uint64_t, RefObj::Ptr<PhoneCall>> m_calls;
    std::map<uint64_t, RefObj::Ptr<PhoneMeeting>> m_meetings;
    std::set<uint64_t> m_readyPersonas;
    // Started here, no service id yet.
    std::vector<RefObj::Ptr<PhoneCall>> m_pending;
};

}  // namespace UCC::UI
