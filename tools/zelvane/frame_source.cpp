/*
 * Gives out held frames first by swapping them out, then repeats how reading ended while they were
 * held, and only after that reads the input itself.
 */
#include "tools/zelvane/frame_source.h"

#include <utility>

FrameSource InputFrameSource(Y4mInput* input) {
  FrameSource source;
  source.input = input;
  return source;
}

FrameReadResult ReadSourceFrame(FrameSource* source, Y4mFrame* frame, std::string* error) {
  if (source->nextHeld < source->held.size()) {
    std::swap(*frame, source->held[source->nextHeld++]);
    return FrameReadResult::kFrame;
  }
  if (source->heldEnd != FrameReadResult::kFrame) {
    *error = source->heldEndError;
    return source->heldEnd;
  }
  return ReadNextY4mFrame(source->input, frame, error);
}
