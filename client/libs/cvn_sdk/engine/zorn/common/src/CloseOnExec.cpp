#include "cvn_common/Utils/CloseOnExec.h"

#include <fcntl.h>

#include <cstring>

namespace Utils {

void markCloseOnExec(int fd) {
    if (fd < 0) return;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

std::string closeOnExecMode(const char* mode) {
    std::string out = mode ? mode : "";
    if (out.find('e') == std::string::npos) out += 'e';
    return out;
}

}  // namespace Utils
