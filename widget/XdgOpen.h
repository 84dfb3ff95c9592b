#pragma once
// Opens files in the user's default application through xdg-open, and tells
// later, on the panel's thread, whether xdg-open accepted each one. The main
// thread never waits on an opener: a timer looks for its exit status.
#include <QObject>
#include <functional>
#include <string>
#include <vector>

class QTimer;

namespace korvane::widget {

class XdgOpener : public QObject {
  Q_OBJECT

 public:
  using Finished = std::function<void(bool opened)>;

  explicit XdgOpener(QObject* parent = nullptr);
  // Openers still running are left to run; their verdicts are not delivered.
  ~XdgOpener() override;

  // Starts xdg-open with the file (bytes as they are, never through a shell).
  // finished runs once: false when xdg-open could not start or ended with a
  // status other than 0, true when it ended with 0 or still runs after
  // opener::kVerdictWait (it then runs the application in the foreground).
  void open(const std::string& absolutePath, Finished finished);

 private:
  void poll();

  struct Running;
  std::vector<Running> running_;
  QTimer* timer_;
};

}  // namespace korvane::widget
