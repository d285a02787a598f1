#include "cvn_meetingclient/rz/DelegatesProvider.h"

#include <boost/make_shared.hpp>

namespace rz {

DelegatesProvider::~DelegatesProvider() = default;

namespace factory {

boost::shared_ptr<IDelegatesConfiguration> createDelegateProvider() { return boost::make_shared<DelegatesProvider>(); }

}  // namespace factory
}  // namespace rz
