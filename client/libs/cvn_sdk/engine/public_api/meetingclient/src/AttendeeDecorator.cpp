/*
 * Turns an attendee's name and number into the texts shown for it. NetworkIdentifier classifies a
 * text as phone, email or neither, extractIdentificator brings it into display form, and assign
 * chooses which of name and identifier leads. Placeholders are removed before that choice, so they
 * cannot displace a real value.
 */
#include "cvn_meetingclient/rz/AttendeeDecorator.h"

#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_phonenumber/PhoneNumberLib/PhoneNumberUtils.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/regex.hpp>

#include <utility>

namespace rz {

namespace {

using PhoneNumberLib::PhoneNumberUtils;

const boost::regex& emailPattern() {
    // Compiled once on first use; initialisation of a local static is thread-safe.
    static const boost::regex pattern(R"([a-zA-Z0-9_\-\.]+@([a-zA-Z0-9_\-]+\.)+[a-zA-Z]{2,4})");
    return pattern;
}

// The addresses of the sister product's clients.
const boost::regex& sisterClientPattern() {
    static const boost::regex pattern(R"(ov_client+@([a-zA-Z0-9_\-]+\.)+[a-zA-Z]{2,4})");
    return pattern;
}

bool matchesWhole(const std::string& text, const boost::regex& pattern) {
    // The pattern's repetitions are bounded by the text; a pathological text ends in an exception, not a hang.
    try {
        // regex_match needs the whole text to fit, so an address inside a longer text does not
        // count.
        return boost::regex_match(text, pattern);
    } catch (const std::runtime_error&) {
        return false;
    }
}

}  // namespace

NetworkIdentifier::NetworkIdentifier(const std::string& text) { doParse(text); }

void NetworkIdentifier::doParse(std::string text) {
    m_kind = None;
    // Keeps the text as given, spaces included; only the identifier is normalised.
    m_value = text;
    m_identifier.clear();
    if (text.empty()) return;
    boost::algorithm::trim(text);
    if (PhoneNumberUtils::validatePhoneNumber(text) != 0) {
        m_kind = Phone;
        m_identifier = PhoneNumberUtils::extractPhoneNumberDigits(text, true);
        return;
    }
    const size_t at = text.find('@');
    if (at == std::string::npos) return;
    // The part before the @ may itself be a number; then the leg counts as a phone and the domain
    // is dropped.
    const std::string user = text.substr(0, at);
    if (PhoneNumberUtils::validatePhoneNumber(user) != 0) {
        m_kind = Phone;
        m_identifier = PhoneNumberUtils::extractPhoneNumberDigits(user, true);
        return;
    }
    // The pattern ends in 2 to 4 letters, so an address with a longer ending stays None and keeps
    // its case.
    if (matchesWhole(text, emailPattern())) {
        boost::algorithm::to_lower(text);
        m_kind = Email;
        m_identifier = std::move(text);
    }
}

std::string AttendeeDecorator::extractIdentificator(const std::string& text) {
    const std::string trimmed = boost::algorithm::trim_copy(text);
    const NetworkIdentifier id(trimmed);
    switch (id.kind()) {
        case NetworkIdentifier::Phone:
            return PhoneNumberUtils::formatPhoneNumber(id.identifier(), false);
        case NetworkIdentifier::Email:
            return id.identifier();
        default:
            return trimmed;
    }
}

AttendeeDecorator::AttendeeDecorator(const MeetingAttendeeReadonly& attendee) { assign(attendee); }

void AttendeeDecorator::assign(const MeetingAttendeeReadonly& attendee) {
    std::string primary = attendee.getName();
    std::string secondary = extractIdentificator(attendee.getPhoneNumber());
    const types::CallOrigin origin = attendee.getOrigin();
    if (boost::algorithm::iequals(primary, ANONYMOUS)) primary.clear();
    // An address recognised as Email is already lower case here, so the lower-case pattern fits
    // whatever case it arrived in.
    if (boost::algorithm::iequals(secondary, ANONYMOUS) || boost::algorithm::iequals(secondary, PLACEHOLDER_ADDRESS) ||
        matchesWhole(secondary, sisterClientPattern()))
        secondary.clear();
    // With name "Ann" and identifier "X", origin Other shows "X - Ann", or "Ann - X" if the name
    // was customized. Other origins show just "Ann".
    if (origin == types::CallOrigin::Other && !attendee.hasCustomizedName()) std::swap(primary, secondary);
    // An empty leading text takes over the other one, which leaves the second empty and so adds no
    // suffix.
    if (primary.empty()) {
        if (!secondary.empty())
            std::swap(primary, secondary);
        else
            primary = ANONYMOUS;
    }
    m_displayName = primary;
    if (origin == types::CallOrigin::Other && !secondary.empty()) m_displayName += " - " + secondary;
    m_primary = std::move(primary);
    m_secondary = std::move(secondary);
}

}  // namespace rz
