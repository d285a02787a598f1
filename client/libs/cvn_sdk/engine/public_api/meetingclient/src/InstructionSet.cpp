#include "cvn_meetingclient/rz/InstructionSet.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace rz::InstructionSet {

CPU_Rep CPU_Rep::read() {
    CPU_Rep rep;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0, &a, &b, &c, &d)) return rep;
    const unsigned highest = a;
    char vendor[13] = {};
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    rep.vendor = vendor;
    if (highest >= 1 && __get_cpuid(1, &a, &b, &c, &d)) rep.f_1_ECX = c;
    if (__get_cpuid(0x80000000, &a, &b, &c, &d) && a >= 0x80000004) {
        char brand[49] = {};
        for (unsigned leaf = 0; leaf < 3; ++leaf) {
            __get_cpuid(0x80000002 + leaf, &a, &b, &c, &d);
            const unsigned words[4] = {a, b, c, d};
            std::memcpy(brand + leaf * 16, words, 16);
        }
        rep.brand = brand;
    }
#endif
    return rep;
}

const CPU_Rep& cpu() {
    static const CPU_Rep rep = CPU_Rep::read();
    return rep;
}

}  // namespace rz::InstructionSet
