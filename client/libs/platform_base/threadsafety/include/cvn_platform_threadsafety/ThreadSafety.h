#pragma once

// Clang's thread-safety annotations, and mutexes and locks that carry them: libstdc++'s own carry none, so the
// analysis (-Wthread-safety) sees only locks taken through these. The macros are empty on other compilers. A
// condition variable (std::condition_variable) waits on a Mutex through its UniqueLock, on a RecursiveMutex
// (std::condition_variable_any) through its RecursiveUniqueLock; a predicate that reads guarded members says so
// with REQUIRES. Beneath the engine, so that the platform's stand-ins lock with them too.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <utility>

#if defined(__clang__)
#define CVN_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define CVN_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) CVN_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY CVN_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) CVN_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) CVN_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) CVN_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) CVN_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) CVN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) CVN_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) CVN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) CVN_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define RELEASE_GENERIC(...) CVN_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) CVN_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) CVN_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) CVN_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS CVN_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace Utils {

class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return m_mutex.try_lock(); }

private:
    friend class UniqueLock;
    std::mutex m_mutex;  // Plain: the standard mutex this type annotates.
};

// Taken again by its holder without a deadlock. The analysis has no notion of that: a function that requires it
// and takes it again is reported, so a reentrant path goes through a call the analysis does not follow.
class CAPABILITY("mutex") RecursiveMutex {
public:
    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return m_mutex.try_lock(); }

private:
    friend class RecursiveUniqueLock;
    std::recursive_mutex m_mutex;  // Plain: the standard mutex this type annotates.
};

class CAPABILITY("shared mutex") SharedMutex {
public:
    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }
    void lock_shared() ACQUIRE_SHARED() { m_mutex.lock_shared(); }
    void unlock_shared() RELEASE_SHARED() { m_mutex.unlock_shared(); }

private:
    std::shared_mutex m_mutex;  // Plain: the standard mutex this type annotates.
};

class SCOPED_CAPABILITY LockGuard {
public:
    explicit LockGuard(Mutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~LockGuard() RELEASE() { m_mutex.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    Mutex& m_mutex;
};

// A condition variable may wait on it (the mutex is held again when the wait returns); it may be let go of and
// taken again within its scope (the analysis follows both).
class SCOPED_CAPABILITY UniqueLock {
public:
    explicit UniqueLock(Mutex& mutex) ACQUIRE(mutex) : m_lock(mutex.m_mutex) {}
    ~UniqueLock() RELEASE() {}
    UniqueLock(const UniqueLock&) = delete;
    UniqueLock& operator=(const UniqueLock&) = delete;

    void lock() ACQUIRE() { m_lock.lock(); }
    void unlock() RELEASE() { m_lock.unlock(); }

    template <class Predicate>
    void wait(std::condition_variable& cond, Predicate done) {
        cond.wait(m_lock, std::move(done));
    }
    template <class Rep, class Period, class Predicate>
    bool waitFor(std::condition_variable& cond, const std::chrono::duration<Rep, Period>& timeout, Predicate done) {
        return cond.wait_for(m_lock, timeout, std::move(done));
    }
    template <class Clock, class Duration, class Predicate>
    bool waitUntil(std::condition_variable& cond, const std::chrono::time_point<Clock, Duration>& deadline,
                   Predicate done) {
        return cond.wait_until(m_lock, deadline, std::move(done));
    }
    // Without a condition: the caller checks its own after the wakeup (a wakeup may also be spurious).
    template <class Clock, class Duration>
    std::cv_status waitUntil(std::condition_variable& cond, const std::chrono::time_point<Clock, Duration>& deadline) {
        return cond.wait_until(m_lock, deadline);
    }
    void wait(std::condition_variable& cond) { cond.wait(m_lock); }

private:
    std::unique_lock<std::mutex> m_lock;
};

class SCOPED_CAPABILITY RecursiveLockGuard {
public:
    explicit RecursiveLockGuard(RecursiveMutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~RecursiveLockGuard() RELEASE() { m_mutex.unlock(); }
    RecursiveLockGuard(const RecursiveLockGuard&) = delete;
    RecursiveLockGuard& operator=(const RecursiveLockGuard&) = delete;

private:
    RecursiveMutex& m_mutex;
};

// May be let go of and taken again within its scope (the analysis follows both); a condition variable may wait on
// it while held.
class SCOPED_CAPABILITY RecursiveUniqueLock {
public:
    explicit RecursiveUniqueLock(RecursiveMutex& mutex) ACQUIRE(mutex) : m_lock(mutex.m_mutex) {}
    ~RecursiveUniqueLock() RELEASE() {}
    RecursiveUniqueLock(const RecursiveUniqueLock&) = delete;
    RecursiveUniqueLock& operator=(const RecursiveUniqueLock&) = delete;

    void lock() ACQUIRE() { m_lock.lock(); }
    void unlock() RELEASE() { m_lock.unlock(); }

    template <class Predicate>
    void wait(std::condition_variable_any& cond, Predicate done) {
        cond.wait(m_lock, std::move(done));
    }
    template <class Rep, class Period, class Predicate>
    bool waitFor(std::condition_variable_any& cond, const std::chrono::duration<Rep, Period>& timeout, Predicate done) {
        return cond.wait_for(m_lock, timeout, std::move(done));
    }

private:
    std::unique_lock<std::recursive_mutex> m_lock;
};

class SCOPED_CAPABILITY ReadLock {
public:
    explicit ReadLock(SharedMutex& mutex) ACQUIRE_SHARED(mutex) : m_mutex(mutex) { m_mutex.lock_shared(); }
    ~ReadLock() RELEASE() { m_mutex.unlock_shared(); }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

private:
    SharedMutex& m_mutex;
};

class SCOPED_CAPABILITY WriteLock {
public:
    explicit WriteLock(SharedMutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~WriteLock() RELEASE() { m_mutex.unlock(); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    SharedMutex& m_mutex;
};

}  // namespace Utils
