/*
 * Keeps handlers in two priority-ordered lists and runs them to set up and tear down objects.
 * initAll calls the init list in ascending priority and moves each handler to the release list,
 * which releaseAll walks in descending release priority, deleting handlers as it goes. The lists
 * own their handlers.
 */
#include "cvn_common/Utils/SOM.h"

#include <memory>

namespace Utils {
namespace {

SOM* s_manager = nullptr;

}  // namespace

SOM::Handler::~Handler() = default;

SOM::SOM() { m_initList.push_back(new SOMSelfHandler()); }

SOM::~SOM() {
    // Handlers are deleted without being called: their objects belong to a process that is ending.
    for (Handler* handler : m_initList) delete handler;
    for (Handler* handler : m_releaseList) delete handler;
    m_initList.clear();
    m_releaseList.clear();
    if (s_manager == this) s_manager = nullptr;
}

SOM& SOM::instance() {
    if (!s_manager) s_manager = new SOM();
    return *s_manager;
}

// Equal priorities keep their order of registration: a new 2 goes after the existing 2 in 1, 2, 3.
void SOM::addInitHandler(Handler* handler) {
    auto it = m_initList.begin();
    while (it != m_initList.end() && (*it)->initPriority() <= handler->initPriority()) ++it;
    m_initList.insert(it, handler);
}

void SOM::addReleaseHandler(Handler* handler) {
    auto it = m_releaseList.begin();
    while (it != m_releaseList.end() && (*it)->releasePriority() >= handler->releasePriority()) ++it;
    m_releaseList.insert(it, handler);
}

void SOM::initAll() {
    std::list<Handler*> pending;
    pending.swap(m_initList);
    // Handlers registered by an iniObject wait for the next initAll.
    for (Handler* handler : pending) {
        handler->iniObject();
        addReleaseHandler(handler);
    }
}

void SOM::releaseAll() {
    // The list is swapped out first, so a handler registered during the walk waits for the next
    // releaseAll.
    std::list<Handler*> releasing;
    releasing.swap(m_releaseList);
    for (Handler* handler : releasing) {
        handler->releaseObject();
        delete handler;
    }
}

bool SOM::addStaticConstructor(std::function<void()> function, uint32_t priority) {
    instance().addInitHandler(new FunctionSOMHandler(std::move(function), nullptr, priority, priority));
    return true;
}

void SOMSelfHandler::iniObject() {
    // Takes ownership of the singleton, so it is deleted when statics are destroyed.
    static std::shared_ptr<SOM> owner;
    if (!owner) owner.reset(&SOM::instance());
}

}  // namespace Utils
