#pragma once

#include <map>
#include <string>

namespace vz {

// Named text attributes; numbers are kept as their decimal text.
class VoIPNotice {
public:
    VoIPNotice();
    VoIPNotice(const VoIPNotice&);
    VoIPNotice& operator=(const VoIPNotice&);
    ~VoIPNotice();

    bool hasAttribute(const std::string& name) const;
    // A missing name raises VoIPException "Failed to find attribute '<name>' in notice".
    const std::string& attribute(const std::string& name) const;
    // int: decimal; bool: "0" or "1". A missing name raises as attribute(); text that does not convert raises
    // boost::bad_lexical_cast. Conversion ignores the global locale.
    template <class T>
    T attributeT(const std::string& name) const;

    void setAttribute(const std::string& name, const std::string& value);
    void setAttribute(const std::string& name, const char* value);
    void setAttribute(const std::string& name, int value);

    const std::map<std::string, std::string>& attributes() const { return m_attributes; }

private:
    std::map<std::string, std::string> m_attributes;
};

template <>
int VoIPNotice::attributeT<int>(const std::string& name) const;
template <>
bool VoIPNotice::attributeT<bool>(const std::string& name) const;

}  // namespace vz
