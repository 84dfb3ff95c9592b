/*
 * Runs the installer as a child process on a worker and passes its output to the run loop line by
 * line, followed by a result. run queues a task that starts the child, waits for it and turns its
 * exit status and output into an EngineSetupResult. The worker shares running_ and closing_ with
 * stop and the destructor under mutex_, while alive_ tells lines already posted to the loop
 * whether the runner still exists.
 */
#include "core/install/EngineSetupRunner.h"

#include "platform/threads/SerialWorker.h"
#include "platform/base/Resources.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/LineBuffer.h"

#include <sstream>

namespace korvane::core {
namespace {

// The first character may not be '+', '-' or '.', so an option such as "-y" after "apt install" is
// dropped and not taken for a package.
bool isDebianPackageName(const std::string& name) {
  if (name.size() < 2 || name.size() > 100) return false;
  const auto allowed = [](char c, bool first) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (!first && (c == '+' || c == '-' || c == '.'));
  };
  for (std::size_t i = 0; i < name.size(); ++i)
    if (!allowed(name[i], i == 0)) return false;
  return true;
}

}  // namespace

EngineSetupRunner::EngineSetupRunner(RunLoop& loop, std::string program)
    : loop_(loop), program_(std::move(program)), worker_(std::make_unique<threads::SerialWorker>(loop)) {}

EngineSetupRunner::~EngineSetupRunner() {
  *alive_ = false;
  {
    std::unique_lock lock(mutex_);
    closing_ = true;  // from here on no installer starts
    if (running_) {
      // wait_for gives up mutex_ while it waits; the worker needs it to clear running_, which is
      // what ends the wait.
      running_->terminate();
      // One that ignores SIGTERM must not keep the program from quitting.
      if (!ended_.wait_for(lock, kGraceOnClose, [this] { return running_ == nullptr; })) running_->kill();
    }
  }
  worker_.reset();  // the installer has ended, or been killed
}

std::string EngineSetupRunner::defaultProgram() { return resources::helperProgram("korvane-engine-setup"); }

std::vector<std::string> EngineSetupRunner::packagesNamedIn(const std::string& output) {
  std::vector<std::string> packages;
  // The last mention counts, and 11 is the length of "apt install": from "Run: sudo apt install
  // clamav clamdscan" come "clamav" and "clamdscan".
  const auto at = output.rfind("apt install");
  if (at == std::string::npos) return packages;
  const auto end = output.find('\n', at);
  std::istringstream words(output.substr(at + 11, end == std::string::npos ? std::string::npos : end - at - 11));
  for (std::string word; words >> word;)
    if (isDebianPackageName(word)) packages.push_back(word);
  return packages;
}

std::string EngineSetupRunner::aptCommand(const std::vector<std::string>& packages) {
  std::string command = "sudo apt install";
  // Names go in unquoted, so they should be ones packagesNamedIn let through, which hold no spaces
  // or shell characters.
  for (const auto& package : packages) command += " " + package;
  return command;
}

void EngineSetupRunner::stop() {
  std::lock_guard lock(mutex_);
  // This reaches only a child that has started; a run still waiting its turn is not cancelled and
  // starts later.
  if (running_) running_->terminate();
}

void EngineSetupRunner::run(std::vector<std::string> args, LineHandler onLine, Finished onFinished) {
  auto alive = alive_;
  RunLoop* loop = &loop_;
  worker_->run<EngineSetupResult>(
      [this, args = std::move(args), onLine = std::move(onLine), alive, loop] {
        EngineSetupResult result;
        auto child = std::make_shared<process::ChildProcess>();
        {
          // Started under the lock, so that the destructor either sees it or keeps it from starting.
          std::lock_guard lock(mutex_);
          // The result then has started false and an empty error, so an empty error does not mean
          // success.
          if (closing_) return result;
          if (auto error = child->start(program_, args)) {
            result.error = "cannot start the engine installer " + program_ + ": " + *error;
            return result;
          }
          running_ = child;
        }
        result.started = true;
        std::string everything;
        std::string lastLine;
        // Lines of both streams end up here. A '\r' left by a CRLF ending is cut off, and empty
        // lines are delivered but do not replace lastLine, which may become the error text.
        auto deliver = [&](std::string_view line) {
          std::string text(line);
          if (!text.empty() && text.back() == '\r') text.pop_back();
          everything += text + "\n";
          if (!text.empty()) lastLine = text;
          loop->post([onLine, alive, text] {
            if (*alive && onLine) onLine(text);
          });
        };
        // Each stream has its own buffer, so half a line of one is not joined to half a line of
        // the other. An empty chunk is taken as the end of its stream.
        process::LineBuffer output, errors;
        const auto status = child->waitForExit(
            [&](std::string_view chunk) { chunk.empty() ? output.finish(deliver) : output.append(chunk, deliver); },
            [&](std::string_view chunk) { chunk.empty() ? errors.finish(deliver) : errors.append(chunk, deliver); },
            timeLimit_.load());
        {
          std::lock_guard lock(mutex_);
          running_.reset();
        }
        ended_.notify_all();
        result.signaled = status.signaled();
        result.status = status.code;
        result.timedOut = status.timedOut;
        // For a child ended by a signal, status holds the signal's number; engineMissing tests
        // signaled too, so signal 3 is not taken for exit status 3.
        if (result.engineMissing()) result.missingPackages = packagesNamedIn(everything);
        if (result.timedOut) {
          result.error = "the engine installer did not end within " +
                         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeLimit_.load()).count()) +
                         " seconds and was stopped";
        } else if (!result.succeeded()) {
          result.error = lastLine;
        }
        return result;
      },
      [onFinished = std::move(onFinished)](EngineSetupResult result) {
        if (onFinished) onFinished(result);
      });
}

}  // namespace korvane::core
