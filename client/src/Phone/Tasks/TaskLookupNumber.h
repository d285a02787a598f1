#pragma once

#include "async/Task.h"

#include <boost/signals2/connection.hpp>

#include <memory>
#include <string>
#include <utility>

namespace Phone {

class PhoneController;

// Sends one number lookup through the phone client and waits for the answer for exactly that number text. Main
// thread only; added to the scheduler by its caller. No time-out: a lookup never answered keeps the task waiting.
class TaskLookupNumber final : public async::task<TaskLookupNumber>,
                               public std::enable_shared_from_this<TaskLookupNumber> {
public:
    TaskLookupNumber(std::shared_ptr<PhoneController> phone, std::string number, std::string purpose);
    ~TaskLookupNumber();

    int run();
    void onNumberLookupCompleted(const std::string& number, const std::string& value, const std::string& status);

    bool answered() const { return m_answered; }
    const std::string& number() const { return m_number; }
    const std::string& answerNumber() const { return m_answerNumber; }
    const std::string& value() const { return m_value; }
    const std::string& status() const { return m_status; }

private:
    const std::shared_ptr<PhoneController> m_phone;
    const std::string m_number;
    const std::string m_purpose;
    bool m_answered = false;
    std::string m_answerNumber;
    std::string m_value;
    std::string m_status;
    boost::signals2::scoped_connection m_connection;
};

}  // namespace Phone
