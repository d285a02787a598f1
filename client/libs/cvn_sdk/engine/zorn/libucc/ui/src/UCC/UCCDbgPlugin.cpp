/*
 * Answers the debug console's ucc_ commands about the chat clients registered through addClient.
 * The command thread answers ucc_list, ucc_select and ucc_cup_info itself; the other commands are
 * posted to the selected client's io thread, where resolver data is read. Some then go on to the
 * UI thread through onUI, which appends the UI client's part to the text. A posted command is
 * announced with onDbgCmdStarted and closed by onDbgCmdResult, so a new branch must reach that
 * last call too.
 */
#include "cvn_libucc_ui/UCC/UCCDbgPlugin.h"

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libucc_ui/UCC/DbgChatID.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/CntUserPriorityManager.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdlib>
#include <functional>

namespace UCC {

// addClient and removeClient test this pointer, so with no plugin present a client that comes or
// goes is not tracked.
UCCDbgPlugin* UCCDbgPlugin::s_instance = Utils::registerStaticObject(&UCCDbgPlugin::s_instance, 10);

namespace ucc_dbg_plugin_detail {

using DbgULL = unsigned long long;
using Stream = boost::shared_ptr<ASIO::IOStream>;

// Only the console's command thread touches it.
RefObj::Ptr<UI::NetClient> g_selected;

const char kResolverSeparator[] = "\r\n-----------------------------------------------------\r\n\r\n";
const char kPersonaSeparator[] = "\r\n  -----------------------------------------\r\n\r\n";

std::string text(const Utils::EString& e) { return std::string(e.data(), e.size()); }

// Text that does not start with a number gives 0, which ucc_select takes as "unselect".
uint64_t number(const Utils::EString& e) { return std::strtoull(text(e).c_str(), nullptr, 10); }

template <class F>
void forEachResolver(UI::NetClient* net, F&& f) {
    // The resolver list ends with a null entry; bounded all the same.
    for (size_t i = 0; i < 4096; ++i) {
        UI::Resolver* resolver = net->io_resolverAt(i);
        if (!resolver) return;
        f(resolver);
    }
}

// Io thread: the text so far goes on to the UI thread while the UI client lives, and is handed over there.
void onUI(UI::NetClient* net, const Stream& stream, std::string textSoFar,
          std::function<void(UI::AClient*, std::string&)> step) {
    UI::AClient* client = net->uiClient();
    // Without a UI client the io part alone is the answer; returning without it would leave the
    // command open.
    if (!client) {
        Protocols::AppDebugPlugins::IPlugin::onDbgCmdResult(stream.get(), textSoFar);
        return;
    }
    // The captured references keep the net client and the stream until the UI thread gets to this
    // call. The lambda is mutable because the step appends to its own copy of the text.
    client->ioPostUICall([net = RefObj::Ptr<UI::NetClient>(net, true), stream, textSoFar, step]() mutable {
        // Asked again, since the UI client may have gone between the post and this call. The text
        // gathered on the io thread is still delivered then.
        if (UI::AClient* ui = net->uiClient()) step(ui, textSoFar);
        Protocols::AppDebugPlugins::IPlugin::onDbgCmdResult(stream.get(), textSoFar);
    });
}

// The resolver of that persona, never made here.
UI::Resolver* resolverOf(UI::NetClient* net, uint64_t uid) {
    UI::Resolver* found = nullptr;
    forEachResolver(net, [&](UI::Resolver* r) {
        // The walk has no early exit, so the test on found keeps the first match when two
        // resolvers have the same owner.
        if (!found && r->owner() == uid) found = r;
    });
    return found;
}

// Private chat ids have the top four bits of the first word clear, as dbgParseChatID builds them
// for the 'p' form.
char chatLetter(const UCP::ChatID& cid) { return (cid.w[0] >> 60) == 0 ? 'P' : 'G'; }

}  // namespace ucc_dbg_plugin_detail

using namespace ucc_dbg_plugin_detail;

UCCDbgPlugin::UCCDbgPlugin() = default;

UCCDbgPlugin::~UCCDbgPlugin() { unregisterPlugin(); }

// The set takes no part in the client's lifetime, so a client has to be removed before it is
// destroyed; ucc_list would otherwise read a dead pointer.
void UCCDbgPlugin::addClient(UI::NetClient* client) {
    if (UCCDbgPlugin* self = s_instance) {
        Utils::LockGuard lock(self->m_mutex);
        self->m_clients.insert(client);
    }
}

void UCCDbgPlugin::removeClient(UI::NetClient* client) {
    if (UCCDbgPlugin* self = s_instance) {
        Utils::LockGuard lock(self->m_mutex);
        self->m_clients.erase(client);
    }
}

void UCCDbgPlugin::appDbgShowSupportedCommands(ASIO::IOStream* stream) {
    std::string help =
        "--- UCC plugin commands ---\r\n"
        "  ucc_list          - list active User Chat Clients\r\n"
        "  ucc_select <id>   - select specific client for future commands.\r\n"
        "                      0 for \"unselect\".\r\n"
        "                      By default first client from list is used.\r\n"
        "  ucc_info          - show information about selected client\r\n"
        "  ucc_resolver_info - show resolver information\r\n"
        "  ucc_resolver_user <uid>  - show resolver info about a user\r\n"
        "  ucc_resolver_group <gid> - show resolver info about a group\r\n"
        "  ucc_persona_list         - list personas\r\n"
        "  ucc_persona_info <uid>   - show information about some prosona\r\n"
        "  ucc_chat_info <chat-id>  - show resolver and UI chat id\r\n"
        "  ucc_chat_invalidate <ucid> - invalidate chat information, mark it unresolved\r\n"
        "  ucc_cup_info [uid] - show contact users priority info\r\n"
        "  ucc_force_ac_refresh - force refresh acess token\r\n";
    sendString(stream, help);
}

// Returns true when the name is one of this plugin's commands, whatever the outcome, and false for
// a name it does not know. The arguments are read further in, by the commands that need them.
bool UCCDbgPlugin::appDbgRunCommand(ASIO::IOStream* stream, const Utils::EString& command, const Args& args) {
    const std::string name = text(command);
    if (name == "ucc_list") {
        std::string out;
        {
            Utils::LockGuard lock(m_mutex);
            for (UI::NetClient* client : m_clients)
                Utils::strcatf(out, "Client #%u %p\r\n", client->instance(), static_cast<void*>(client));
        }
        sendString(stream, out);
        return true;
    }
    if (name == "ucc_select") {
        const uint32_t wanted = uint32_t(number(args[0]));
        // The old selection goes before the search, so an id that is not found leaves no client
        // selected. An id of 0 stops here and prints nothing.
        g_selected = nullptr;
        if (wanted == 0) return true;
        {
            Utils::LockGuard lock(m_mutex);
            for (UI::NetClient* client : m_clients)
                if (client->instance() == wanted && client->refCount() > 0)
                    g_selected = RefObj::Ptr<UI::NetClient>(client, true);
        }
        // Both texts take the same single number, so one argument serves whichever is picked.
        sendTextf(stream, g_selected ? "Client %u selected\r\n" : "Client %u not found\r\n", wanted);
        return true;
    }
    // A name has to be here to reach runOnClient, and needs a branch there as well; with no branch
    // it would answer with an empty result.
    static const char* const kClientCommands[] = {"ucc_info",           "ucc_resolver_info",   "ucc_resolver_user",
                                                  "ucc_resolver_group", "ucc_persona_list",    "ucc_persona_info",
                                                  "ucc_chat_info",      "ucc_chat_invalidate", "ucc_chat_test01",
                                                  "ucc_cup_info",       "ucc_force_ac_refresh"};
    for (const char* known : kClientCommands) {
        if (name != known) continue;
        runOnClient(stream, command, args);
        return true;
    }
    return false;
}

void UCCDbgPlugin::runOnClient(ASIO::IOStream* rawStream, const Utils::EString& command, const Args& args) {
    const std::string name = text(command);
    // args[0] is touched for these names alone. The text is copied here because the posted work
    // runs after this call has returned.
    const bool takesArgument = name == "ucc_resolver_user" || name == "ucc_resolver_group" ||
                               name == "ucc_persona_info" || name == "ucc_chat_info" || name == "ucc_chat_invalidate";
    const std::string argument = takesArgument ? text(args[0]) : std::string();
    if (!g_selected) Exception::raise("UCC client not selected");
    // A reference of its own: a later ucc_select may replace g_selected while the posted work is
    // still waiting.
    RefObj::Ptr<UI::NetClient> net = g_selected;

    // Answered on the calling thread with sendString, outside the started and result pair used
    // below.
    if (name == "ucc_cup_info") {
        std::string dump;
        net->priorities().dbg_dumpInfo(dump);
        std::string out;
        Utils::strcatf(out, "Contacts Users Priority (%u):\r\n", net->priorities().dbg_size());
        out += dump;
        sendString(rawStream, out);
        return;
    }

    onDbgCmdStarted(rawStream);
    // Shared ownership of the stream, so that it is still there when the result is written from
    // another thread.
    const Stream stream = rawStream->shared_from_this();
    // The lambda does not capture the plugin object; what it needs travels in the copied values.
    boost::asio::post(net->io(), [net, stream, name, argument] {
        std::string out;
        if (name == "ucc_info") {
            net->dbg_showInfo(out);
            return onUI(net.get(), stream, out, [](UI::AClient* ui, std::string& t) { ui->dbg_showInfo(t); });
        }
        if (name == "ucc_resolver_info") {
            bool first = true;
            forEachResolver(net.get(), [&](UI::Resolver* r) {
                // The separator goes between two resolvers, not before the first or after the
                // last.
                if (!first) out += kResolverSeparator;
                first = false;
                r->dbg_dumpFullInfo(out);
            });
        } else if (name == "ucc_persona_list") {
            forEachResolver(net.get(), [&](UI::Resolver* r) { r->dbg_shortInfo(out); });
        } else if (name == "ucc_resolver_user") {
            const uint64_t uid = std::strtoull(argument.c_str(), nullptr, 10);
            forEachResolver(net.get(), [&](UI::Resolver* r) { r->dbg_userInfo(out, uid); });
        } else if (name == "ucc_resolver_group") {
            const uint64_t groupId = std::strtoull(argument.c_str(), nullptr, 10);
            forEachResolver(net.get(), [&](UI::Resolver* r) { r->dbg_groupInfo(out, groupId); });
        } else if (name == "ucc_persona_info") {
            const uint64_t uid = std::strtoull(argument.c_str(), nullptr, 10);
            // No resolver for this uid is not an error: the answer then starts with the separator,
            // and the UI part follows if the persona exists there.
            if (UI::Resolver* r = resolverOf(net.get(), uid)) r->dbg_dumpFullInfo(out);
            out += kPersonaSeparator;
            return onUI(net.get(), stream, out, [uid](UI::AClient* ui, std::string& t) {
                if (UI::APersona* persona = ui->findPersona(uid)) persona->dbg_showInfo(t);
            });
        } else if (name == "ucc_chat_info") {
            // The chat is looked up under the client's own uid in each resolver, so the output
            // names the resolver that holds it. The same id goes on to the UI step by value.
            const UCC::UserChatID id{UCC::dbgParseChatID(argument), net->myUID()};
            forEachResolver(net.get(), [&](UI::Resolver* r) {
                if (UI::AChatInfo* chat = r->findChat(id)) {
                    Utils::strcatf(out, "Resolver %llu", DbgULL(r->owner()));
                    chat->dbg_fullInfo(out);
                }
            });
            out += "\r\n";
            return onUI(net.get(), stream, out, [id](UI::AClient* ui, std::string& t) {
                if (UI::AChat* chat = ui->findByUserChatID(id)) {
                    t += "UIClient ";
                    chat->dbg_fullInfo(t);
                } else {
                    Utils::strcatf(t, "Chat %c:%llX:%llX@%llu not found in UI client\r\n", chatLetter(id.cid),
                                   DbgULL(id.cid.w[0]), DbgULL(id.cid.w[1]), DbgULL(id.uid));
                }
            });
        } else if (name == "ucc_chat_invalidate") {
            const size_t at = argument.find('@');
            UCC::UserChatID id;
            // The argument is <chat-id>@<uid>: "p:10:20@10" has the '@' at index 7, giving the
            // words 10 and 20 and the uid 10. Without '@' the id keeps its default value. The uid
            // picks the resolver by its owner, and the answer is empty text whether or not a chat
            // was found.
            if (at != std::string::npos) {
                id.cid = UCC::dbgParseChatID(std::string_view(argument).substr(0, at));
                id.uid = std::strtoull(argument.c_str() + at + 1, nullptr, 10);
            }
            if (UI::Resolver* r = resolverOf(net.get(), id.uid))
                if (UI::AChatInfo* chat = r->findChat(id)) r->invalidateChat(chat);
        } else if (name == "ucc_chat_test01") {
            // Calls the first resolver's disconnect handler directly; the net client itself is not
            // disconnected.
            if (UI::Resolver* r = net->io_resolverAt(0)) r->onClientDisconnected();
        } else if (name == "ucc_force_ac_refresh") {
            net->io_requestAccessTokenRefresh();
            // Written once the request has been made; its outcome is not looked at.
            out = "DONE\r\n";
        }
        // Closes the branches that did not return through onUI.
        onDbgCmdResult(stream.get(), out);
    });
}

}  // namespace UCC
