#include "cvn_libucc_ui/UCC/UI/ContactsSource.h"

#include "cvn_libucc_ui/UCC/UI/NetClient.h"

namespace UCC::UI {

ContactsSource::ContactsSource(NetClient* netClient, uint32_t clientId)
    : m_netClient(netClient, true), m_clientId(clientId) {}

ContactsSource::~ContactsSource() = default;

void ContactsSource::onPrioritiesChanged() {}

bool ContactsSource::isAlive() const { return m_owner.load() && m_netClient->isClientAlive(m_clientId); }

}  // namespace UCC::UI
