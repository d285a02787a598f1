/*
 * Turns phone book records into script values. The overloads nest: a list appends the value of
 * each contact, and a contact appends the value of each of its numbers and builds one more for its
 * primary. Null pointers are skipped on the way.
 */
#include "Contacts/Records/PhoneContactValues.h"

#include "Contacts/Lists/PhoneContacts.h"

#include <string>

namespace sciter {

value setter(const phone_contacts::PhoneNumber& number) {
    value v = value::make_map();
    v.set_item("id", value(std::to_string(number.id)));
    v.set_item("phone_number", value(number.phoneNumber));
    v.set_item("e164_phone_number", value(number.e164PhoneNumber));
    v.set_item("international_format_phone_number", value(number.internationalFormatPhoneNumber));
    v.set_item("primary", value(number.primary));
    return v;
}

value setter(const phone_contacts::PhoneContact& contact) {
    value v = value::make_map();
    // As text: ids beyond 53 bits do not survive a script number.
    v.set_item("id", value(std::to_string(contact.id)));
    v.set_item("display_name", value(contact.displayName));
    v.set_item("blocked", value(contact.blocked));
    value numbers = value::make_array();
    for (const auto& [id, number] : contact.numbers)
        if (number) numbers.append(setter(*number));
    v.set_item("contact_phone_numbers", numbers);
    if (contact.primaryNumber) {
        // This number may be missing from "contact_phone_numbers", since primaryNumber can be an
        // object that numbers does not hold.
        v.set_item("primary", setter(*contact.primaryNumber));
    } else {
        // The map runs in ascending id, so the first number that is not null has the lowest id.
        for (const auto& [id, number] : contact.numbers) {
            if (!number) continue;
            v.set_item("primary", setter(*number));
            break;
        }
    }
    v.set_item("type", value(std::string("phone")));
    return v;
}

value setter(const phone_contacts::PhoneContacts& list) {
    value out = value::make_array();
    for (const auto& [id, contact] : list.contactsById)
        if (contact) out.append(setter(*contact));
    return out;
}

value setter(const std::list<boost::shared_ptr<phone_contacts::PhoneContact>>& contacts) {
    // Keeps the order of the given list, unlike the overload above, which follows the map's ids.
    value out = value::make_array();
    for (const auto& contact : contacts)
        if (contact) out.append(setter(*contact));
    return out;
}

}  // namespace sciter
