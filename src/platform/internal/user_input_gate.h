#pragma once

// The check of the user's input as a thread takes it. For the platform's own
// sources only.

#include "platform/message_queue.h"

namespace orvella {

// Whether the window of the message takes the user's input: it exists and
// neither it nor any of its parents is disabled. Takes the registry's lock.
bool AcceptsUserInput(const MSG& msg);

// AcceptsUserInput, for a message the calling thread, which owns the window,
// takes now: an accepted key message also sets the thread's key state.
bool TakeUserInput(const MSG& msg);

}  // namespace orvella
