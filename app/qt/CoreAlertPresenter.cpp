/*
 * Copies a core alert's texts and button labels into a desktop alert and returns its answer
 * unchanged.
 */
#include "app/qt/CoreAlertPresenter.h"

namespace korvane::app {

int CoreAlertPresenter::runModal(const core::KVAlert& alert) {
  return alerts_.runModal(desktop::Alert{alert.title, alert.message, alert.defaultButton, alert.alternateButton,
                                         alert.otherButton});
}

}  // namespace korvane::app
