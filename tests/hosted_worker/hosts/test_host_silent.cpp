// A worker host that never publishes its name: it only waits to be ended, and goes with its parent.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

int main()
{
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        return 1;
    for (;;)
        pause();
}
