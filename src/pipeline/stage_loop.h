// The loop every middle stage runs: it pops the stage's input queue and
// hands each message to the stage until the batch's end has been handed
// over.
#pragma once

#include "src/pipeline/pipeline_interfaces.h"

// on_message(IZelMessage*) takes over each message. An empty queue that
// cannot wait (its semaphores could not be made; scans refuse to start on
// one) answers a batch end of its own, so the stage ends instead of
// spinning.
template <typename OnMessage>
void for_each_message_of_batch(IMessageQueue* in, OnMessage on_message) {
  for (;;) {
    IZelMessage* message = nullptr;
    in->pop(&message);
    if (!message) message = create_message(IZelMessage::MID_BATCH_END, nullptr);
    const bool batch_end = message->type() == IZelMessage::MID_BATCH_END;
    on_message(message);
    if (batch_end) return;
  }
}
