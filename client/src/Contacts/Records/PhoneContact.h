#pragma once

#include <rapidjson/fwd.h>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <string>

namespace phone_contacts {

class PhoneContacts;

// One number of a phone contact, as the phone book's answer gives it. Main thread only.
class PhoneNumber {
public:
    // The score of a number whose digits equal the text in full.
    static constexpr uint32_t kFullMatch = 0xFFFFFFFFu;

    // Reads the keys whose values have the expected type; other fields keep their values.
    void fromJSON(const rapidjson::Value& value);
    // The count of trailing characters that agree between the digits of phoneNumber and the text (digits only),
    // 0 below minMatch, kFullMatch when both are equal.
    uint32_t matchNumber(const std::string& text, uint32_t minMatch) const;
    // The text without blanks, "(", ")", "+", "-" and "."; with keepPlus a leading "+" is put back once.
    static std::string normalizeInternationalNumber(const std::string& text, bool keepPlus);

    int32_t id = 0;
    std::string phoneNumber;
    std::string e164PhoneNumber;
    std::string internationalFormatPhoneNumber;
    bool primary = false;
};

// One contact of the account's phone book. Main thread only.
class PhoneContact {
public:
    // Fills the contact from one element of "contacts"; a value that is not an object changes nothing.
    void fromJSON(const rapidjson::Value& value);
    // The best score of the contact's numbers; 0 without numbers.
    uint32_t matchNumber(const std::string& text, uint32_t minMatch) const;
    // Sets (or clears) the primary number at once, tells the service without waiting for its answer and reports
    // the change through the owner. False for an unknown number id or without the services. Defined with the
    // lists, which reach the service.
    bool setPrimaryNumberByID(int32_t numberId, bool primary);
    // The first number (by id) whose e164, international or plain text equals the text becomes primary; an empty
    // text clears the primary number.
    bool setPrimaryNumber(const std::string& text);

    uint64_t id = 0;
    std::string displayName;
    // One number per id, the first of an id in the answer.
    std::map<int32_t, boost::shared_ptr<PhoneNumber>> numbers;
    // The last number marked primary; it need not be one of numbers (a later number of a taken id).
    boost::shared_ptr<PhoneNumber> primaryNumber;
    // The list that read the contact; not owned, it outlives the contact's use through it.
    PhoneContacts* owner = nullptr;
    bool blocked = false;
};

}  // namespace phone_contacts
