// What the core posted to a player's message queue, taken without blocking:
// (what, (param1, param2)) in posting order, the queue's own FLUSH left out.
#pragma once

#include <utility>
#include <vector>

#include "kvmedia/kvplayer/ffplayer.h"

namespace kvplayertest {

using Msgs = std::vector<std::pair<int, std::pair<int, int>>>;

inline Msgs takeMessages(MessageQueue *queue)
{
    Msgs out;
    Message msg;
    while (msg_queue_get(queue, &msg, 0) == 1)
        if (msg.what != FFP_MSG_FLUSH)
            out.push_back({ msg.what, { msg.param1, msg.param2 } });
    return out;
}

}  // namespace kvplayertest
