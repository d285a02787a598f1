/*
 * Forwards each call unchanged to the phone client it shares, adding no state, check or thread hop
 * of its own. The calls return nothing: a list that asked for a deletion learns of it from the
 * removal events sent to the listener it registered here.
 */
#include "Phone/Client/PhoneClientResources.h"

#include "Phone/Client/PhoneClient.h"

#include <utility>

namespace Phone {

// The client must not be null, since the methods below use it without a check.
PhoneClientResources::PhoneClientResources(std::shared_ptr<PhoneClient> client) : m_client(std::move(client)) {}

void PhoneClientResources::addListener(PhoneNotificationsListener* listener) { m_client->add(listener); }
void PhoneClientResources::removeListener(PhoneNotificationsListener* listener) { m_client->remove(listener); }
void PhoneClientResources::deleteVoiceMail(const std::string& id) { m_client->deleteVoiceMail(id); }
void PhoneClientResources::deleteAllVoiceMails() { m_client->deleteAllVoiceMails(); }
void PhoneClientResources::deleteRecording(const std::string& id) { m_client->deleteRecording(id); }
void PhoneClientResources::deleteAllRecordings() { m_client->deleteAllRecordings(); }
void PhoneClientResources::deleteCall(unsigned long long id) { m_client->deleteCall(id); }
void PhoneClientResources::deleteAllCalls() { m_client->deleteAllCalls(); }
void PhoneClientResources::markAllCallsOld() { m_client->markAllCallsOld(); }
void PhoneClientResources::markAllVmOld() { m_client->markAllVmOld(); }

}  // namespace Phone
