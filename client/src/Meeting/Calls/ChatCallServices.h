#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Phone {
class IPhoneController;
}

namespace Meeting {

// What a chat call reaches beyond the conference's services; the composition root fills the process's record
// (setChatCallServices). An empty function stands for a part that is not there: nothing happens.
struct ChatCallServices {
    // The softphone controller, whose sounds the call plays while it is set up; null without one.
    std::function<Phone::IPhoneController*()> phone;
    // The screen controller's contact-unavailable notice: the contact's name and the chat's two private-chat users.
    std::function<void(const std::string& name, uint64_t firstUser, uint64_t secondUser)> showContactUnavailable;
};

// Every member once, in order, for the checks that walk the struct.
#define CVN_CHAT_CALL_SERVICES_MEMBERS(X) \
    X(phone)                              \
    X(showContactUnavailable)

const ChatCallServices& getChatCallServices();
void setChatCallServices(ChatCallServices services);

}  // namespace Meeting
