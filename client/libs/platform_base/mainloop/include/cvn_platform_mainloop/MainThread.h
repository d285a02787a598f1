#pragma once

#include <boost/function.hpp>

// Any thread, the main thread included. Queues fn to run once on the main thread and returns at once: fn never
// runs inside this call, and functions run in the order they were posted, across all threads. Functions posted
// while no main loop exists wait for the next one; a main loop drops what is still queued when it is destroyed.
// An exception escaping fn is logged at FLT and the loop goes on. An empty function is dropped.
void post_to_main_thread(const boost::function<void()>& fn);
