#pragma once

// Each notification interface lists its callbacks once, in slot order, as X(name, (parameters), (arguments)); these
// expand a list into the pure declarations of the interface's base and the empty bodies of its null delegate.
#define RZ_DECLARE_NOTIFICATION(name, params, args) virtual void name params = 0;
#define RZ_NULL_NOTIFICATION(name, params, args) \
    void name params override {}

// Null delegates ignore their parameters by design.
#define RZ_NULL_DELEGATE_BEGIN _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wunused-parameter\"")
#define RZ_NULL_DELEGATE_END _Pragma("GCC diagnostic pop")
