#include "Teamchat/Chats/ChatUtils.h"

#include "I18n/Text/SafeFormat.h"
#include "I18n/Text/Translate.h"
#include "Teamchat/Client/TeamClient.h"
#include "Utils/Text/Util.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AGuest.h"
#include "cvn_libucc_ui/UCC/UI/AGuestInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_libucc_ui/UCC/UI/QuoteMessage.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

namespace Team::ChatUtils {

namespace {

constexpr uint32_t kPrivateChat = 1;
constexpr uint32_t kConferenceChat = 4;
constexpr uint32_t kConferenceIdKind = 3;

NameSources& liveSources() {
    static NameSources sources;
    return sources;
}

std::string displayNameOf(const UCC::UI::AUser* user) {
    if (!user || !user->info()) return {};
    return user->info()->info.displayName;
}

UCC::UI::AUser* findTeamUser(uint64_t uid) {
    const NameSources& s = liveSources();
    if (s.findUser) return s.findUser(uid);
    TeamClient* client = TeamClientSharedInstance::get();
    UCC::UI::APersona* persona = client ? client->mainPersona() : nullptr;
    UCC::UI::AUsersList* users = persona ? persona->usersList() : nullptr;
    return users ? users->findByUID(uid, UCC::UI::AUsersList::RosterOnly, nullptr) : nullptr;
}

std::string ask(const std::function<std::string(uint64_t)>& source, uint64_t id) { return source ? source(id) : ""; }

// The leading decimal number of a text, as strtoull reads it; 0 without digits.
uint64_t leadingNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + uint64_t(text[i] - '0');
    }
    return negative ? uint64_t(0) - value : value;
}

bool isSMS(const UCC::UI::AChat* chat) { return chat && !chat->peerPstnNumber().empty(); }

std::string smsName(const UCC::UI::AChat* chat, std::string* number) {
    const std::string peer = chat->peerPstnNumber();
    const NameSources& s = liveSources();
    std::string contact = s.phoneContactName ? s.phoneContactName(peer) : "";
    if (number) *number = Util::formatPhoneNumber(peer, false);
    return contact;
}

std::string translatedFormat(const char* text, const std::string& a, uint64_t b) {
    return (boost::locale::safe_gettext_format(text) % a % b).str();
}

}  // namespace

void setNameSources(NameSources sources) { liveSources() = std::move(sources); }
void resetNameSources() { liveSources() = NameSources{}; }

std::string ID2STR(uint64_t id) {
    char text[24];
    std::snprintf(text, sizeof text, "%020" PRIu64, id);
    return text;
}

uint64_t STR2ID(const std::string& text) {
    if (text.empty()) return 0;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    bool valid = i < text.size();
    uint64_t value = 0;
    for (; valid && i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            valid = false;
            break;
        }
        const uint64_t digit = uint64_t(c - '0');
        if (value > (UINT64_MAX - digit) / 10) {
            valid = false;
            break;
        }
        value = value * 10 + digit;
    }
    if (!valid) {
        LOGS(Log::FLT, "Invalid ID: " + text);
        return 0;
    }
    return negative ? uint64_t(0) - value : value;
}

std::string CID_2_STR(const UCP::ChatID& id) {
    if (id.isUnknown()) return {};
    static const char digits[] = "0123456789abcdef";
    unsigned char bytes[16];
    std::memcpy(bytes, id.w, sizeof bytes);
    std::string text;
    text.reserve(32);
    for (unsigned char b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0xF]);
    }
    return text;
}

UCP::ChatID STR_2_CID(const std::string& text) {
    UCP::ChatID id;
    if (text.size() != 32) return id;
    unsigned char bytes[16] = {};
    Utils::hex2bin(text.data(), 32, bytes);
    std::memcpy(id.w, bytes, sizeof bytes);
    return id;
}

std::string UID_2_STR(const uint64_t& uid) { return std::to_string(uid); }
uint64_t STR_2_UID(const std::string& text) { return STR2ID(text); }

uint32_t chatKindOfId(const UCP::ChatID& id) { return uint32_t(id.w[0] >> 60); }
bool isConferenceChatId(const UCP::ChatID& id) { return chatKindOfId(id) == kConferenceIdKind; }

std::string userName(uint64_t uid) { return displayNameOf(findTeamUser(uid)); }

std::string ownName(uint64_t uid) {
    const auto& own = liveSources().ownName;
    return own ? own(UID_2_STR(uid)) : std::string();
}

std::string memberName(uint64_t uid, UCC::UI::AChat* chat) {
    if (uid == 0) return {};
    std::string name = ask(liveSources().attendeeName, uid);
    if (name.empty() && chat) {
        if (UCC::UI::AMember* member = chat->findMember(uid)) name = displayNameOf(member->user.get());
    }
    if (name.empty() && liveSources().ownName) name = liveSources().ownName(UID_2_STR(uid));
    return name;
}

std::string guestName(const std::string& guestId, UCC::UI::AChat* chat) {
    if (guestId.empty()) return {};
    std::string name;
    if (const uint64_t session = leadingNumber(guestId); session != 0) {
        name = ask(liveSources().sessionAttendeeName, session);
    }
    if (name.empty() && chat) {
        if (UCC::UI::AGuest* guest = chat->findGuest(guestId); guest && guest->info) name = guest->info->name();
    }
    return name;
}

std::string quoteSenderName(const UCC::UI::QuoteMessage* quote, UCC::UI::AChat* chat) {
    if (!quote) return {};
    if (!quote->fromName.empty()) return quote->fromName;
    std::string name = memberName(quote->fromUID, chat);
    if (name.empty()) name = userName(quote->fromUID);
    if (name.empty()) name = guestName(quote->fromGID, chat);
    return name;
}

namespace {

std::string partyName(UCC::UI::AMessage* message, UCC::UI::AChat* chat, bool guestFlag, uint64_t uid) {
    std::string name;
    if (guestFlag) name = guestName(message->peerGuestId, chat);
    if (name.empty()) name = memberName(uid, chat);
    if (name.empty()) name = userName(uid);
    if (name.empty()) name = message->peerName;
    return name;
}

}  // namespace

std::string senderName(UCC::UI::AMessage* message, UCC::UI::AChat* chat) {
    if (!message) return {};
    if (isSMS(chat)) {
        std::string number;
        std::string contact = smsName(chat, &number);
        return contact.empty() ? number : contact;
    }
    return partyName(message, chat, message->flags & UCC::UI::AMessage::FromGuest, message->senderUid);
}

std::string receiverName(UCC::UI::AMessage* message, UCC::UI::AChat* chat) {
    if (!message) return {};
    return partyName(message, chat, message->flags & UCC::UI::AMessage::ToGuest, message->receiverUid);
}

TeamChat::Name chatName(UCC::UI::AChat* chat) {
    const std::string noname = I18n::tr("Noname");
    TeamChat::Name name;
    if (!chat) return name;
    const UCC::UI::AChatInfo::Info& info = chat->info()->info;
    if (info.type == kPrivateChat) {
        if (isSMS(chat)) {
            std::string number;
            std::string contact = smsName(chat, &number);
            if (contact.empty()) {
                name.main = number;
            } else {
                name.main = contact;
                name.additional = number;
            }
        } else {
            name.main = userName(chat->privatePeerUID());
        }
        return name;
    }
    if (info.type == kConferenceChat) {
        std::string url;
        const auto& conference = liveSources().conference;
        if (conference && conference(url)) {
            name.main = (boost::locale::safe_gettext_format("Meeting ID: %s") % url).str();
        } else {
            name.main = I18n::tr("Chat");
        }
        return name;
    }
    // Group chats: the participants are the chat's members.
    const uint64_t count = info.members.size();
    if (!info.profile.title.empty()) {
        name.main = info.profile.title;
    } else {
        std::string joined;
        int listed = 0;
        for (UCC::UI::AMember* m = chat->firstMember(); m && listed < 3; m = m->next) {
            if (!m->user || m->user->isSelf()) continue;
            std::string one = displayNameOf(m->user.get());
            if (!joined.empty()) joined += ", ";
            joined += one.empty() ? noname : one;
            ++listed;
        }
        name.main = count >= 4 ? translatedFormat("%1%, and %2% more", joined, count - 3) : joined;
        if (name.main.empty()) name.main = noname;
    }
    name.additional =
        (boost::locale::safe_gettext_format(count == 1 ? "%d participant" : "%d participants") % count).str();
    return name;
}

int getChatSearchContentType(const std::string& word, int fallback) {
    static const std::map<std::string, int> kByWord{{"any", 0}, {"message", 1}, {"file", 2}, {"url", 3}};
    const auto it = kByWord.find(word);
    return it == kByWord.end() ? fallback : it->second;
}

std::string getChatSearchContentType(UCC::UI::ASearchRequest::SearchContentType type) {
    static const std::map<int, std::string> kByNumber{{0, "any"}, {1, "message"}, {2, "file"}, {3, "url"}};
    const auto it = kByNumber.find(static_cast<int>(type));
    return it == kByNumber.end() ? "any" : it->second;
}

}  // namespace Team::ChatUtils
