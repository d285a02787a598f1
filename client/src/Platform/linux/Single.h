#pragma once

// The process-wide instance of T, made on the first call (thread-safe) and destroyed at exit.
template <typename T, typename Tag>
T& single() {
    static T instance;
    return instance;
}
