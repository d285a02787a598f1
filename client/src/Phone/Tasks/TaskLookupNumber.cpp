#include "Phone/Tasks/TaskLookupNumber.h"

#include "Phone/Client/PhoneClient.h"
#include "Phone/PhoneController.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/signal.hpp>

namespace Phone {

TaskLookupNumber::TaskLookupNumber(std::shared_ptr<PhoneController> phone, std::string number, std::string purpose)
    : m_phone(std::move(phone)), m_number(std::move(number)), m_purpose(std::move(purpose)) {}

TaskLookupNumber::~TaskLookupNumber() = default;

int TaskLookupNumber::run() {
    CVN_DCHECK_MAIN_THREAD();
    switch (state) {
        case 0: {
            // The task is held by a shared pointer while the scheduler runs it; the handler must not keep it alive.
            std::weak_ptr<TaskLookupNumber> weak = weak_from_this();
            m_connection = m_phone->numberLookupCompleted.connect(
                [weak](const std::string& number, const std::string& value, const std::string& status) {
                    if (auto self = weak.lock()) self->onNumberLookupCompleted(number, value, status);
                });
            if (const auto client = m_phone->getPhoneClient()) client->requestNumberLookup(m_number, m_purpose);
            return 1;
        }
        case 1:
            if (!m_answered) return 1;
            m_connection.disconnect();
            return -1;
        default:
            return -1;
    }
}

void TaskLookupNumber::onNumberLookupCompleted(const std::string& number, const std::string& value,
                                               const std::string& status) {
    CVN_DCHECK_MAIN_THREAD();
    // Answers of other lookups come through the same signal; only the same text is ours.
    if (m_answered || number != m_number) return;
    m_answerNumber = number;
    m_value = value;
    m_status = status;
    m_answered = true;
    (*this)();
}

}  // namespace Phone
