#include "Desktop/Shortcuts/Shortcuts.h"

#include "I18n/Text/Translate.h"

#include <algorithm>

namespace Shortcuts {

bool isGlobal(ID id) { return id >= ChangeMuteState && id <= EraseAllAnnotations; }

void Shortcut::setKey(Key key) {
    if (!isRegisteredShortcut()) {
        m_key = key;
        return;
    }
    unregisterShortcut();
    m_key = key;
    registerShortcut();
}

std::string Shortcut::getCommandName() const {
    static const std::map<ID, std::string> names = {
        {ChangeMuteState, "Change Mute State"},
        {UsePenToAnnotate, "Use Pen to Annotate"},
        {EraseAllAnnotations, "Erase All Annotations"},
        {ShowInvite, "Show Invite"},
        {ShowAttendeeList, "Show Attendee List"},
        {ShowChat, "Show Chat"},
        {ShowDialpad, "Show Dialpad"},
        {StartStopRecording, "Start/Stop Recording"},
    };
    const auto it = names.find(m_id);
    if (it == names.end()) return "Missing Shortcut label";
    return I18n::tr(it->second);
}

void NativeShortcuts::getAddRemoveShortcuts(const std::set<ID>& wanted, std::set<ID>& toAdd,
                                            std::set<ID>& toRemove) const {
    std::set_difference(wanted.begin(), wanted.end(), m_installed.begin(), m_installed.end(),
                        std::inserter(toAdd, toAdd.end()));
    std::set_difference(m_installed.begin(), m_installed.end(), wanted.begin(), wanted.end(),
                        std::inserter(toRemove, toRemove.end()));
}

}  // namespace Shortcuts
