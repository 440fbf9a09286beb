#pragma once
// Watches an application folder for `ondrel run --watch`: a GIO file monitor on every
// directory under it (new directories are watched as they appear), with the changes of a
// short quiet period coalesced into one call naming the changed files, relative to the
// folder, in the order they first changed.

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/gtk/GObjectRef.h"

namespace odl::gtk {

class FolderWatcher {
 public:
  using ChangeHandler = std::function<void(const std::vector<std::string>& changedFiles)>;

  // Starts watching `folder`; `onChange` runs on the main loop once changes have been quiet
  // for `quietMilliseconds`.
  FolderWatcher(std::filesystem::path folder, ChangeHandler onChange,
                unsigned quietMilliseconds = 150);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  std::size_t watchedDirectoryCount() const { return monitors_.size(); }

 private:
  void watchTree(const std::filesystem::path& directory);
  void watchDirectory(const std::filesystem::path& directory);
  void noteChange(GFile* file, GFileMonitorEvent event);
  static void onChanged(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event, gpointer self);
  static gboolean onQuiet(gpointer self);

  std::filesystem::path folder_;
  ChangeHandler onChange_;
  unsigned quietMilliseconds_;
  std::map<std::string, GObjectRef<GFileMonitor>> monitors_;
  std::vector<std::string> pending_;
  std::set<std::string> createdInPeriod_;
  guint quietTimer_ = 0;
};

}  // namespace odl::gtk
