#pragma once

#include <cstdint>
#include <functional>
#include <list>

namespace Utils {

// Creates the engine's singletons in ascending priority at engine start and destroys them in descending
// priority at engine release. Not locked: used during static initialisation and on one thread afterwards.
class SOM {
public:
    class Handler {
    public:
        Handler(uint32_t initPriority, uint32_t releasePriority)
            : m_initPriority(initPriority), m_releasePriority(releasePriority) {}
        virtual ~Handler();
        virtual void iniObject() = 0;
        virtual void releaseObject() = 0;

        uint32_t initPriority() const { return m_initPriority; }
        uint32_t releasePriority() const { return m_releasePriority; }

    private:
        uint32_t m_initPriority;
        uint32_t m_releasePriority;
    };

    SOM(const SOM&) = delete;
    SOM& operator=(const SOM&) = delete;
    virtual ~SOM();

    static SOM& instance();

    // Both take ownership of the handler.
    void addInitHandler(Handler* handler);
    void addReleaseHandler(Handler* handler);
    void initAll();
    void releaseAll();

    static bool addStaticConstructor(std::function<void()> function, uint32_t priority);

    size_t pendingInitCount() const { return m_initList.size(); }
    size_t releaseCount() const { return m_releaseList.size(); }

private:
    SOM();

    std::list<Handler*> m_initList;
    std::list<Handler*> m_releaseList;
};

class FunctionSOMHandler : public SOM::Handler {
public:
    FunctionSOMHandler(std::function<void()> init, std::function<void()> release, uint32_t initPriority,
                       uint32_t releasePriority)
        : Handler(initPriority, releasePriority), m_init(std::move(init)), m_release(std::move(release)) {}
    void iniObject() override {
        if (m_init) m_init();
    }
    void releaseObject() override {
        if (m_release) m_release();
    }

private:
    std::function<void()> m_init;
    std::function<void()> m_release;
};

template <class T>
class StdSOMHandler : public SOM::Handler {
public:
    StdSOMHandler(T** slot, uint32_t priority) : Handler(priority, priority), m_slot(slot) {}
    void iniObject() override { *m_slot = new T(); }
    void releaseObject() override {
        delete *m_slot;
        *m_slot = nullptr;
    }

private:
    T** m_slot;  // A static slot of the registering library; lives for the process.
};

// Makes the manager delete itself at process exit.
class SOMSelfHandler : public SOM::Handler {
public:
    SOMSelfHandler() : Handler(0, 0) {}
    void iniObject() override;
    void releaseObject() override {}
};

// The object exists only after SOM::initAll; returns null.
template <class T>
T* registerStaticObject(T** slot, uint32_t priority) {
    SOM::instance().addInitHandler(new StdSOMHandler<T>(slot, priority));
    return nullptr;
}

// As a static object, registers T::staticClassConstructor to run at SOM::initAll.
template <class T>
class SOM_ClassConstructor {
public:
    explicit SOM_ClassConstructor(uint32_t priority) {
        SOM::addStaticConstructor([] { T::staticClassConstructor(); }, priority);
    }
};

}  // namespace Utils
