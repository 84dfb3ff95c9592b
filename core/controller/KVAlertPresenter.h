#pragma once
// A modal question to the user, which the user interface supplies (the core
// has no windows).
#include "core/controller/KVAlert.h"

namespace korvane::core {

class KVAlertPresenter {
 public:
  virtual ~KVAlertPresenter() = default;

  // Brings the program to the front, shows the alert and returns the chosen
  // button's result (1 default, 0 alternate, -1 other). Called on the main thread.
  virtual int runModal(const KVAlert& alert) = 0;
};

}  // namespace korvane::core
