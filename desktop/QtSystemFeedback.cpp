/*
 * Gives feedback through Qt for the beep and window alerts, and through libcanberra for the
 * completion sound. One sound context lasts from constructor to destructor.
 */
#include "desktop/QtSystemFeedback.h"

#include <QApplication>
#include <QWidget>

#include <canberra.h>

namespace korvane::desktop {

QtSystemFeedback::QtSystemFeedback() {
  if (ca_context_create(&sound_) != CA_SUCCESS) {
    // Null marks sound as unavailable, which the destructor and playCompletionSound() both check.
    sound_ = nullptr;
    return;
  }
  ca_context_change_props(sound_, CA_PROP_APPLICATION_NAME, "Korvane", CA_PROP_APPLICATION_ID, "org.korvane.Korvane",
                          nullptr);
}

QtSystemFeedback::~QtSystemFeedback() {
  if (sound_) ca_context_destroy(sound_);
}

void QtSystemFeedback::beep() { QApplication::beep(); }

void QtSystemFeedback::requestAttention() {
  // A limited alert is the "informational" kind: it stops by itself.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible()) QApplication::alert(window, 1500);
  }
}

bool QtSystemFeedback::playCompletionSound() {
  if (!sound_) return false;
  // Playback is asynchronous: true means the sound was accepted, not that it has finished.
  return ca_context_play(sound_, 0, CA_PROP_EVENT_ID, "complete", CA_PROP_EVENT_DESCRIPTION, "Scan finished",
                         nullptr) == CA_SUCCESS;
}

}  // namespace korvane::desktop
