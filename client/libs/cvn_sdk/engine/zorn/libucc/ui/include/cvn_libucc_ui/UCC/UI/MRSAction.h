#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/ChatAction.h"

#include <cstdint>

namespace UCC::UI {

// Sends the chat's read status; the message store completes it once the service reports a marker at least as
// new, and folds later reading into it meanwhile.
class MRSAction final : public ChatAction {
public:
    MRSAction(AChat* chat, uint64_t value);
    ~MRSAction() override;

    void doExec(UCC::BaseChat* chat) override;
    void setNewVal(uint64_t value);
    // Sends the current value again at once when the chat is open.
    void tryReRun();

    uint64_t value() const { return m_value; }

    static const char* const s_className;

private:
    uint64_t m_value;
};

}  // namespace UCC::UI
