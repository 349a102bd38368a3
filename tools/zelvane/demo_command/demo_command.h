// `zelvane demo`: renders the demo clip, corrects it through the filter
// pipeline and reports the combing before and after.
#pragma once

#include <string>

struct DemoSettings {
  std::string directory = "zelvane-demo";
};

// Writes DIR/input.y4m, DIR/output.y4m and DIR/before-after.png and prints the
// settings and the combing measure of both clips. Returns the exit status.
int RunDemoCommand(const DemoSettings& settings);
