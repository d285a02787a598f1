/*
 * Fills a chat with made-up text and picture messages when a developer's build receives a command
 * such as "generatemessages:5:2:1". The command is parsed into three counts, a batch is built with
 * random authors and a random mix of kinds, and the batch is kept by chat id until it is replaced
 * or deleted. The shared instance takes its resources folder and thumbnail source from holders
 * that are set separately and read at each use, so they may be set before or after the instance is
 * created. The state has no lock; the entry points that touch it check for the main thread.
 */
#include "Teamchat/Generator/ChatGenerator.h"

#include "Teamchat/TeamChat.h"
#include "Utils/Text/Util.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/random/discrete_distribution.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <utility>

namespace Controllers {

namespace {

constexpr const char* kMessagesFile = "messages.txt";
constexpr const char* kSmallImage = "simage.png";
constexpr const char* kLargeImage = "limage.png";
constexpr const char* kCommand = "generatemessages";
// Walks of a chat's member list never run past this many links.
constexpr uint32_t kWalkBound = 1u << 20;

// Invalid spoils one field, which then counts as 0; Negative makes the parser refuse the whole
// command.
enum class Count { Read, Invalid, Negative };

// A decimal integer with an optional sign and nothing else.
Count readCount(const std::string& text, int& out) {
    out = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars accepts a minus but no plus, so the plus is skipped by hand. The check after it
    // rejects "+" alone and double signs such as "+-5", which would otherwise read as -5.
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin == end || *begin == '-' || *begin == '+') return Count::Invalid;
    }
    int value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // Text left over, as in "12x", is invalid, and so are an empty field and a number too large
    // for an int.
    if (error != std::errc() || stop != end) return Count::Invalid;
    if (value < 0) return Count::Negative;
    out = std::min(value, ChatGenerator::kMaxCount);
    return Count::Read;
}

// Members without a user are left out, so the result can be empty even when the list is not. The
// bound ends the walk should the links form a loop.
std::vector<uint64_t> memberIds(Team::TeamChat& chat) {
    std::vector<uint64_t> ids;
    uint32_t walked = 0;
    for (UCC::UI::AMember* m = chat.firstMember(); m && walked < kWalkBound; m = m->next, ++walked)
        if (m->user) ids.push_back(m->user->uid());
    return ids;
}

// The instance's resources folder, given by whoever wires the chat controller.
std::string& instanceResourcesFolder() {
    static std::string folder;
    return folder;
}
std::string instanceResources() { return instanceResourcesFolder(); }
// The instance's thumbnails, given likewise.
using ThumbnailOf = std::function<std::shared_ptr<RemoteFile::PictureThumbnail>(const std::string& path)>;
ThumbnailOf& instanceThumbnails() {
    static ThumbnailOf thumbnailOf;
    return thumbnailOf;
}

}  // namespace

// Shared by all chats and generators: ids run on from one batch to the next.
uint64_t ChatMessage::MessageId = 0;

void ChatGenerator::setResourcesFolder(const std::string& folder) {
    CVN_DCHECK_MAIN_THREAD();
    instanceResourcesFolder() = folder;
}

void ChatGenerator::setThumbnails(ThumbnailOf thumbnailOf) {
    CVN_DCHECK_MAIN_THREAD();
    instanceThumbnails() = std::move(thumbnailOf);
}

void ChatMessage::addAttachment(const UCC::UI::AttachmentMessage::ItemInfo& item) {
    contentKind = 2;
    attachments.push_back(item);
}

FileTextGenerator::FileTextGenerator(const std::string& path) {
    // Opened in binary mode, so a carriage return before a line break stays in the text. A file
    // that can't be opened gives no lines.
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
}

std::string FileTextGenerator::getText(unsigned int n) {
    return lines.empty() ? std::string() : lines[n % lines.size()];
}

ChatGenerator& ChatGenerator::instance() {
    static ChatGenerator generator(Environment{
        [] {
            const char* value = std::getenv("QX_IS_DEVELOP");
            return value && std::string(value) == "YES";
        },
        [] { return instanceResources(); },
        [](const std::string& path) -> std::shared_ptr<RemoteFile::PictureThumbnail> {
            const ThumbnailOf& thumbnailOf = instanceThumbnails();
            return thumbnailOf ? thumbnailOf(path) : nullptr;
        },
    });
    return generator;
}

ChatGenerator::ChatGenerator(Environment environment) : environment(std::move(environment)) {}

bool ChatGenerator::process(Team::TeamChat* chat, const std::string& command) {
    CVN_DCHECK_MAIN_THREAD();
    // Titles come from other members too: only a developer's build listens to them.
    if (!chat || !chat->info() || !environment.isDevelop || !environment.isDevelop()) return false;
    GeneratorParams params;
    if (!parseCommand(command, params)) return false;
    // Checked here too, because generateMessages returns nothing: without it, true could be
    // reported with no batch made.
    if (memberIds(*chat).empty()) return false;
    generateMessages(chat, params);
    return true;
}

bool ChatGenerator::parseCommand(const std::string& command, GeneratorParams& params) {
    params = GeneratorParams{};
    const std::vector<std::string> parts = Util::split(command, ":");
    if (parts.size() < 2 || parts[0] != kCommand) return false;
    struct Field {
        int* count;
        const char* invalid;
    };
    const Field fields[] = {
        {&params.textCount, "[chat generator] Invalid text message count"},
        {&params.smallImageCount, "[chat generator] Invalid small image count"},
        {&params.largeImageCount, "[chat generator] Invalid large image count"},
    };
    bool refused = false;
    // Missing fields keep their 0 and fields after the third are ignored. "generatemessages:5:x:2"
    // gives 5, 0 and 2 and logs one complaint.
    for (size_t i = 0; i < 3; ++i) {
        if (i + 1 >= parts.size()) break;
        const Count read = readCount(parts[i + 1], *fields[i].count);
        if (read != Count::Read) LOGF(Log::FLT, "%s", fields[i].invalid);
        if (read == Count::Negative) refused = true;
    }
    // Waits until the loop is over so that each bad field is logged. "generatemessages:5:-1" ends
    // here with all counts back at 0, the 5 included.
    if (refused) {
        params = GeneratorParams{};
        return false;
    }
    return params.textCount + params.smallImageCount + params.largeImageCount > 0;
}

void ChatGenerator::generateMessages(Team::TeamChat* chat, const GeneratorParams& params) {
    CVN_DCHECK_MAIN_THREAD();
    if (!chat || !chat->info()) return;
    const std::vector<uint64_t> members = memberIds(*chat);
    if (members.empty()) return;
    // Clamped again because a caller can pass its own params without going through parseCommand.
    const int counts[] = {std::clamp(params.textCount, 0, kMaxCount), std::clamp(params.smallImageCount, 0, kMaxCount),
                          std::clamp(params.largeImageCount, 0, kMaxCount)};
    const int total = counts[0] + counts[1] + counts[2];
    const UCP::ChatID chatId = chat->info()->id().cid;
    // Seeded with the time in seconds, so two runs within the same second draw the same sequence.
    boost::random::mt19937 engine(uint32_t(std::time(nullptr)));
    const std::string resources = environment.resourcesFolder ? environment.resourcesFolder() : std::string();
    const auto inFolder = [&](const char* name) {
        return resources.empty() ? std::string(name) : resources + "/" + name;
    };
    std::shared_ptr<ITextGenerator> texts;
    auto file = std::make_shared<FileTextGenerator>(inFolder(kMessagesFile));
    if (file->isReady())
        texts = file;
    else
        texts = std::make_shared<IncTextGenerator>("Test Message");
    int made[3] = {0, 0, 0};
    uint64_t date = uint32_t(std::time(nullptr));
    auto batch = std::make_shared<Batch>();
    boost::random::uniform_int_distribution<size_t> author(0, members.size() - 1);
    for (int n = 0; n < total; ++n) {
        auto message = std::make_shared<ChatMessage>();
        message->chatId = chatId;
        message->type = 3;
        // The seconds fill the upper 32 bits. As date grows by 1000 per message, the batch is in
        // strictly rising time order, reaching into the future.
        message->timestamp = date << 32;
        message->id = ChatMessage::MessageId++;
        message->from = members[author(engine)];
        if (message->from == chat->myUID()) message->flags |= 1;
        // Sum of the requested counts of the kinds not yet used up. With counts 3, 1, 0 the
        // weights start at 0.75, 0.25, 0; once the small image is made, left is 3 and they become
        // 1, 0, 0. While n < total some kind is unfinished, so left is above zero and the counts
        // are met exactly.
        int left = 0;
        for (int k = 0; k < 3; ++k)
            if (made[k] < counts[k]) left += counts[k];
        std::vector<double> weights(3, 0.0);
        for (int k = 0; k < 3; ++k)
            if (made[k] < counts[k]) weights[k] = double(counts[k]) / double(left);
        boost::random::discrete_distribution<int, double> kinds(weights.begin(), weights.end());
        const int kind = kinds(engine);
        date += 1000;
        if (kind == 0) {
            // Indexed by the texts made so far, not by n, so pictures in between don't skip lines
            // of the file.
            message->text = texts->getText(unsigned(made[0]));
        } else {
            UCC::UI::AttachmentMessage::ItemInfo picture;
            picture.name = kind == 1 ? kSmallImage : kLargeImage;
            picture.localPath = inFolder(picture.name.c_str());
            picture.status = UCC::UI::AttachmentMessage::Ready;
            message->addAttachment(picture);
            if (environment.thumbnailOf) message->thumbnail = environment.thumbnailOf(picture.localPath);
        }
        ++made[kind];
        batch->push_back(std::move(message));
    }
    // Replaces the chat's earlier batch. Whoever still holds that one through its shared pointer
    // keeps it unchanged.
    messages.erase(chatId);
    messages[chatId] = std::move(batch);
}

// Null means no batch for this chat. The pointer shares ownership, so the batch outlives a later
// deleteMessages for as long as the caller holds it.
std::shared_ptr<ChatGenerator::Batch> ChatGenerator::chatMessages(const UCP::ChatID& chatId) {
    CVN_DCHECK_MAIN_THREAD();
    auto it = messages.find(chatId);
    return it == messages.end() ? nullptr : it->second;
}

bool ChatGenerator::deleteMessages(const UCP::ChatID& chatId) {
    CVN_DCHECK_MAIN_THREAD();
    return messages.erase(chatId) != 0;
}

}  // namespace Controllers
