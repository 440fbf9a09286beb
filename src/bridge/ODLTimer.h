#pragma once
// A named stopwatch for timing plugin start-up: start("Name") ... stop("name") writes
// "[ODLTimer][Name] <ms>ms". Names are matched without regard to letter case.

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace odl {

struct ODLTimerItem {
  std::string name;    // as passed to start, in the caller's letter case
  double started = 0;  // wall-clock milliseconds
  std::optional<double> ended;

  // Writes "[ODLTimer][NAME] Xms" with the time from started to ended.
  void log() const;
};

class ODLTimer {
 public:
  // The shared instance, created on first use.
  static ODLTimer& shared();
  static void start(const std::string& name) { shared().add(name); }
  static void stop(const std::string& name) { shared().remove(name); }
  static void clearAll() { shared().removeAll(); }

  ODLTimer();
  void add(const std::string& name);
  void remove(const std::string& name);
  void removeAll();
  // The running timer under the name (any letter case), or nothing.
  std::optional<ODLTimerItem> item(const std::string& name) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, ODLTimerItem> items_;  // lower-cased name -> item
};

}  // namespace odl
