#pragma once

#include "cvn_libucc_ui/UCC/UI/ACallInfo.h"

#include <string>

namespace UCC::UI {

// A chat's team-chat conference call, with the call details its invitation carries. UI thread only.
class TCCCallInfo final : public ACallInfo {
public:
    // The call details, each read from the JSON member of the same name.
    struct TCCInfo {
        std::string ciid;        // the call's id; the invitation's name when empty
        std::string tccId;       // "tcc_id"
        std::string onlineId;    // "online_id"
        std::string accessCode;  // "access_code", else "conf_ac"
        std::string pin;         // "pin", else "conf_pin"
        std::string token;
        std::string confDid;  // the number that dials into the conference
        std::string confSbc;  // the border controller that number is dialled through

        // What was read before a parse error stays.
        void parse(const std::string& json);
    };

    explicit TCCCallInfo(UCC::ConfInvite* invite);
    ~TCCCallInfo() override;

    // Matched by call id once the details are known, by the invitation's name before.
    bool sync(UCC::ConfInvite* invite) override;

    const TCCInfo& info() const { return m_info; }

private:
    void parseDetails();

    TCCInfo m_info;
};

}  // namespace UCC::UI
