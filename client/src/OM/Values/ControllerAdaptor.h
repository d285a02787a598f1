#pragma once

#include "cvn_platform_uikit/ValueFieldSetter.h"

#include "cvn_platform_uikit/Om.h"

#include <memory>
#include <utility>

namespace OM {

// The script object T over controller C: keeps the controller alive as long as any script or native holder keeps
// the object, and publishes its state. T lists getState in its passport.
template <class T, class C>
class ControllerAdaptor : public sciter::om::asset<T> {
public:
    explicit ControllerAdaptor(std::shared_ptr<C> controller) : m_controller(std::move(controller)) {}

    // A new map of the controller's current state record on every call; nothing is cached.
    sciter::value getState() { return sciter::serialization::toValue(m_controller->getState()); }

protected:
    const std::shared_ptr<C>& controller() const { return m_controller; }

private:
    std::shared_ptr<C> m_controller;
};

}  // namespace OM
