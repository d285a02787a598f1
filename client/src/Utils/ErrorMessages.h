#pragma once

#include "WebAPI/ValueStatus.h"

#include <functional>
#include <string>

// Declared only: the meeting module's interface reaches the account's, which reaches this one.
namespace Meeting {
struct StartResultInfo;
}

// The texts with which failures reach the user, translated through the global locale. Main thread.
namespace Validation {

std::string getErrorMessage(WebAPI::QueryResponseCode code, const std::string& notFound);
std::string getNotFoundErorrMessage(bool login);
std::string getLoginErrorMessage(WebAPI::QueryResponseCode code);
std::string getErrorMessage(const Meeting::StartResultInfo& info);
std::string getSessionTerminationMessage(const std::string& reason);
// Empty when the reason is not known.
std::string mapSessionTerminationMessage(const std::string& reason);
std::string getNetworkErrorMessage();
std::string getInstallerLaunchErrorMessage();

// The account's web address for a path (the account controller's webURL); the composition root sets it.
void setWebURLSource(std::function<std::string(const std::string& path)> source);

}  // namespace Validation
