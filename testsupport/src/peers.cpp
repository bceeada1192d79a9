// Peer programs: started directly with posix_spawn (no shell, so file names never reach a
// command interpreter), stdout and stderr collected through pipes, killed at the time limit.
#include "zandu_test/peers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

// Handed to posix_spawn as it is, so a peer sees the environment of the test process, PATH
// included.
extern char** environ;

namespace zandu_test {
namespace {

// Leaves -1 in the caller's variable, which run() reads as closed. Closing twice therefore does
// nothing, and cannot hit a descriptor number that has been reused.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Drops one '\r' at the end of a line so that CRLF output still matches tags such as [STREAM].
// Empty lines are kept, but a final newline adds none: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// ffprobe's default writer: [SECTION] key=value ... [/SECTION]
std::vector<Fields> parse_sections(const std::string& text, const std::string& section) {
  std::vector<Fields> out;
  const std::string open = "[" + section + "]", close = "[/" + section + "]";
  // Points at the newest element of out, and is set again after each emplace_back because growth
  // can move the elements. It is null between sections, where lines are skipped.
  Fields* current = nullptr;
  for (const auto& line : split_lines(text)) {
    if (line == open) {
      out.emplace_back();
      current = &out.back();
    } else if (line == close) {
      current = nullptr;
    } else if (current) {
      // The first '=' splits the line, so a value may hold more of them: "TAG:title=a=b" gives the
      // value "a=b". Tags of nested sections have no '=' and are passed over, so the nested keys
      // land in the enclosing section, where a repeated key keeps its last value.
      auto eq = line.find('=');
      if (eq != std::string::npos) (*current)[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return out;
}

// head is a copy that grows and is returned, so calls can be nested to build a command from left
// to right without touching the caller's lists.
std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

}  // namespace

// A name with a slash is checked as given, without a search. Other names are looked up in the PATH
// directories in order and the first match wins. An empty result means not found, which is what
// peer_available() and run() test for.
std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string paths = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The last entry has no ':' after it, so its end is set to size() and the next start is size() +
  // 1, which ends the loop. For "/a:/b" start takes the values 0, 3 and 6.
  while (start <= paths.size()) {
    size_t end = paths.find(':', start);
    if (end == std::string::npos) end = paths.size();
    std::string dir = paths.substr(start, end - start);
    // An empty entry, as in "/a::/b", is skipped here, whereas a shell would take it as the
    // current directory.
    if (!dir.empty()) {
      std::string candidate = dir + "/" + name;
      struct stat st;
      // access() with X_OK also succeeds for a directory that may be searched, so the regular-file
      // test keeps a directory of the same name from being picked.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    start = end + 1;
  }
  return {};
}

bool peer_available(const std::string& name) { return !find_program(name).empty(); }

// Starts the program, moves data through three pipes in one poll loop until both outputs reach end
// of file, then reaps the child. When nothing could be started the result comes back with
// exit_code as it was initialised, so callers judge the run by ok() and read err for the reason,
// if one was set.
RunResult run(const std::vector<std::string>& argv, int timeout_seconds, const std::string& input) {
  RunResult result;
  if (argv.empty()) return result;
  const std::string program = find_program(argv[0]);
  if (program.empty()) {
    result.err = "program not found: " + argv[0];
    return result;
  }
  int out_pipe[2], err_pipe[2], in_pipe[2];
  // O_CLOEXEC closes the original pipe ends in the child at exec, while the copies made by adddup2
  // stay open. Without it the child would hold the write end of its own stdin and would not see
  // end of file there.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return result;
  }
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) {
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) ::close(fd);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Group id 0 makes the child the leader of a new process group numbered by its pid. The
  // kill(-pid) at the time limit then also reaches processes it started in that group, such as the
  // commands of "sh -c".
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);

  // The pointers borrow the strings in argv, which outlive the call, and the list must end in a
  // null pointer. The child's argv[0] stays the name the caller gave; the resolved path is passed
  // separately.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  int in_read = in_pipe[0], in_write = in_pipe[1], out_read = out_pipe[0], out_write = out_pipe[1],
      err_read = err_pipe[0], err_write = err_pipe[1];
  // The parent has to drop its copies of the child's ends. As long as it held a write end of
  // stdout or stderr, read() would not report end of file and the loop would run to the deadline.
  close_fd(in_read);
  close_fd(out_write);
  close_fd(err_write);
  if (rc != 0) {
    close_fd(in_write);
    close_fd(out_read);
    close_fd(err_read);
    result.err = "cannot start " + program;
    return result;
  }
  ::fcntl(in_write, F_SETFL, O_NONBLOCK);
  // Bytes of input already sent. The write end is non-blocking because a large input goes out in
  // parts: a blocking write could wait on a full stdin pipe while the child waits for its full
  // stdout pipe to be read.
  size_t input_pos = 0;
  // With nothing to send, the child finds its stdin at end of file from the start.
  if (input.empty()) close_fd(in_write);

  // One deadline for the whole loop, not a fresh limit for each wait. steady_clock is not moved by
  // changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  char buf[65536];
  // The stdin pipe is left out of the condition: once both outputs are closed, input not yet sent
  // is dropped.
  while (out_read >= 0 || err_read >= 0) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      result.timed_out = true;
      ::kill(-pid, SIGKILL);
      break;
    }
    // Rounded down, so with less than a millisecond left poll() returns at once and the loop comes
    // round until the deadline test ends it.
    int wait_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
    // Rebuilt in each pass from the descriptors still open, so a closed pipe drops out by itself.
    pollfd fds[3];
    int n = 0;
    if (out_read >= 0) fds[n++] = {out_read, POLLIN, 0};
    if (err_read >= 0) fds[n++] = {err_read, POLLIN, 0};
    if (in_write >= 0) fds[n++] = {in_write, POLLOUT, 0};
    int ready = ::poll(fds, n, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      // After a poll() that ran out of time every revents is 0 and the loop goes back to the
      // deadline test. A hang-up or error also counts as an event: the read() or write() below
      // then returns the end of file or the error.
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_write) {
        ssize_t w = ::write(in_write, input.data() + input_pos, input.size() - input_pos);
        if (w > 0) input_pos += static_cast<size_t>(w);
        // EAGAIN says that the pipe is full again, so input_pos stays and the write is repeated at
        // the next POLLOUT.
        if (w < 0 && errno != EAGAIN) close_fd(in_write);
        // Closing after the last byte is what gives the child its end of file; a program such as
        // cat would otherwise wait for more until the time limit.
        if (input_pos >= input.size()) close_fd(in_write);
        continue;
      }
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (fds[i].fd == out_read ? result.out : result.err).append(buf, static_cast<size_t>(r));
      } else if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) {
        // Reached at end of file or on a lasting read error. The other stream may still carry
        // data, so just this one is closed.
        if (fds[i].fd == out_read) close_fd(out_read);
        else close_fd(err_read);
      }
    }
  }
  close_fd(in_write);
  close_fd(out_read);
  close_fd(err_read);
  int status = 0;
  // A signal can interrupt the wait. It is repeated so that the child is reaped and status is
  // filled in.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child that was stopped at the time limit or ended by a signal leaves exit_code at its
  // initial value, so it cannot pass for exit code 0.
  if (!result.timed_out && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

// ---- ffprobe ------------------------------------------------------------------------
std::vector<Fields> probe_streams(const std::string& file, const std::vector<std::string>& extra_args) {
  // extra_args stand before the file name, where a caller can add selections such as
  // "-select_streams v:0". A failed run and a file without streams both give an empty list.
  auto r = run(with(with({"ffprobe", "-v", "error", "-show_streams"}, extra_args), {file}));
  return r.ok() ? parse_sections(r.out, "STREAM") : std::vector<Fields>{};
}

std::vector<Fields> probe_frames(const std::string& file, const std::string& stream_selector,
                                 const std::vector<std::string>& extra_args) {
  auto r = run(with(with({"ffprobe", "-v", "error", "-select_streams", stream_selector, "-show_frames"}, extra_args),
                    {file}));
  return r.ok() ? parse_sections(r.out, "FRAME") : std::vector<Fields>{};
}

int probe_regular_gop_length(const std::string& file) {
  std::vector<int> intra;
  const std::vector<Fields> frames = probe_frames(file);
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto type = frames[i].find("pict_type");
    if (type != frames[i].end() && type->second == "I") intra.push_back(int(i));
  }
  return intra.size() >= 3 ? intra[2] - intra[1] : 0;
}

std::vector<Fields> probe_packets(const std::string& file, const std::string& stream_selector,
                                  const std::vector<std::string>& extra_args) {
  auto r = run(with(with({"ffprobe", "-v", "error", "-select_streams", stream_selector, "-show_packets"}, extra_args),
                    {file}));
  return r.ok() ? parse_sections(r.out, "PACKET") : std::vector<Fields>{};
}

// The hexdump ffprobe prints for -show_data, read back into bytes.
std::vector<uint8_t> probe_extradata(const std::string& file, size_t stream) {
  RunResult r = run({find_program("ffprobe"), "-v", "error", "-select_streams", std::to_string(stream), "-show_entries",
                     "stream=extradata", "-show_data", "-of", "default=nw=1", file});
  std::vector<uint8_t> out;
  size_t at = 0;
  // The ": " ends the offset at the head of a dump line. The next 40 characters hold the digits of
  // 16 bytes, 32 digits and 8 spaces, so the text column to their right is not read.
  while ((at = r.out.find(": ", at)) != std::string::npos) {
    const size_t line = r.out.find('\n', at);
    const std::string hex = r.out.substr(at + 2, 40);
    for (size_t i = 0; i + 1 < hex.size();) {
      if (hex[i] == ' ') {
        ++i;
        continue;
      }
      // Digits are taken in pairs, so "0164 001f" gives 01, 64, 00 and 1f. Anything else ends the
      // line's data. The casts keep a negative char out of isxdigit().
      if (!isxdigit(uint8_t(hex[i])) || !isxdigit(uint8_t(hex[i + 1]))) break;
      out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
      i += 2;
    }
    // Skips to the end of the line before searching again, because the text column may itself
    // contain ": ".
    at = line == std::string::npos ? r.out.size() : line;
  }
  return out;
}

Fields probe_format(const std::string& file, const std::vector<std::string>& extra_args) {
  auto r = run(with(with({"ffprobe", "-v", "error", "-show_format"}, extra_args), {file}));
  if (!r.ok()) return {};
  auto sections = parse_sections(r.out, "FORMAT");
  return sections.empty() ? Fields{} : sections.front();
}

std::vector<ProbedProgram> probe_programs(const std::string& file, const std::vector<std::string>& extra_args) {
  auto r = run(with(with({"ffprobe", "-v", "error", "-show_programs"}, extra_args), {file}));
  std::vector<ProbedProgram> out;
  if (!r.ok()) return out;
  // prog is the program being read, and current the Fields that take its key=value lines: the
  // program's own, or those of a stream between [STREAM] and [/STREAM]. A stream listed outside a
  // program is ignored, since prog is null there. Both pointers are renewed whenever the vector
  // they point into grows.
  ProbedProgram* prog = nullptr;
  Fields* current = nullptr;
  for (const auto& line : split_lines(r.out)) {
    if (line == "[PROGRAM]") {
      out.emplace_back();
      prog = &out.back();
      current = &prog->fields;
    } else if (line == "[/PROGRAM]") {
      prog = nullptr;
      current = nullptr;
    } else if (line == "[STREAM]" && prog) {
      prog->streams.emplace_back();
      current = &prog->streams.back();
    } else if (line == "[/STREAM]" && prog) {
      current = &prog->fields;
    } else if (current) {
      auto eq = line.find('=');
      if (eq != std::string::npos) (*current)[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return out;
}

// ---- ffmpeg -------------------------------------------------------------------------
std::optional<std::vector<uint8_t>> copy_stream_data(const std::string& file, const std::string& stream_selector,
                                                     const std::vector<std::string>& input_args) {
  // A writable array, because mkstemp puts the real name over the X's. It also creates the file,
  // which reserves the name; ffmpeg() passes -y, so ffmpeg may overwrite it.
  char name[] = "/tmp/zandu_copy_XXXXXX";
  int fd = ::mkstemp(name);
  if (fd < 0) return std::nullopt;
  ::close(fd);
  // The data muxer writes packet payloads one after another without a container, so the file read
  // back holds just the stream's bytes.
  auto r = ffmpeg(with(with(input_args, {"-i", file, "-map", stream_selector, "-c", "copy", "-f", "data"}), {name}));
  std::optional<std::vector<uint8_t>> out;
  if (r.ok()) out = read_file(name);
  ::unlink(name);
  return out;
}

namespace {

// Read at every ffmpeg() call, so a change holds for all later ones in the process. A value of 0
// or less turns the added option off.
int g_output_threads = 1;

// ffmpeg's encoders pick their thread count from the processors the program may use (its own
// video encoders cut a picture into as many slice jobs, libx264 runs as many frame threads), and
// every count codes other bytes: a file made on eight processors differs from one made on
// fifteen. The output (the last argument) gets one thread unless the caller chose a count after
// the last input, so what the tests make is the same on every machine. A run without an input
// or an output (-h, -encoders) is left alone, and decoding keeps ffmpeg's choice: its decoders
// give the same pictures at any count.
std::vector<std::string> with_fixed_encoder_threads(std::vector<std::string> args) {
  if (args.empty() || g_output_threads <= 0) return args;
  const std::string& output = args.back();
  // "-" is standard output and counts as an output; any other last argument with a leading dash is
  // an option, as in {"-encoders"}, and means that there is no output.
  if (output != "-" && (output.empty() || output[0] == '-')) return args;
  // Index just past the last input's name. {"-i", "a", "-c", "copy", "out"} gives 2, and the
  // result is -i a -c copy -threads 1 out.
  size_t after_inputs = 0;
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "-i") after_inputs = i + 2;
  // Reaching size() means that the last argument is itself the input's name, so no output follows
  // it.
  if (after_inputs == 0 || after_inputs >= args.size()) return args;
  // Looks at output options alone: a -threads before the last -i belongs to an input and does not
  // stop the insertion. A form with a stream, such as -threads:v, counts as the caller's choice.
  for (size_t i = after_inputs; i + 1 < args.size(); ++i)
    if (args[i] == "-threads" || args[i].rfind("-threads:", 0) == 0) return args;
  // The insertion may move the strings, so the reference output must not be used after it.
  args.insert(args.end() - 1, {"-threads", std::to_string(g_output_threads)});
  return args;
}

}  // namespace

void set_ffmpeg_output_threads(int threads) { g_output_threads = threads; }

RunResult ffmpeg(const std::vector<std::string>& args, int timeout_seconds) {
  // The thread option is added here, so commands that go straight to run(), such as those of
  // decodes_cleanly() and compare_with_filter(), do not get it.
  return run(with({"ffmpeg", "-hide_banner", "-nostdin", "-y", "-v", "error"}, with_fixed_encoder_threads(args)),
             timeout_seconds);
}

bool decodes_cleanly(const std::string& file, std::string* err, const std::vector<std::string>& input_args) {
  auto r = run(with(with({"ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-xerror"}, input_args),
                    {"-i", file, "-f", "null", "-"}),
               300);
  if (err) *err = r.err;
  // Exit code 0 is not enough, since ffmpeg can report damage and still finish. At "-v error" any
  // text besides white space is such a report.
  return r.ok() && r.err.find_first_not_of(" \r\n\t") == std::string::npos;
}

std::string mediainfo_inform(const std::string& file, const std::string& inform) {
  auto r = run({"mediainfo", "--Inform=" + inform, file});
  if (!r.ok()) return {};
  while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r')) r.out.pop_back();
  return r.out;
}

std::vector<std::string> framemd5(const std::string& file, const std::string& stream_selector,
                                  const std::vector<std::string>& output_args) {
  return framemd5_decoded(file, {}, stream_selector, output_args);
}

std::vector<std::string> framemd5_decoded(const std::string& file, const std::vector<std::string>& input_args,
                                          const std::string& stream_selector,
                                          const std::vector<std::string>& output_args) {
  auto r = ffmpeg(with(with(with(input_args, {"-i", file, "-map", "0:" + stream_selector}), output_args),
                       {"-f", "framemd5", "-"}));
  std::vector<std::string> hashes;
  if (!r.ok()) return hashes;
  for (const auto& line : split_lines(r.out)) {
    if (line.empty() || line[0] == '#') continue;
    // The hash is the last field of a comma-separated line, with padding spaces before it. Header
    // lines start with '#' and were skipped above.
    auto comma = line.rfind(',');
    if (comma == std::string::npos) continue;
    auto hash = line.substr(comma + 1);
    hash.erase(0, hash.find_first_not_of(' '));
    hashes.push_back(hash);
  }
  return hashes;
}

std::optional<std::vector<uint8_t>> decode_raw_video(const std::string& file, const std::string& pix_fmt) {
  return decode_raw_video_with(file, {}, pix_fmt);
}

std::optional<std::vector<uint8_t>> decode_raw_video_with(const std::string& file, const std::vector<std::string>& input_args,
                                                          const std::string& pix_fmt) {
  // passthrough hands on each decoded picture once. A frame-rate conversion could repeat or drop
  // some, and the pictures would no longer match the decoder's output one to one.
  auto r = ffmpeg(with(with({}, input_args),
                       {"-i", file, "-map", "0:v:0", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", pix_fmt, "-"}));
  if (!r.ok()) return std::nullopt;
  return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

std::optional<std::vector<int16_t>> decode_pcm16(const std::string& file, int* channels, int* sample_rate,
                                                 const std::vector<std::string>& input_args) {
  auto r = ffmpeg(with(with({}, input_args), {"-i", file, "-map", "0:a:0", "-f", "s16le", "-c:a", "pcm_s16le", "-"}));
  if (!r.ok()) return std::nullopt;
  // Raw PCM has no header, so the channel count and rate need a second run, by ffprobe, with the
  // same input options. It is skipped when the caller wants neither; a field that is absent reads
  // as 0 through atoi().
  if (channels || sample_rate) {
    auto streams = probe_streams(file, with(with({}, input_args), {"-select_streams", "a:0"}));
    if (streams.empty()) return std::nullopt;
    if (channels) *channels = std::atoi(streams[0]["channels"].c_str());
    if (sample_rate) *sample_rate = std::atoi(streams[0]["sample_rate"].c_str());
  }
  // Samples of all channels are interleaved, and an odd byte at the end is dropped by the
  // division. The copy takes the bytes as they lie, which suits a little-endian host.
  std::vector<int16_t> samples(r.out.size() / 2);
  std::memcpy(samples.data(), r.out.data(), samples.size() * 2);
  return samples;
}

std::optional<std::vector<uint8_t>> convert_raw_picture(const std::vector<uint8_t>& picture, int width, int height,
                                                        const std::string& in_pix_fmt, const std::string& out_pix_fmt,
                                                        const std::string& scale_options,
                                                        const std::vector<std::string>& output_args) {
  TempDir scratch;
  const std::string in = scratch.file("picture.raw");
  if (!write_file(in, picture)) return std::nullopt;
  // Raw bytes describe nothing themselves, so the pixel format and size must stand before -i,
  // where they apply to the input. The same options after it set the output.
  std::vector<std::string> args = {"-f", "rawvideo", "-pix_fmt", in_pix_fmt, "-s",
                                   std::to_string(width) + "x" + std::to_string(height), "-i", in, "-frames:v", "1",
                                   "-vf", scale_options.empty() ? std::string("scale") : "scale=" + scale_options};
  args = with(args, output_args);
  args = with(args, {"-f", "rawvideo", "-pix_fmt", out_pix_fmt, "-"});
  auto r = ffmpeg(args);
  if (!r.ok()) return std::nullopt;
  return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

std::optional<std::vector<uint8_t>> lavfi_raw_picture(const std::string& source, const std::string& filters,
                                                      const std::string& pix_fmt) {
  // Sources such as smptebars have no end of their own; the limit of one frame is what stops
  // ffmpeg.
  std::vector<std::string> args = {"-f", "lavfi", "-i", source, "-frames:v", "1"};
  if (!filters.empty()) args = with(args, {"-vf", filters});
  args = with(args, {"-f", "rawvideo", "-pix_fmt", pix_fmt, "-"});
  auto r = ffmpeg(args);
  if (!r.ok()) return std::nullopt;
  return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

namespace {

// What ffmpeg's comparison filter `filter` (psnr, ssim) printed at its end over `distorted`
// and `reference`. Coded inputs are decoded to raw frames first, every picture in decoding
// output order: elementary streams carry no time stamps, and ffmpeg's guesses would pair
// pictures with the wrong frames (or drop and repeat some) inside a filter graph. The raw
// inputs are then paired by order.
std::optional<std::string> compare_with_filter(const std::string& distorted, const std::string& reference,
                                               const std::vector<std::string>& distorted_args,
                                               const std::vector<std::string>& reference_args, const std::string& filter) {
  auto arg_after = [](const std::vector<std::string>& args, const std::string& key) -> std::string {
    for (size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == key) return args[i + 1];
    return {};
  };
  // One format for whatever has to be decoded: the reference's if given, then the distorted
  // side's, then yuv420p. A coded file is thus decoded to the format of the raw file it is
  // compared with.
  std::string pix_fmt = arg_after(reference_args, "-pix_fmt");
  if (pix_fmt.empty()) pix_fmt = arg_after(distorted_args, "-pix_fmt");
  if (pix_fmt.empty()) pix_fmt = "yuv420p";
  TempDir scratch;
  auto as_raw = [&](const std::string& file, const std::vector<std::string>& args,
                    const std::string& name) -> std::optional<std::pair<std::string, std::vector<std::string>>> {
    // Options given by the caller mean that the file is raw already and is used in place. Without
    // them it is decoded into scratch, and ffprobe's width and height become the -s option.
    if (!args.empty()) return std::make_pair(file, args);
    auto streams = probe_streams(file, {"-select_streams", "v:0"});
    if (streams.empty()) return std::nullopt;
    auto frames = decode_raw_video(file, pix_fmt);
    if (!frames) return std::nullopt;
    const std::string raw = scratch.file(name);
    if (!write_file(raw, *frames)) return std::nullopt;
    return std::make_pair(raw, std::vector<std::string>{"-f", "rawvideo", "-pix_fmt", pix_fmt, "-s",
                                                        streams[0]["width"] + "x" + streams[0]["height"]});
  };
  auto d = as_raw(distorted, distorted_args, "distorted.yuv");
  auto r = as_raw(reference, reference_args, "reference.yuv");
  if (!d || !r) return std::nullopt;
  // Goes to run() directly because the filters print their totals at info level, which the "-v
  // error" of ffmpeg() would hide.
  std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-nostdin", "-v", "info"};
  argv = with(with(argv, d->second), {"-i", d->first});
  // The distorted side is input 0 and the reference input 1. setpts=N replaces each time stamp by
  // the picture's number, so picture n of one side meets picture n of the other.
  argv = with(with(argv, r->second),
              {"-i", r->first, "-lavfi", "[0:v]setpts=N[d];[1:v]setpts=N[r];[d][r]" + filter, "-f", "null", "-"});
  auto out = run(argv, 300);
  if (!out.ok()) return std::nullopt;
  return out.err;
}

// The number after `key` at or after `from` in `text` (`inf_value` for "inf"), 0 without one.
double value_after(const std::string& text, size_t from, const char* key, double inf_value) {
  auto k = text.find(key, from);
  if (k == std::string::npos) return 0;
  // atof() stops at the first character that is not part of the number, so "41.5 u:40" reads as
  // 41.5.
  std::string v = text.substr(k + std::strlen(key), 16);
  if (v.rfind("inf", 0) == 0) return inf_value;
  return std::atof(v.c_str());
}

}  // namespace

std::optional<Psnr> psnr(const std::string& distorted, const std::string& reference,
                         const std::vector<std::string>& distorted_args, const std::vector<std::string>& reference_args) {
  auto err = compare_with_filter(distorted, reference, distorted_args, reference_args, "psnr");
  if (!err) return std::nullopt;
  // The last match is the closing summary. The space in " u:" and " v:" below keeps those keys
  // from matching the tail of a longer word.
  auto pos = err->rfind("PSNR y:");
  if (pos == std::string::npos) return std::nullopt;
  Psnr p;
  p.y = value_after(*err, pos, "y:", 1000);
  p.u = value_after(*err, pos, " u:", 1000);
  p.v = value_after(*err, pos, " v:", 1000);
  p.average = value_after(*err, pos, " average:", 1000);
  return p;
}

std::optional<Ssim> ssim(const std::string& distorted, const std::string& reference,
                         const std::vector<std::string>& distorted_args, const std::vector<std::string>& reference_args) {
  auto err = compare_with_filter(distorted, reference, distorted_args, reference_args, "ssim");
  if (!err) return std::nullopt;
  auto pos = err->rfind("SSIM Y:");
  if (pos == std::string::npos) return std::nullopt;
  Ssim s;
  // Identical planes print as "1.000000 (inf)". The text is read from right after the key, so the
  // ratio is taken and not the decibel figure in brackets.
  s.y = value_after(*err, pos, "Y:", 1);
  s.u = value_after(*err, pos, " U:", 1);
  s.v = value_after(*err, pos, " V:", 1);
  s.all = value_after(*err, pos, " All:", 1);
  return s;
}

// ---- arithmetic -----------------------------------------------------------------------
std::vector<uint8_t> rgb_channels_8bit(const std::vector<uint8_t>& p, int bpp, bool rgb565) {
  std::vector<uint8_t> out;
  // Bytes at the end that do not fill a pixel are ignored. bpp has to be at least 2: it is the
  // loop's step, and the packed case reads p[k + 1].
  for (size_t k = 0; k + size_t(bpp) <= p.size(); k += size_t(bpp)) {
    if (bpp >= 3) {
      out.insert(out.end(), p.begin() + long(k), p.begin() + long(k) + 3);
    } else {
      // The two bytes are joined low byte first and the lowest five bits come out first. The freed
      // low bits stay zero, so 0xFFFF gives 248, 252, 248 as 565 and 248, 248, 248 as 555.
      const unsigned w = p[k] | p[k + 1] << 8;
      out.push_back(uint8_t((w & 31) << 3));
      out.push_back(uint8_t(rgb565 ? ((w >> 5) & 63) << 2 : ((w >> 5) & 31) << 3));
      out.push_back(uint8_t(((w >> (rgb565 ? 11 : 10)) & 31) << 3));
    }
  }
  return out;
}

double psnr_8bit(const uint8_t* a, const uint8_t* b, size_t n) {
  if (n == 0) return 1000;
  double se = 0;
  for (size_t i = 0; i < n; ++i) {
    double d = double(a[i]) - double(b[i]);
    se += d * d;
  }
  // 1000 stands for infinity, as in psnr(), and avoids a division by zero. Otherwise the mean
  // square error is se / n: a single difference of 10 in 100 samples gives 1, or about 48.13 dB.
  if (se == 0) return 1000;
  return 10.0 * std::log10(255.0 * 255.0 * double(n) / se);
}

double snr_db(const int16_t* reference, const int16_t* test, size_t n) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < n; ++i) {
    double d = double(reference[i]) - double(test[i]);
    signal += double(reference[i]) * double(reference[i]);
    noise += d * d;
  }
  // Noise is tested first, so two silent signals count as equal and give 1000; a silent reference
  // against a test signal with content gives 0.
  if (noise == 0) return 1000;
  if (signal == 0) return 0;
  return 10.0 * std::log10(signal / noise);
}

std::vector<MediaInfoTrack> mediainfo_formats(const std::string& file) {
  std::vector<MediaInfoTrack> out;
  auto r = run({"mediainfo", file});
  if (!r.ok()) return out;
  auto trim = [](std::string t) {
    const auto b = t.find_first_not_of(' ');
    const auto e = t.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
  };
  for (const auto& line : split_lines(r.out)) {
    const auto colon = line.find(" : ");
    // A line without " : " is a track heading. Its number is cut off, so "Audio #2" is stored as
    // "Audio".
    if (colon == std::string::npos) {
      const std::string header = trim(line);
      if (header.empty()) continue;
      out.push_back({header.substr(0, header.find(" #")), {}});
    } else if (!out.empty() && trim(line.substr(0, colon)) == "Format" && out.back().format.empty()) {
      // The trimmed key must equal "Format" as a whole, which leaves out "Format profile" and the
      // like, and the first value in a track is kept.
      out.back().format = trim(line.substr(colon + 3));
    }
  }
  return out;
}

}  // namespace zandu_test
