/*
 * Decides from the processor's vendor, brand and AVX flag whether the video effects may run:
 * create hands out the Linux object, whose allowed goes through the base class to processorAllowed
 * with this machine's facts.
 */
#include "Platform/VirtualBackground/Restrictions.h"

#include "Platform/VirtualBackground/RestrictionsLinux.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/InstructionSet.h"

namespace VirtualBackground::Platform {

std::shared_ptr<Restrictions> Restrictions::create() { return std::make_shared<RestrictionsLinux>(); }

bool Restrictions::allowed() const { return processorAllowed(rz::InstructionSet::CPU_Rep); }

bool Restrictions::processorAllowed(const rz::InstructionSet::InstructionSet_Internal& cpu) {
    if (!cpu.isIntel() && !cpu.isAMD()) {
        LOGF(Log::WRN, "[effects] not supported cpu vendor %s", cpu.vendor.c_str());
        return false;
    }
    // This exemption must stand before the AVX test, since such a processor passes without
    // reporting AVX.
    if (cpu.vendor.find("GenuineIntel") != std::string::npos && cpu.brand.find("VirtualApple") != std::string::npos)
        return true;
    if (cpu.hasAVX()) return true;
    LOGF(Log::WRN, "[effects] no support for AVX cpu instructions");
    return false;
}

bool RestrictionsLinux::allowed() const { return Restrictions::allowed(); }

}  // namespace VirtualBackground::Platform
