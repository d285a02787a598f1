/*
 * Turns a status code into the text and priority that go with it, and compares whole statuses. The
 * constructor goes through setStatusCode(), so code, show and priority start out matching.
 */
#include "cvn_libucc/UCC/ContactStatus.h"

#include "cvn_common/Utils/StrUtils.h"

#include <utility>

namespace UCC {

namespace {

struct ShowAndPriority {
    const char* show;
    uint32_t priority;
};

// Null show: "S" and the code.
ShowAndPriority showFor(int code) {
    switch (code) {
        case Available:
            return {CSN_Available, 50};
        case Free4Chat:
            return {CSN_Free4Chat, 70};
        case Away:
            return {CSN_Away, 30};
        case NotAvailable:
            return {CSN_NotAvailable, 20};
        case Busy:
            return {CSN_Busy, 90};
        default:
            return {nullptr, 50};
    }
}

}  // namespace

ContactStatus::ContactStatus(int code, std::string text) : text(std::move(text)) { setStatusCode(code); }

// A code without a case gets priority 50 and a made-up show: 999 would give "S999". The show is
// cleared first because strcatf() appends. The free text and extra are left alone.
void ContactStatus::setStatusCode(int newCode) {
    code = uint32_t(newCode);
    const ShowAndPriority sp = showFor(newCode);
    priority = sp.priority;
    show.clear();
    if (sp.show)
        show = sp.show;
    else
        Utils::strcatf(show, "S%i", newCode);
}

bool ContactStatus::isEq(const ContactStatus& other) const {
    return priority == other.priority && code == other.code && extra == other.extra && show == other.show &&
           text == other.text;
}

}  // namespace UCC
