/*
 * Adapts the phone client to the narrow interface the phone lists use, so that they need not see
 * the client's own type.
 */
#pragma once

#include "Phone/Resources/ResourceItem.h"
#include "Platform/Player/AudioPlayer.h"

#include <memory>
#include <string>

namespace Phone {

class PhoneClient;

// The phone lists' view of the application's phone client. Main thread.
class PhoneClientResources final : public IResourceClient {
public:
    explicit PhoneClientResources(std::shared_ptr<PhoneClient> client);

    void addListener(PhoneNotificationsListener* listener) override;
    void removeListener(PhoneNotificationsListener* listener) override;
    void deleteVoiceMail(const std::string& id) override;
    void deleteAllVoiceMails() override;
    void deleteRecording(const std::string& id) override;
    void deleteAllRecordings() override;
    void deleteCall(unsigned long long id) override;
    void deleteAllCalls() override;
    void markAllCallsOld() override;
    void markAllVmOld() override;

private:
    // Holding the adapter keeps the client object alive even after its owner let go. The pointer
    // is const, so a new client needs a new adapter.
    const std::shared_ptr<PhoneClient> m_client;
};

}  // namespace Phone
