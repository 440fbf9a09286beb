/*
 * Puts a GIO monitor on each directory of a tree and gathers the paths they report in pending_.
 * Every noted change restarts one timer; when it runs out, onQuiet drops short-lived files and
 * hands the rest to the change handler. Monitors and timer hold a raw pointer to the watcher and
 * run on the main loop, which must be running for anything to be reported.
 */
#include "platform/gtk/FolderWatcher.h"

#include <algorithm>
#include <system_error>

#include "base/Log.h"

namespace odl::gtk {

FolderWatcher::FolderWatcher(std::filesystem::path folder, ChangeHandler onChange,
                             unsigned quietMilliseconds)
    : folder_(std::move(folder)),
      onChange_(std::move(onChange)),
      quietMilliseconds_(quietMilliseconds) {
  watchTree(folder_);
}

FolderWatcher::~FolderWatcher() {
  // The timer and the signal handlers carry `this`, so both have to go before the members do.
  if (quietTimer_) g_source_remove(quietTimer_);
  for (auto& [path, monitor] : monitors_) {
    g_signal_handlers_disconnect_by_data(monitor.get(), this);
    g_file_monitor_cancel(monitor.get());
  }
}

void FolderWatcher::watchTree(const std::filesystem::path& directory) {
  watchDirectory(directory);
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(directory, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Tested first because is_directory follows links: a linked folder would otherwise get a
    // monitor of its own.
    if (it->is_symlink(ec)) {
      it.disable_recursion_pending();
    } else if (it->is_directory(ec)) {
      watchDirectory(it->path());
    }
  }
}

void FolderWatcher::watchDirectory(const std::filesystem::path& directory) {
  const std::string key = directory.string();
  // watchTree may walk a folder again; the path as key keeps it to one monitor.
  if (monitors_.count(key)) return;
  auto file = GObjectRef<GFile>::adopt(g_file_new_for_path(key.c_str()));
  GError* error = nullptr;
  auto monitor = GObjectRef<GFileMonitor>::adopt(
      g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &error));
  if (!monitor) {
    log("cannot watch " + key + ": " + (error ? error->message : "unknown error"));
    g_clear_error(&error);
    return;
  }
  g_signal_connect(monitor.get(), "changed", G_CALLBACK(&FolderWatcher::onChanged), this);
  monitors_.emplace(key, std::move(monitor));
}

void FolderWatcher::noteChange(GFile* file, GFileMonitorEvent event) {
  gchar* path = g_file_get_path(file);
  if (!path) return;
  const std::filesystem::path changed = path;
  g_free(path);
  std::error_code ec;
  if ((event == G_FILE_MONITOR_EVENT_CREATED || event == G_FILE_MONITOR_EVENT_MOVED_IN) &&
      std::filesystem::is_directory(changed, ec) && !std::filesystem::is_symlink(changed, ec)) {
    // Monitors come before the walk, so a file that appears in between is seen by at least one of
    // them; the search in pending_ drops the second sighting.
    watchTree(changed);
    // Files written into the new folder before its monitor existed are changes too.
    for (auto it = std::filesystem::recursive_directory_iterator(changed, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      const std::string inner = it->path().lexically_relative(folder_).generic_string();
      if (std::find(pending_.begin(), pending_.end(), inner) == pending_.end())
        pending_.push_back(inner);
    }
  }
  // Worked out from the text of the paths alone, so it also serves deleted files: with folder
  // /app, /app/www/a.js becomes www/a.js.
  const std::string relative = changed.lexically_relative(folder_).generic_string();
  if (event == G_FILE_MONITOR_EVENT_CREATED || event == G_FILE_MONITOR_EVENT_MOVED_IN)
    createdInPeriod_.insert(relative);
  if (std::find(pending_.begin(), pending_.end(), relative) == pending_.end())
    pending_.push_back(relative);
  // Each change starts the wait afresh: with 150 ms, changes at 0, 100 and 200 ms give one call at
  // about 350 ms.
  if (quietTimer_) g_source_remove(quietTimer_);
  quietTimer_ = g_timeout_add(quietMilliseconds_, &FolderWatcher::onQuiet, this);
}

void FolderWatcher::onChanged(GFileMonitor*, GFile* file, GFile* otherFile, GFileMonitorEvent event,
                              gpointer self) {
  auto* watcher = static_cast<FolderWatcher*>(self);
  switch (event) {
    case G_FILE_MONITOR_EVENT_RENAMED:
      // Editors (and sed -i) write a temporary file and rename it over the real one: the
      // change is the new name's.
      watcher->noteChange(file, G_FILE_MONITOR_EVENT_DELETED);
      // Passed on as created so that a renamed folder is walked and watched under its new path.
      if (otherFile) watcher->noteChange(otherFile, G_FILE_MONITOR_EVENT_CREATED);
      break;
    case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
    case G_FILE_MONITOR_EVENT_CREATED:
    case G_FILE_MONITOR_EVENT_DELETED:
    case G_FILE_MONITOR_EVENT_MOVED_IN:
    case G_FILE_MONITOR_EVENT_MOVED_OUT:
    case G_FILE_MONITOR_EVENT_CHANGED:
      watcher->noteChange(file, event);
      break;
    default:
      break;
  }
}

gboolean FolderWatcher::onQuiet(gpointer self) {
  auto* watcher = static_cast<FolderWatcher*>(self);
  // Returning G_SOURCE_REMOVE ends this source, so its id must not be left for noteChange or the
  // destructor to remove again.
  watcher->quietTimer_ = 0;
  std::vector<std::string> changed;
  for (auto& file : watcher->pending_) {
    // A file created and gone again within the period (an editor's temporary file) is
    // no change.
    std::error_code ec;
    // Both conditions matter: a file that existed before the period and was deleted is not in
    // createdInPeriod_ and is still reported.
    if (watcher->createdInPeriod_.count(file) &&
        !std::filesystem::exists(watcher->folder_ / file, ec)) {
      continue;
    }
    changed.push_back(std::move(file));
  }
  watcher->pending_.clear();
  watcher->createdInPeriod_.clear();
  if (!changed.empty() && watcher->onChange_) watcher->onChange_(changed);
  return G_SOURCE_REMOVE;
}

}  // namespace odl::gtk
