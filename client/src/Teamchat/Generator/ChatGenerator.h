#pragma once

#include "cvn_libucc/UCP/ChatID.h"
#include "cvn_libucc_ui/UCC/UI/AttachmentMessage.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace RemoteFile {
class PictureThumbnail;
}
namespace Team {
class TeamChat;
}

namespace Controllers {

// A generated test message; it lives only in memory.
struct ChatMessage {
    // Ids of generated messages, process-wide, from 0.
    static uint64_t MessageId;

    void addAttachment(const UCC::UI::AttachmentMessage::ItemInfo& item);

    UCP::ChatID chatId;
    // Unix seconds in the upper 32 bits.
    uint64_t timestamp = 0;
    uint64_t editTimestamp = 0;
    uint32_t type = 3;
    uint64_t from = 0;
    uint64_t senderUID = 0;
    // The party the message is meant for; 0 none.
    uint64_t receiverUID = 0;
    // Bit 0: the signed-in user's; bit 1: private; bit 2: from a guest; bit 3: to a guest.
    uint32_t flags = 0;
    std::string guestId;
    std::string text;
    std::string secondText;
    // Shown instead of the content when not empty.
    std::string altText;
    std::string userData;
    // The service's delivery report ("FAILED:SENT" and the like).
    std::string deliveryCode;
    std::string deliveryInfo;
    // 2: it carries attachments.
    uint32_t contentKind = 0;
    uint64_t id = 0;
    std::vector<UCC::UI::AttachmentMessage::ItemInfo> attachments;
    std::shared_ptr<RemoteFile::PictureThumbnail> thumbnail;
};

// Where generated texts come from.
class ITextGenerator {
public:
    virtual std::string getText(unsigned int n) = 0;
    virtual bool isReady() = 0;

protected:
    ~ITextGenerator() = default;
};

// The lines of a text file, in turn.
class FileTextGenerator final : public ITextGenerator {
public:
    explicit FileTextGenerator(const std::string& path);
    std::string getText(unsigned int n) override;
    bool isReady() override { return !lines.empty(); }

    std::vector<std::string> lines;
};

// The base text and the message's number.
class IncTextGenerator final : public ITextGenerator {
public:
    explicit IncTextGenerator(std::string baseText) : baseText(std::move(baseText)) {}
    std::string getText(unsigned int n) override { return baseText + " " + std::to_string(n); }
    bool isReady() override { return true; }

    std::string baseText;
};

// A developer's aid: a chat renamed to "generatemessages:<texts>:<small pictures>:<large pictures>" shows that many
// generated messages in place of its history. Only where QX_IS_DEVELOP is "YES". Main thread only.
class ChatGenerator {
public:
    struct GeneratorParams {
        int textCount = 0;
        int smallImageCount = 0;
        int largeImageCount = 0;
    };
    using Batch = std::vector<std::shared_ptr<ChatMessage>>;
    // What the generator reads of the process; the instance's reads the environment, and what whoever wires the
    // chat controller gives it.
    struct Environment {
        std::function<bool()> isDevelop;
        std::function<std::string()> resourcesFolder;
        // The thumbnail of a picture on this computer; none without the remote files.
        std::function<std::shared_ptr<RemoteFile::PictureThumbnail>(const std::string& path)> thumbnailOf;
    };
    // Each count is capped at this.
    static constexpr int kMaxCount = 1000;

    static ChatGenerator& instance();
    // Where the instance finds its texts and pictures: the application's resources folder.
    static void setResourcesFolder(const std::string& folder);
    // Where the instance's pictures get their thumbnails: the remote files'; none until given, or given empty.
    static void setThumbnails(
        std::function<std::shared_ptr<RemoteFile::PictureThumbnail>(const std::string& path)> thumbnailOf);
    explicit ChatGenerator(Environment environment);

    // Generates when the command asks for it; true when a batch was made.
    bool process(Team::TeamChat* chat, const std::string& command);
    // False for anything but a generator command with counts from 0 to the cap (larger ones capped) that add up
    // to more than 0. A count that does not read is logged and counts as 0; a negative one refuses the command.
    static bool parseCommand(const std::string& command, GeneratorParams& params);
    // Nothing for a chat without members.
    void generateMessages(Team::TeamChat* chat, const GeneratorParams& params);
    std::shared_ptr<Batch> chatMessages(const UCP::ChatID& chatId);
    bool deleteMessages(const UCP::ChatID& chatId);

private:
    Environment environment;
    std::map<UCP::ChatID, std::shared_ptr<Batch>> messages;
};

}  // namespace Controllers
