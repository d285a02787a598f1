#pragma once

#include "cvn_common/Utils/EString.h"
#include "cvn_common/Utils/FileRange.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <list>
#include <memory>
#include <string>

namespace Utils {
class Buffer;
}

namespace Protocols::HTTP {

// Content type of a file part that was given none.
inline constexpr char OctetStream[] = "application/octet-stream";

// A multipart/form-data body (file uploads). Built with insertString and addFile, prepared once per sending
// attempt, then drained with nextBuffer. The caller announces it as "multipart/form-data; boundary=" followed by
// getBoundary(). String fields precede file parts; string fields appear in the reverse order of their insertion.
class MultipartFormData {
public:
    // One piece of the body as nextPiece gives it: the bytes of head, range and tail in that order, any of them
    // null. The pieces end where nextBuffer's do.
    struct Piece {
        Piece();
        ~Piece();
        Piece(Piece&&) noexcept;
        Piece& operator=(Piece&&) noexcept;
        uint64_t size() const;

        std::unique_ptr<Utils::Buffer> head;
        std::unique_ptr<Utils::FileRange> range;
        std::unique_ptr<Utils::Buffer> tail;
    };

    class Part {
    public:
        Part(const Utils::EString& name, std::string extraParameter, const Utils::EString& contentType);
        Part(const Part&) = delete;
        Part& operator=(const Part&) = delete;
        virtual ~Part();
        virtual void open();
        // True when the boundary does not occur in the content. A read error marks the part failed.
        virtual bool testBoundary(const std::string& boundary) = 0;
        // Builds the part's header text; returns header plus content length, or -1 when the part failed.
        virtual int64_t prepareToSend(const std::string& boundary);
        // The next piece of the part with room for extra more bytes; more tells whether another piece follows.
        // Null when the part failed.
        virtual std::unique_ptr<Utils::Buffer> nextBuffer(unsigned extra, bool& more) = 0;

        bool isFailed() const { return m_failed; }
        const std::string& getErrorText() const { return m_errorText; }
        const std::string& getName() const { return m_name; }
        const std::string& getContentType() const { return m_contentType; }
        const std::string& getHeaderText() const { return m_headerText; }

    protected:
        // Logs the text at FLT and marks the part failed.
        void fail(std::string text);

        bool m_failed = false;
        std::string m_errorText;
        std::string m_headerText;
        std::string m_name;
        std::string m_extraParameter;
        std::string m_contentType;

    private:
        friend class MultipartFormData;
        bool m_opened = false;
    };

    class StringPart : public Part {
    public:
        StringPart(const Utils::EString& value, const Utils::EString& name, const Utils::EString& contentType);
        bool testBoundary(const std::string& boundary) override;
        int64_t prepareToSend(const std::string& boundary) override;
        std::unique_ptr<Utils::Buffer> nextBuffer(unsigned extra, bool& more) override;

        const std::string& getValue() const { return m_value; }

    private:
        std::string m_value;
    };

    class FilePart : public Part {
    public:
        // An empty file name must have been replaced by the caller; it is written as the disposition's filename.
        FilePart(const Utils::EString& name, const Utils::EString& path, const Utils::EString& fileName,
                 const Utils::EString& contentType);
        ~FilePart() override;
        // Raises Exception when the file is already open; a failure to open marks the part failed.
        void open() override;
        bool testBoundary(const std::string& boundary) override;
        int64_t prepareToSend(const std::string& boundary) override;
        std::unique_ptr<Utils::Buffer> nextBuffer(unsigned extra, bool& more) override;
        // Reads min(unread bytes, free capacity) into the buffer; the bytes read, or -1 on failure.
        int64_t readToBuffer(Utils::Buffer& buffer);
        // As nextBuffer, with the file's bytes as a range of the file instead of read into the piece; false when
        // the part failed.
        bool nextPiece(Piece& piece, bool& more);
        // After a stream gave up sending the part's ranges: true, with the part failed, when it found the file
        // ending before its announced size.
        bool failIfRangesEnded();

        const std::string& getPath() const { return m_path; }
        const std::string& getFileName() const { return m_fileName; }
        uint64_t getFileSize() const { return m_fileSize; }

    private:
        struct FileCloser {
            void operator()(FILE* file) const;
        };
        class ChunkPool;
        bool rewindFile();
        // The next piece: the part's header when it still goes first, and the file's bytes behind it (a chunk's
        // worth with the header, or the rest, `more` telling which).
        void nextSpan(uint64_t& header, uint64_t& bytes, bool& more) const;
        void failRead(int error);
        void failEndOfFile(uint64_t position);

        std::string m_path;
        std::string m_fileName;
        std::unique_ptr<FILE, FileCloser> m_file;
        uint64_t m_fileSize = 0;
        uint64_t m_readCount = 0;
        bool m_headerSent = false;
        std::shared_ptr<ChunkPool> m_chunks;
        std::shared_ptr<Utils::FileRange::Source> m_source;  // Made by the first nextPiece.
    };

    // Appends count random characters to out; the default draws letters and digits from Utils::Random.
    using RandomText = std::function<void(std::string& out, uint32_t count)>;

    explicit MultipartFormData(RandomText randomText = nullptr);
    MultipartFormData(const MultipartFormData&) = delete;
    MultipartFormData& operator=(const MultipartFormData&) = delete;
    virtual ~MultipartFormData();

    // Puts a string field at the front of the list.
    StringPart* insertString(const Utils::EString& value, const Utils::EString& name,
                             const Utils::EString& contentType);
    // Puts a file part at the end of the list; an empty file name becomes the last component of the path, an
    // empty content type OctetStream. The file is opened by prepareToSend.
    FilePart* addFile(const Utils::EString& name, const Utils::EString& path, const Utils::EString& fileName,
                      const Utils::EString& contentType);

    // Opens the parts, chooses the boundary and returns the exact body length, or -1 when a part failed
    // (getFailedPart() tells which and why). Rewinds every file, so a body can be sent again.
    int64_t prepareToSend();
    // The next piece of the body, or null when it is complete or a part failed.
    virtual std::unique_ptr<Utils::Buffer> nextBuffer();
    // The same piece with a file's bytes left in the file, for a stream that sends file ranges; false when the
    // body is complete or a part failed. The two are not mixed in one attempt.
    bool nextPiece(Piece& piece);
    // Destroys all parts and clears the boundary and the failed part.
    void reset();

    const std::string& getBoundary() const { return m_boundary; }
    Part* getFailedPart() const { return m_failedPart; }

private:
    void generateBoundary(uint32_t length, const RandomText& randomText);
    bool chooseBoundary();

    std::list<std::unique_ptr<Part>> m_parts;
    std::string m_boundary;
    Part* m_failedPart = nullptr;
    std::list<std::unique_ptr<Part>>::iterator m_currentPart;
    bool m_sending = false;
    RandomText m_randomText;
};

}  // namespace Protocols::HTTP
