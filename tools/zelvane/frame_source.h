// Where the filter pipeline takes its frames from: a Y4M input (a file or a
// pipe), read in order, optionally after frames already taken from the same
// input and held in memory (--auto from a pipe holds the frames it decides
// on, then filters them and the rest of the stream).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zelvane/y4m_stream.h"

struct FrameSource {
  Y4mInput* input = nullptr;
  // Frames 0 .. held.size() - 1, given out first (swapped out as they go).
  std::vector<Y4mFrame> held;
  // How reading ended while the frames were held: kFrame when the input
  // goes on after them, else the end or the error (with its message) that
  // the source gives after the held frames.
  FrameReadResult heldEnd = FrameReadResult::kFrame;
  std::string heldEndError;
  size_t nextHeld = 0;
};

// A source reading `input` from where it stands.
FrameSource InputFrameSource(Y4mInput* input);

// The next frame: a held one, else the input's next.
FrameReadResult ReadSourceFrame(FrameSource* source, Y4mFrame* frame, std::string* error);
