#include "cvn_voip/VoIPNotice.h"

#include "Numbers.h"
#include "cvn_voip_core/VoIPException.h"

namespace vz {

VoIPNotice::VoIPNotice() = default;
VoIPNotice::VoIPNotice(const VoIPNotice&) = default;
VoIPNotice& VoIPNotice::operator=(const VoIPNotice&) = default;
VoIPNotice::~VoIPNotice() = default;

bool VoIPNotice::hasAttribute(const std::string& name) const { return m_attributes.count(name) != 0; }

const std::string& VoIPNotice::attribute(const std::string& name) const {
    const auto it = m_attributes.find(name);
    if (it == m_attributes.end()) throw VoIPException("Failed to find attribute '" + name + "' in notice");
    return it->second;
}

template <>
int VoIPNotice::attributeT<int>(const std::string& name) const {
    return detail::parseDecimal<int>(attribute(name));
}

template <>
bool VoIPNotice::attributeT<bool>(const std::string& name) const {
    const std::string& text = attribute(name);
    if (text == "1") return true;
    if (text == "0") return false;
    throw boost::bad_lexical_cast(typeid(std::string), typeid(bool));
}

void VoIPNotice::setAttribute(const std::string& name, const std::string& value) { m_attributes[name] = value; }

void VoIPNotice::setAttribute(const std::string& name, const char* value) { m_attributes[name] = value ? value : ""; }

void VoIPNotice::setAttribute(const std::string& name, int value) { m_attributes[name] = detail::toDecimal(value); }

}  // namespace vz
