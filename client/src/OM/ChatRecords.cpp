/*
 * Answers Chat's queries about records, identity, kind and members with undefined after a
 * main-thread check. No method here reads its arguments or keeps state, so the calls do not depend
 * on each other and may come in any order.
 */
#include "OM/Chat.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <string>

namespace OM {

// The index is not compared with a record count; each index gets the same undefined.
sciter::value Chat::recordAt(unsigned) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::fetchRecordsBefore(unsigned) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::fetchRecordsAfter(unsigned) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::indexOfRecordByKey(std::string) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::messageBy(std::string) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

// Gives undefined and not 0, so a script that computes with the count has to test it first.
sciter::value Chat::recordCount() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

// Undefined counts as no in a truth test, so a script that pages back only while this holds stops
// at once.
sciter::value Chat::mayHaveRecordsBefore() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::mayHaveRecordsAfter() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::id() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::title() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::name() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::position() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::runtimeId() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

// The queries about the kind of chat all give undefined, so a script cannot tell the kinds apart
// by ruling out the others.
sciter::value Chat::isGroup() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::isPrivate() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::isRoom() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::isSMS() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::isConference() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::phoneNumber() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::unreadMessagesCount() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::members() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::notMembers() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::type() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::lastUpdateSeconds() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::isInChat() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

}  // namespace OM
