#include "cvn_common/XML/InputStream.h"

namespace XML {

InputStream::~InputStream() = default;

BufferInputStream::BufferInputStream(const char* data, uint32_t size, const std::string& name)
    : m_data(data), m_size(data ? size : 0), m_name(name) {}

BufferInputStream::~BufferInputStream() = default;

const char* BufferInputStream::getStreamName() const { return m_name.c_str(); }

bool BufferInputStream::read(char* c) {
    if (m_pos >= m_size) return false;
    *c = m_data[m_pos++];
    return true;
}

}  // namespace XML
