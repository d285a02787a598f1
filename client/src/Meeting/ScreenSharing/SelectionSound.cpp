/*
 * Answers the share selection's sound questions by asking the owner for its sound controller anew
 * on each call and forwarding to it. Nothing is cached here, so a controller that appears or goes
 * between calls is noticed. m_owner is dereferenced without a test and must not be null.
 */
#include "Meeting/ScreenSharing/SelectionSound.h"

#include "Meeting/ScreenSharing/ScreenSharingController.h"
#include "Meeting/ScreenSharing/SoundSharingController.h"

#include <utility>

namespace Meeting {

namespace {

ISoundSharingController::State soundState(ScreenSharingController& owner) {
    const auto sound = owner.getSoundSharingController();
    // Without a controller a default State stands in, and its flags are the answer.
    return sound ? sound->getState() : ISoundSharingController::State();
}

}  // namespace

SelectionSound::SelectionSound(ScreenSharingController* owner) : m_owner(owner) {}

bool SelectionSound::supported() const { return soundState(*m_owner).supported; }

bool SelectionSound::installationInProgress() const { return soundState(*m_owner).installationInProgress; }

bool SelectionSound::isInstalled() const {
    const auto sound = m_owner->getSoundSharingController();
    return sound && sound->isInstalled();
}

void SelectionSound::install() {
    if (const auto sound = m_owner->getSoundSharingController()) sound->install();
}

boost::signals2::connection SelectionSound::connectDeviceState(std::function<void(int)> slot) {
    const auto sound = m_owner->getSoundSharingController();
    // The empty connection can be disconnected like a real one; the slot is then dropped and never
    // called.
    return sound ? sound->connectDeviceState(std::move(slot)) : boost::signals2::connection();
}

}  // namespace Meeting
