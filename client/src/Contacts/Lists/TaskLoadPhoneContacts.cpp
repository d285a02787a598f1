/*
 * Waits for one phone contacts load: step 0 connects to contactsLoaded and starts the load, then
 * the signal's slot sets done and runs the task again, so that step 1 can drop the connection and
 * the controller.
 */
#include "Contacts/Lists/TaskLoadPhoneContacts.h"

#include "Contacts/ContactsController.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace Contacts {

TaskLoadPhoneContacts::TaskLoadPhoneContacts(std::shared_ptr<ContactsController> contacts)
    : m_contacts(std::move(contacts)) {}

TaskLoadPhoneContacts::~TaskLoadPhoneContacts() = default;

int TaskLoadPhoneContacts::run() {
    CVN_DCHECK_MAIN_THREAD();
    switch (state) {
        case 0: {
            if (!m_contacts) return -1;
            // The task must be owned by a shared_ptr, or this reference is empty and the outcome
            // is ignored.
            std::weak_ptr<TaskLoadPhoneContacts> weak = weak_from_this();
            m_connection = m_contacts->contactsLoaded.connect([weak](bool ok) {
                if (auto self = weak.lock()) self->onPhoneContactsLoaded(ok);
            });
            if (!m_contacts->loadPhoneContacts()) {
                m_connection.disconnect();
                return -1;
            }
            return 1;
        }
        case 1:
            if (!done) return 1;
            m_connection.disconnect();
            m_contacts.reset();
            return -1;
        default:
            return -1;
    }
}

void TaskLoadPhoneContacts::onPhoneContactsLoaded(bool) {
    CVN_DCHECK_MAIN_THREAD();
    done = true;
    (*this)();
}

}  // namespace Contacts
