#pragma once

#include <cstdint>

namespace async {

// Anything the main-thread task list can hold. Jobs are always owned by a shared pointer made together with the
// concrete object, so the owner destroys the concrete type; the destructor is not virtual and not public here.
class job {
public:
    // True once the job has finished.
    virtual bool is_done() const = 0;
    // Advances the job by one step; true when it finished in this call.
    virtual bool operator()() = 0;

protected:
    job() = default;
    job(const job&) = default;
    job& operator=(const job&) = default;
    ~job() = default;
};

// Turns a class with a resumable `int run()` into a job. run() looks at `state`, continues at that resume point
// (0: from the top) and returns the point to resume at on the next beat, or -1 when finished. A run() that finds
// a state it does not know returns -1.
template <class T>
class task : public job {
public:
    bool is_done() const override { return state == -1; }
    bool operator()() override {
        if (is_done()) return false;
        state = static_cast<T*>(this)->run();
        return is_done();
    }
    // Back to the first step: the next step runs from the top, even after the task had finished.
    void reset() { state = 0; }

protected:
    ~task() = default;

    int32_t state = 0;
};

}  // namespace async
