/*
 * Gives a list entry its two display names and moves a store from one phone client to another,
 * keeping at most one client registered.
 */
#include "Phone/Resources/ResourceItem.h"
#include "Phone/Resources/ResourceStore.h"
#include "Platform/Player/AudioPlayer.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace Phone {

void ResourceItem::setupNames() {
    std::optional<std::string> contact;
    if (m_env->contactName) contact = m_env->contactName(phoneNumber);
    if (contact) {
        primaryIdentifier = *contact;
        secondaryIdentifier = phoneNumberFormatted;
    } else {
        // With no contact, the formatted number moves to the first name and remoteName fills the
        // second.
        primaryIdentifier = phoneNumberFormatted;
        secondaryIdentifier = remoteName;
    }
}

ResourceStore::~ResourceStore() {
    // The concrete store has already detached; this catches a store that never did.
    if (client) client->removeListener(this);
}

void ResourceStore::reset(std::shared_ptr<IResourceClient> newClient) {
    CVN_DCHECK_MAIN_THREAD();
    if (client) {
        // Leaving first keeps a reset to the same client from registering twice.
        client->removeListener(this);
        client.reset();
    }
    if (!newClient) return;
    client = std::move(newClient);
    client->addListener(this);
    if (totalItems() != 0) {
        clearItems();
        signals.itemsCleared();
    }
}

}  // namespace Phone
