#include "common/childprocess.h"

#include <sys/prctl.h>

#include <csignal>

void ChildProcess::dieWithParent(pid_t parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have gone before the request was made.
    if (::getppid() != parent)
        ::_exit(127);
}

void ChildProcess::setupChildProcess()
{
    dieWithParent(parent_);
}
