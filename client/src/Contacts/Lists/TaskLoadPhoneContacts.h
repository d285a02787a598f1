#pragma once

#include "async/Task.h"

#include <boost/signals2/connection.hpp>

#include <memory>

namespace Contacts {

class ContactsController;

// Has the contacts controller load the phone contacts and waits until they are loaded (or failed to). Ends in its
// first step when no load could start. Main thread only; added to the scheduler by its caller.
class TaskLoadPhoneContacts final : public async::task<TaskLoadPhoneContacts>,
                                    public std::enable_shared_from_this<TaskLoadPhoneContacts> {
public:
    // Null: the task ends at once.
    explicit TaskLoadPhoneContacts(std::shared_ptr<ContactsController> contacts);
    ~TaskLoadPhoneContacts();

    int run();
    void onPhoneContactsLoaded(bool ok);

    bool done = false;

private:
    std::shared_ptr<ContactsController> m_contacts;
    boost::signals2::scoped_connection m_connection;
};

}  // namespace Contacts
