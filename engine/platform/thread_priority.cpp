/*
 * Switches the calling thread between SCHED_FIFO and the ordinary scheduler with
 * pthread_setschedparam. Entering lowers the requested priority to the system maximum, and leaving
 * uses priority 0 as SCHED_OTHER requires.
 */
#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

namespace quillo::dsp::platform {

bool enterRealTimePriority(int priority) noexcept
{
    sched_param param{};
    param.sched_priority = std::min(priority, sched_get_priority_max(SCHED_FIFO));
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

void leaveRealTimePriority() noexcept
{
    sched_param param{};
    param.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
}

}  // namespace quillo::dsp::platform
