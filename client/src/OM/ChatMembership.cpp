/*
 * Answers Chat's calls about membership, favorites, muting and the peer with undefined. Each
 * method checks for the main thread, reads no argument and changes no state, so an undefined
 * answer tells a caller nothing about success.
 */
#include "OM/Chat.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <string>
#include <vector>

namespace OM {

sciter::value Chat::leave() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::addToFavorites() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::removeFromFavorites() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::mute() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::unmute() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::addUsers(std::vector<std::string>) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::removeUser(std::string) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::findUsers(std::string, bool, bool, bool) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

// Has no return value, so the main-thread check is its whole effect.
void Chat::setTitle(std::string) { CVN_DCHECK_MAIN_THREAD(); }

// Undefined is not false: a script that tests for truth takes it as no, while one that compares
// strictly with false does not match it. The same goes for the other yes-or-no queries below.
sciter::value Chat::blocked() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::attachmentsEnabled() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::policy() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::isFavorite() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::isMuted() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::isMe() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::peerUser() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::gallery() {
    CVN_DCHECK_MAIN_THREAD();
    // Undefined until the gallery object's class is part of the build.
    return {};
}

}  // namespace OM
