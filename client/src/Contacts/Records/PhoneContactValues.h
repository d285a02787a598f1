#pragma once

#include "Contacts/Records/PhoneContact.h"

#include "cvn_platform_uikit/Value.h"

#include <boost/shared_ptr.hpp>

#include <list>

namespace phone_contacts {
class PhoneContacts;
}

// The pages' values of the phone book's records, a fresh map on every call; the controller's events carry the
// same contact value. Main thread only.
namespace sciter {

value setter(const phone_contacts::PhoneNumber& number);
// "primary" falls back to the number with the lowest id and is left out when the contact has no number.
value setter(const phone_contacts::PhoneContact& contact);
// In ascending contact id; the blocked list gives its values the same way.
value setter(const phone_contacts::PhoneContacts& list);
value setter(const std::list<boost::shared_ptr<phone_contacts::PhoneContact>>& contacts);

}  // namespace sciter
