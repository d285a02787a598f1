#pragma once

#include <exception>
#include <string>

namespace vz {

// The VoIP and media layer's exception; what() is the message it was built with.
class VoIPException : public std::exception {
public:
    explicit VoIPException(std::string message);
    ~VoIPException() override;

    const char* what() const noexcept override;

private:
    std::string m_message;
};

}  // namespace vz
