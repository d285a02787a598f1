#include "async/TaskList.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <exception>

namespace async {
namespace {

constexpr int32_t kBeating = 1;

// Steps one job; an exception escaping the step counts as the end of the job.
bool stepFinished(job& j) {
    try {
        const bool finished = j();
        return finished || j.is_done();
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "[async] task step threw, task dropped: %s", e.what());
    } catch (...) {
        LOGF(Log::FLT, "[async] task step threw a non-standard exception, task dropped");
    }
    return true;
}

}  // namespace

task_list task_list_instance;

int task_list::run() {
    if (state != 0 && state != kBeating) return -1;
    walk();
    return kBeating;
}

void task_list::walk() {
    running = true;
    auto& next = lists[current() ^ 1u];
    next.clear();
    auto& now = lists[current()];
    // Jobs added during the walk go to `next`, so `now` does not change under the loop.
    for (size_t i = 0; i < now.size(); ++i) {
        std::shared_ptr<job> held = now[i];
        if (!held->is_done() && !stepFinished(*held)) {
            next.push_back(std::move(held));
            continue;
        }
        pending.erase(held.get());
    }
    running = false;
    ++beat;
}

void task_list::add(std::shared_ptr<job> j) {
    if (!j) {
        LOGF(Log::WRN, "[async] null task not added");
        return;
    }
    if (j->is_done()) {
        LOGF(Log::WRN, "[async] finished task not added");
        return;
    }
    if (!pending.insert(j.get()).second) {
        LOGF(Log::WRN, "[async] task already pending, not added again");
        return;
    }
    lists[current() ^ (running ? 1u : 0u)].push_back(std::move(j));
}

void task_list::clear() {
    // Moved out first: a job's destructor may add or clear tasks.
    std::vector<std::shared_ptr<job>> dropped[2] = {std::move(lists[0]), std::move(lists[1])};
    lists[0].clear();
    lists[1].clear();
    pending.clear();
}

void add_task(std::shared_ptr<job> j) {
    CVN_DCHECK_MAIN_THREAD();
    task_list_instance.add(std::move(j));
}

bool heartbit() {
    CVN_DCHECK_MAIN_THREAD();
    if (task_list_instance.beating()) {
        LOGF(Log::WRN, "[async] beat requested inside a beat; ignored");
        return false;
    }
    const bool finished = task_list_instance();
    return finished || task_list_instance.is_done();
}

size_t active_tasks() {
    CVN_DCHECK_MAIN_THREAD();
    return task_list_instance.active();
}

void force_clear() {
    CVN_DCHECK_MAIN_THREAD();
    task_list_instance.clear();
}

}  // namespace async
