// The zelvane command never harms the user's files and behaves on terminals
// and signals as command-line tools do: same-file refusal in every spelling,
// a clean stop on SIGINT and SIGTERM with whole frames only, terminal
// handling through a real pseudo-terminal, and the preview-only early stop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tool/tool_test_support.h"

extern char** environ;

namespace {

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Two of INPUT, OUTPUT and the preview name one file: refused with status 2
// and one line before anything is opened for writing, so the clip and an
// existing output keep every byte and no file appears.
TEST(ToolCli, SameFileIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    const char* setup;  // shell commands run first
    const char* command;
    const char* message;
  };
  const Case cases[] = {
      {"same name", "", "clip.y4m clip.y4m", "INPUT 'clip.y4m' and OUTPUT 'clip.y4m' are the same file"},
      {"dot slash", "", "clip.y4m ./clip.y4m", "INPUT 'clip.y4m' and OUTPUT './clip.y4m' are the same file"},
      {"through a directory", "mkdir sub", "clip.y4m sub/../clip.y4m", "are the same file"},
      {"symlink", "ln -s clip.y4m link.y4m", "clip.y4m link.y4m", "OUTPUT 'link.y4m' are the same file"},
      {"hard link", "ln clip.y4m hard.y4m", "hard.y4m clip.y4m", "INPUT 'hard.y4m' and OUTPUT 'clip.y4m'"},
      {"-o", "", "-o clip.y4m clip.y4m", "are the same file"},
      {"standard input", "", "- clip.y4m < clip.y4m", "standard input and OUTPUT 'clip.y4m' are the same file"},
      {"standard output appended", "", "clip.y4m >> clip.y4m",
       "INPUT 'clip.y4m' and standard output are the same file"},
      {"preview over the input", "", "--preview 0:clip.y4m clip.y4m out.y4m",
       "INPUT 'clip.y4m' and the preview 'clip.y4m' are the same file"},
      {"preview over an existing output", "", "--preview 0:keep.y4m clip.y4m keep.y4m",
       "OUTPUT 'keep.y4m' and the preview 'keep.y4m' are the same file"},
      {"preview over a new output", "", "--preview 0:new.y4m clip.y4m new.y4m",
       "OUTPUT 'new.y4m' and the preview 'new.y4m' are the same file"},
      {"preview through a symlink to the output", "ln -s keep.y4m view.png", "--preview 0:view.png clip.y4m keep.y4m",
       "OUTPUT 'keep.y4m' and the preview 'view.png' are the same file"},
  };
  const Y4mClip clip = RandomClip(" W16 H8 F25:1 It C444", 2, 21);
  const std::string clipBytes = SerializeClip(clip);
  const std::string keptBytes = "an output the user keeps";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    WriteFileBytes(scratch.File("clip.y4m"), clipBytes);
    WriteFileBytes(scratch.File("keep.y4m"), keptBytes);
    const CommandResult result =
        RunShell(std::string(c.setup) + "\n" + ToolCommand() + " --top-h 3 " + c.command, scratch.path);
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line of message: " << result.err;
    EXPECT_TRUE(ReadFileBytes(scratch.File("clip.y4m")) == clipBytes) << "the input was changed";
    EXPECT_EQ(ReadFileBytes(scratch.File("keep.y4m")), keptBytes);
    EXPECT_FALSE(FileExists(scratch.File("out.y4m")));
    EXPECT_FALSE(FileExists(scratch.File("new.y4m")));
  }
}

// A running tool, its standard input a pipe the test feeds.
struct RunningTool {
  pid_t pid = -1;
  int input = -1;
};

RunningTool StartTool(const std::vector<std::string>& arguments, const std::string& errorPath) {
  RunningTool tool;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return tool;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> words = {ZELVANE_TOOL_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The tool takes signals with their default disposition, as from a shell.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (posix_spawn(&tool.pid, ZELVANE_TOOL_PATH, &actions, &attributes, argv.data(), environ) != 0) {
    ADD_FAILURE() << "cannot start the tool";
    tool.pid = -1;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[0]);
  tool.input = pipeEnds[1];
  return tool;
}

bool WriteAll(int descriptor, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(descriptor, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// Waits until `path` holds exactly `bytes` bytes, for at most 30 seconds.
bool WaitForFileSize(const std::string& path, size_t bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && static_cast<size_t>(status.st_size) == bytes) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// SIGINT or SIGTERM while the tool waits for input: the frames already read
// are finished, a frame that arrived only in part is dropped, OUTPUT holds
// whole filtered frames only, and the status is 128 + the signal.
TEST(ToolCli, SignalStopsAfterWholeFrames) {
  struct Case {
    const char* name;
    int signal;
    bool partFrameInFlight;
    int exitCode;
  };
  const Case cases[] = {
      {"SIGINT with half a frame read", SIGINT, true, 130},
      {"SIGTERM between frames", SIGTERM, false, 143},
      {"SIGINT between frames", SIGINT, false, 130},
  };
  const Y4mClip clip = RandomClip(" W64 H32 F25:1 It C444", 4, 8);
  const PluginSettings settings = {{0, 0, 0, 5, 0, 0, 32, 64}, {0, 0, 0, 0}};
  const std::string header = "YUV4MPEG2" + clip.header.tagText + "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    RunningTool tool = StartTool({"--bottom-h", "5", "-", scratch.File("out.y4m")}, scratch.File("err.txt"));
    ASSERT_GT(tool.pid, 0);
    std::string sent = header;
    size_t wholeFrameBytes = header.size();
    for (size_t frame = 0; frame < 3; ++frame) {
      sent += "FRAME" + clip.frames[frame].parameters + "\n";
      sent.append(clip.frames[frame].data.begin(), clip.frames[frame].data.end());
      wholeFrameBytes = sent.size();
    }
    if (c.partFrameInFlight) {
      sent += "FRAME\n";
      sent.append(clip.frames[3].data.begin(), clip.frames[3].data.begin() + 1000);
    }
    ASSERT_TRUE(WriteAll(tool.input, sent));
    // The three whole frames come out first: the tool now waits for more.
    EXPECT_TRUE(WaitForFileSize(scratch.File("out.y4m"), wholeFrameBytes));
    kill(tool.pid, c.signal);
    int status = 0;
    ASSERT_EQ(waitpid(tool.pid, &status, 0), tool.pid);
    close(tool.input);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    EXPECT_EQ(ReadFileBytes(scratch.File("err.txt")), "zelvane: interrupted after 3 frames\n");
    const std::string written = ReadFileBytes(scratch.File("out.y4m"));
    ASSERT_EQ(written.size(), wholeFrameBytes);
    const Y4mClip output = ParseClip(written);
    ASSERT_EQ(output.frames.size(), 3u);
    for (size_t frame = 0; frame < 3; ++frame) {
      EXPECT_EQ(output.frames[frame].data, ReferenceFilteredFrame(clip, frame, settings, true)) << frame;
    }
  }
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Through a pseudo-terminal: video is never written onto a terminal, a
// terminal as the only input gets a hint instead of a silent wait, and the
// progress line is one line without escape sequences, with percent and time
// left for a regular file.
TEST(ToolCli, TerminalHandling) {
  struct Case {
    const char* name;
    const char* script;  // $Z is the tool
    int exitCode;
    const char* shown;     // expected on the terminal
    const char* notShown;  // never on the terminal
    bool wroteOutput;      // out.y4m holds the filtered clip
  };
  const Case cases[] = {
      {"video to the terminal", "$Z --top-h 2 in.y4m", 2,
       "will not write binary video to a terminal: name an OUTPUT file (or -o FILE), or pipe", "YUV4MPEG2", false},
      {"a terminal named as OUTPUT", "$Z in.y4m /dev/tty", 2, "will not write binary video to the terminal '/dev/tty'",
       "YUV4MPEG2", false},
      {"terminal as the only input", "$Z -o out.y4m", 2,
       "standard input is a terminal, not a Y4M stream: name an INPUT file, or pipe one in", "YUV4MPEG2", false},
      {"terminal as the estimate's only input", "$Z estimate", 2,
       "standard input is a terminal, not a Y4M stream: name an INPUT file, or pipe one in (ffmpeg -i in.mkv -f "
       "yuv4mpegpipe - | zelvane estimate ...); see zelvane estimate --help",
       "misalignment", false},
      {"progress from a file", "$Z --top-h 2 in.y4m out.y4m", 0, "zelvane: 6/6 frames  100%", "YUV4MPEG2", true},
      {"progress from a pipe", "cat in.y4m | $Z --top-h 2 | cat > out.y4m", 0, "zelvane: 6 frames  ", "%", true},
      {"quiet", "$Z --quiet --top-h 2 in.y4m -o out.y4m", 0, "", "zelvane", true},
      {"preview only", "$Z --preview 1:p.png in.y4m", 0, "zelvane: 2/2 frames  100%", "YUV4MPEG2", false},
  };
  const Y4mClip clip = RandomClip(" W48 H16 F25:1 It C444", 6, 4);
  const PluginSettings settings = {{0, 2, 0, 0, 0, 0, 16, 48}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    WriteFileBytes(scratch.File("in.y4m"), SerializeClip(clip));
    const CommandResult result = RunShellInTerminal("Z=" + ToolCommand() + "\n" + c.script, scratch.path);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out;
    EXPECT_NE(result.out.find(c.shown), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find(c.notShown), std::string::npos) << result.out;
    // One line: updates rewrite it in place, one newline ends it, with
    // carriage returns and spaces only: an escape sequence would show as
    // text on an old Windows console.
    if (!result.out.empty()) {
      EXPECT_EQ(CountOf(result.out, "\n"), 1u) << result.out;
    }
    EXPECT_EQ(result.out.find('\033'), std::string::npos) << result.out;
    if (c.wroteOutput) {
      const Y4mClip output = ParseClip(ReadFileBytes(scratch.File("out.y4m")));
      ASSERT_EQ(output.frames.size(), clip.frames.size());
      EXPECT_EQ(output.frames[5].data, ReferenceFilteredFrame(clip, 5, settings, true));
    } else {
      EXPECT_FALSE(FileExists(scratch.File("out.y4m")));
    }
  }
}

// With --preview and nothing reading the video, reading stops after the
// preview frame: the frames after it are garbage here, which a full run
// refuses.
TEST(ToolCli, PreviewOnlyStopsAfterItsFrame) {
  struct Case {
    const char* command;
    int exitCode;
    const char* message;  // stderr; empty when nothing is expected
  };
  const Case cases[] = {
      {"--preview 1:p.png in.y4m /dev/null", 0, ""},
      {"--preview 1:p.png -o /dev/null in.y4m", 0, ""},
      {"--preview 1:p.png in.y4m > /dev/null", 0, ""},
      {"--preview 1:p.png < in.y4m > /dev/null", 0, ""},
      // A real OUTPUT reads on, meets the garbage and fails; the preview
      // frame came before it.
      {"--preview 1:p.png in.y4m out.y4m", 1, "zelvane: frame 2: expected a FRAME marker, found 'garbag'\n"},
  };
  const Y4mClip clip = RandomClip(" W24 H8 F25:1 It C444", 3, 6);
  Y4mClip firstTwo = clip;
  firstTwo.frames.pop_back();
  // The preview of a full run over the clean clip: frame 1 has odd parity,
  // so --field-rate shows whether the frame kept its stream number.
  const std::string arguments = " --top-h 4 --bottom-h -4 --field-rate ";
  ScratchDirectory reference;
  WriteFileBytes(reference.File("in.y4m"), SerializeClip(clip));
  ASSERT_EQ(RunShell(ToolCommand() + arguments + "--preview 1:p.png in.y4m out.y4m", reference.path).exitCode, 0);
  const std::string fullRunPreview = ReadFileBytes(reference.File("p.png"));
  ASSERT_GT(fullRunPreview.size(), 8u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ScratchDirectory scratch;
    WriteFileBytes(scratch.File("in.y4m"), SerializeClip(firstTwo) + "garbage, not a frame");
    const CommandResult result = RunShell(ToolCommand() + arguments + c.command, scratch.path);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_EQ(result.err, c.message);
    EXPECT_TRUE(ReadFileBytes(scratch.File("p.png")) == fullRunPreview) << "the preview differs from a full run's";
  }
}

}  // namespace
