#pragma once
// The launch counter of the donation reminder.
namespace korvane::app {

class DonationCounter {
 public:
  virtual ~DonationCounter() = default;
  // Counts this launch; true when the reminder is due now.
  virtual bool countLaunch() = 0;
};

}  // namespace korvane::app
