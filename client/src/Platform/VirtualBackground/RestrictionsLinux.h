#pragma once

#include "Platform/VirtualBackground/Restrictions.h"

namespace VirtualBackground::Platform {

// No system-version gate here: only the processor decides.
class RestrictionsLinux final : public Restrictions {
public:
    bool allowed() const override;
};

}  // namespace VirtualBackground::Platform
