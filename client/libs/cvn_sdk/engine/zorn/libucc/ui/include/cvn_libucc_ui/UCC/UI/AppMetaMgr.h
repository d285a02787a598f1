#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace UCC::UI {

// A message's application metadata read into records: its link previews or a voicemail. A value on the UI
// thread's stack.
class AppMetaMgr {
public:
    enum Type : uint32_t { None = 0, Links = 1, Voicemail = 2 };

    struct URLInfo {
        std::string url;
        std::string title;
        std::string description;
        std::string img;
    };
    struct VMInfo {
        enum TranscriptStatus : uint32_t { Unknown = 0, Pending = 1, Ready = 2, Failed = 3 };

        std::string id;
        std::string url;
        std::string transcriptUrl;
        uint32_t duration = 0;
        uint32_t transcriptStatus = Unknown;
    };

    AppMetaMgr();
    ~AppMetaMgr();

    void load(const std::string& text);
    // Only the link previews are written.
    void serialize(std::string& out) const;
    void addURL(const URLInfo& info);
    // Other members of the text are kept.
    static void dropURLS(std::string& text);
    static void copyURLS(std::string& target, const std::string& source);

    uint32_t type() const { return m_type; }
    const std::vector<URLInfo>& urls() const { return m_urls; }
    const VMInfo* voicemail() const { return m_voicemail.get(); }

private:
    uint32_t m_type = None;
    std::vector<URLInfo> m_urls;
    std::unique_ptr<VMInfo> m_voicemail;
};

}  // namespace UCC::UI
