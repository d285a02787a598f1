#pragma once

#include <cstdint>
#include <string>

namespace XML {

// A source of characters read one at a time.
class InputStream {
public:
    virtual ~InputStream();

    // Names the source in error messages.
    virtual const char* getStreamName() const = 0;
    // Stores the next character and returns true, or returns false at the end.
    virtual bool read(char* c) = 0;
};

// Characters from memory; the data is not owned and must outlive the stream.
class BufferInputStream : public InputStream {
public:
    BufferInputStream(const char* data, uint32_t size, const std::string& name = "XML Data");
    ~BufferInputStream() override;

    const char* getStreamName() const override;
    bool read(char* c) override;

private:
    const char* m_data;
    uint32_t m_size;
    uint32_t m_pos = 0;
    std::string m_name;
};

}  // namespace XML
