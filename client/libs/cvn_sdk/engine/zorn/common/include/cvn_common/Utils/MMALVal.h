#pragma once

#include <cstdint>
#include <memory>

namespace Utils {

// Statistics of a value stream: the average covers the last `window` samples, minimum and maximum the whole life.
template <class T>
class MMALVal {
public:
    explicit MMALVal(uint32_t window) : values(std::make_unique<T[]>(window)), window(window) {}

    void add(T sample) {
        const uint32_t n = count;
        sum += sample;
        count = n + 1;
        if (count > window) {
            sum -= values[n % window];
            avg = sum / window;
        } else {
            avg = sum / count;
        }
        values[n % window] = sample;
        last = sample;
        if (n == 0 || sample < min) min = sample;
        if (n == 0 || sample > max) max = sample;
    }

    T min{};
    std::unique_ptr<T[]> values;
    T sum{};
    T avg{};
    uint32_t window;
    uint32_t count = 0;
    T max{};
    T last{};
};

}  // namespace Utils
