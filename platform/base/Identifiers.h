#pragma once
// The suite's identifiers, shared by every program.
namespace korvane::identifiers {

// Names the shared preferences domain; the main application's own domain.
inline constexpr const char* kApp = "org.korvane.Korvane";
// The monitor's own (private) domain.
inline constexpr const char* kSentry = "org.korvane.Korvane.Korvane-Sentry";

}  // namespace korvane::identifiers
