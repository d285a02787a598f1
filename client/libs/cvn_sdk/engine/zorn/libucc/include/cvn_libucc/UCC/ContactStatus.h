#pragma once

#include "cvn_common/RefObj.h"

#include <cstdint>
#include <string>

namespace UCC {

enum ContactStatusCode : uint32_t {
    Available = 1,
    Free4Chat = 2,
    Away = 3,
    NotAvailable = 4,
    Busy = 5,
};

// The show words of the status codes.
inline constexpr const char CSN_Available[] = "";
inline constexpr const char CSN_Free4Chat[] = "chat";
inline constexpr const char CSN_Away[] = "away";
inline constexpr const char CSN_NotAvailable[] = "xa";
inline constexpr const char CSN_Busy[] = "dnd";

// A presence status of one location of a user.
class ContactStatus : public RefObj {
public:
    // All zero and empty: the status of a user with no location.
    ContactStatus() = default;
    // Show word and priority follow from the code.
    ContactStatus(int code, std::string text);

    void setStatusCode(int code);
    // Same priority, code, extra value, show word and text.
    bool isEq(const ContactStatus& other) const;

    uint32_t priority = 0;
    uint32_t code = 0;
    std::string show;
    std::string text;
    uint32_t extra = 0;
};

}  // namespace UCC
