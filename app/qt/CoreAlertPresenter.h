#pragma once
// The core's modal questions (no network for an update) as desktop alerts.
#include "core/controller/KVAlertPresenter.h"
#include "desktop/Alerts.h"

namespace korvane::app {

class CoreAlertPresenter final : public core::KVAlertPresenter {
 public:
  explicit CoreAlertPresenter(desktop::Alerts& alerts) : alerts_(alerts) {}
  int runModal(const core::KVAlert& alert) override;

 private:
  desktop::Alerts& alerts_;
};

}  // namespace korvane::app
