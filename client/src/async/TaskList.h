#pragma once

#include "async/Task.h"

#include <memory>
#include <unordered_set>
#include <vector>

namespace async {

// The main-thread scheduler: every beat advances each pending job by one step, in the order the jobs were added.
// A job added during a beat is first run in the next beat. Main thread only.
class task_list final : public task<task_list> {
public:
    task_list() = default;
    task_list(const task_list&) = delete;
    task_list& operator=(const task_list&) = delete;
    ~task_list() = default;

    int run();

    // Refuses (and logs) a null job, a finished job and a job that is already pending: the first two would never
    // leave the list, the last would be stepped twice per beat.
    void add(std::shared_ptr<job> j);
    size_t active() const { return lists[current()].size(); }
    bool beating() const { return running; }
    void clear();

private:
    void walk();
    size_t current() const { return beat & 1u; }

    std::vector<std::shared_ptr<job>> lists[2];
    uint32_t beat = 0;
    bool running = false;
    // The jobs that the coming (or running) beat will still step: guards against adding one twice.
    std::unordered_set<const job*> pending;
};

extern task_list task_list_instance;

// Main thread only.
void add_task(std::shared_ptr<job> j);
// Runs one beat. A call made from inside a beat is ignored. Returns whether the task list has finished (never).
bool heartbit();
// The jobs of the current list: outside a beat, exactly the pending jobs.
size_t active_tasks();
// Drops every job without stepping it.
void force_clear();

}  // namespace async
