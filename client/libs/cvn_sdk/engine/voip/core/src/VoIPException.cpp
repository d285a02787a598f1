/*
 * Exception that owns its message, so the pointer from what() lives only as long as the object.
 */
#include "cvn_voip_core/VoIPException.h"

#include <utility>

namespace vz {

VoIPException::VoIPException(std::string message) : m_message(std::move(message)) {}

VoIPException::~VoIPException() = default;

const char* VoIPException::what() const noexcept { return m_message.c_str(); }

}  // namespace vz
