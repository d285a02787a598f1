/*
 * Keeps the user's meeting invitation and carries out the copy action, whose progress the pages
 * follow through the state-change signal. With a text at hand copy() finishes at once; otherwise
 * it asks the account to load one and stays in Copying until onInvitationChange() completes or
 * fails it. Either end is shown for a while, then a deferred task returns the state to None.
 */
#include "Screen/Boxes/Invitation.h"

#include "Account/IAccount.h"
#include "Utils/Signals/SignalSlots.h"
#include "WebAPI/Data/WebData.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Screen {

namespace {

constexpr uint32_t kCopiedShownMs = 2000;
constexpr uint32_t kFailedShownMs = 5000;

}  // namespace

Invitation::Invitation(AccountSource account, Clipboard clipboard)
    : Controllers::WithStateChangedSignal("invitation-change"),
      m_account(std::move(account)),
      m_clipboard(std::move(clipboard)) {
    // Without an account nothing is connected, yet the object stays usable: later calls ask the
    // source again.
    auto acc = m_account ? m_account() : nullptr;
    if (!acc) return;
    // The account outlives this object's connections: they are cut in the destructor.
    m_accountConnection = acc->connectStateChanged([this] { onAccountChange(); });
    m_invitationConnection = acc->connectInvitationChanged([this](int status) { onInvitationChange(status); });
}

Invitation::~Invitation() {
    m_accountConnection.disconnect();
    m_invitationConnection.disconnect();
    // The pending reset refers to this object.
    cancelPendingReset();
}

void Invitation::copy(const std::string& from) {
    CVN_DCHECK_MAIN_THREAD();
    // A repeated click from the same page is dropped while loading; another page takes over the
    // copy by replacing from.
    if (m_state.copyState == Copying && from == m_state.from) return;
    // Otherwise the old timer would cut the new notice short: with copies at 0 and 1500 ms, the
    // second would vanish at 2000.
    cancelPendingReset();
    m_state.from = from;
    if (!m_state.text.empty()) {
        putOnClipboard();
        m_state.copyState = Copied;
        resetCopyState(kCopiedShownMs);
    } else {
        if (auto acc = m_account ? m_account() : nullptr) acc->loadInvitation();
        m_state.copyState = Copying;
    }
    notifyStateChanged(true);
}

void Invitation::onInvitationChange(int) {
    CVN_DCHECK_MAIN_THREAD();
    auto acc = m_account ? m_account() : nullptr;
    if (!acc || !acc->isLoggedIn()) return;
    if (const web::ConferenceInvite* invite = acc->getInvitation()) {
        m_state.html = invite->email_template_html;
        m_state.text = invite->email_template;
    } else {
        m_state.html.clear();
        m_state.text.clear();
    }
    // Only a waiting copy may touch the clipboard; an invitation that merely refreshes changes the
    // stored texts and nothing else.
    if (m_state.copyState == Copying) {
        if (!m_state.text.empty()) {
            putOnClipboard();
            m_state.copyState = Copied;
            resetCopyState(kCopiedShownMs);
        } else {
            m_state.copyState = CopyFailed;
            resetCopyState(kFailedShownMs);
        }
    }
    notifyStateChanged(true);
}

void Invitation::onAccountChange() {
    CVN_DCHECK_MAIN_THREAD();
    // A pending reset stays: when it fires it only repeats this.
    m_state = State();
    notifyStateChanged(true);
}

void Invitation::resetCopyState(uint32_t delayMs) {
    CVN_DCHECK_MAIN_THREAD();
    auto reset = std::make_shared<async::deferTask>(delayMs, [this] {
        m_state.copyState = None;
        m_state.from.clear();
        notifyStateChanged(true);
    });
    // Kept because the task captures this and has to be cancellable by the destructor or the next
    // copy.
    m_pendingReset = reset;
    async::add_task(reset);
    (*reset)();
}

void Invitation::putOnClipboard() {
    if (m_clipboard) m_clipboard(m_state.text);
}

void Invitation::cancelPendingReset() {
    // A reset that has fired does not clear the pointer, so a finished task can arrive here too.
    if (!m_pendingReset) return;
    m_pendingReset->cancelled = true;
    m_pendingReset->deadline = 0;
    m_pendingReset->delay = 0;
    (*m_pendingReset)();
    m_pendingReset.reset();
}

}  // namespace Screen
