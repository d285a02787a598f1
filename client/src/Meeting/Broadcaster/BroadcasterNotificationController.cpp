/*
 * Keeps the broadcaster's notifications in two lists, shown and closed, and raises a change event
 * when the shown list is touched. A post looks among the closed entries first, then among the
 * shown ones, while closing moves an entry from the shown list to the closed one. This keeps an id
 * in at most one list and at most once there. Emptying both lists is the one change made without
 * an event.
 */
#include "Meeting/Broadcaster/BroadcasterNotificationController.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>
#include <filesystem>

namespace Meeting {

namespace {

using Notification = BroadcasterNotificationController::Notification;

bool holds(const std::list<Notification>& list, const std::string& id) {
    return std::any_of(list.begin(), list.end(), [&](const Notification& n) { return n.id == id; });
}

void eraseAll(std::list<Notification>& list, const std::string& id) {
    list.remove_if([&](const Notification& n) { return n.id == id; });
}

}  // namespace

const char* toString(Notification::Type type) {
    switch (type) {
        case Notification::success:
            return "success";
        case Notification::uploading:
            return "uploading";
        case Notification::processing:
            return "processing";
        case Notification::fail:
            return "fail";
    }
    return "none";
}

sciter::value Notification::toScript() const {
    sciter::value value = sciter::value::make_map();
    value.set_item("id", sciter::value(id));
    value.set_item("type", sciter::value(std::string(toString(type))));
    value.set_item("filename", sciter::value(filename));
    value.set_item("progress", sciter::value(static_cast<int>(progress)));
    return value;
}

BroadcasterNotificationController::BroadcasterNotificationController() : changes("broadcaster-notifications-change") {}

void BroadcasterNotificationController::notify(const std::string& id, Notification::Type type, const std::string& name,
                                               unsigned progress) {
    CVN_DCHECK_MAIN_THREAD();
    // Keeps the last path component: "/home/u/talk.mov" gives "talk.mov", and a plain name passes
    // unchanged.
    const std::string filename = std::filesystem::path(name).filename().string();
    auto closed = std::find_if(m_closed.begin(), m_closed.end(), [&](const Notification& n) { return n.id == id; });
    if (closed != m_closed.end()) {
        // A closed entry comes back only when its kind changes.
        if (closed->type == type) return;
        // Copied before the erase below, which destroys the entry `closed` points to.
        Notification back = *closed;
        back.type = type;
        back.filename = filename;
        back.progress = progress;
        m_shown.push_front(back);
        eraseAll(m_closed, id);
        changes.notifyStateChanged(true);
        return;
    }
    auto shown = std::find_if(m_shown.begin(), m_shown.end(), [&](const Notification& n) { return n.id == id; });
    if (shown != m_shown.end()) {
        // Changed in place, so an entry keeps its position in the stack while its progress moves;
        // the event goes out even when nothing differs.
        shown->type = type;
        shown->filename = filename;
        shown->progress = progress;
    } else {
        m_shown.push_front(Notification{id, type, filename, progress});
    }
    changes.notifyStateChanged(true);
}

void BroadcasterNotificationController::remove(const std::string& id) {
    CVN_DCHECK_MAIN_THREAD();
    // A closed entry with this id stays closed, and an id not shown raises no event.
    if (!holds(m_shown, id)) return;
    eraseAll(m_shown, id);
    changes.notifyStateChanged(true);
}

void BroadcasterNotificationController::close(const std::string& id) {
    CVN_DCHECK_MAIN_THREAD();
    auto shown = std::find_if(m_shown.begin(), m_shown.end(), [&](const Notification& n) { return n.id == id; });
    if (shown == m_shown.end()) return;
    // The copy has to come first, because the erase ends the life of the entry behind `shown`.
    m_closed.push_back(*shown);
    eraseAll(m_shown, id);
    changes.notifyStateChanged(true);
}

void BroadcasterNotificationController::clear() {
    CVN_DCHECK_MAIN_THREAD();
    m_shown.clear();
    m_closed.clear();
}

}  // namespace Meeting
