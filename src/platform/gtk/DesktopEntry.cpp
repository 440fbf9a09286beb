/*
 * Registers an application with the desktop by writing its desktop entry, its D-Bus service file
 * and its MIME associations, and takes entries and associations away again. DesktopEntry::text
 * renders the fields, writeFileIfChanged puts the result on disk, and claimSchemes makes the entry
 * the handler of its URL schemes where no other application holds them. Two private lines link
 * writing to later reading: one marks an installed entry, which an unlisted one does not replace,
 * the other records the data root, by which stale entries are found. belongsTo decides which
 * entries count as the application's own.
 */
#include "platform/gtk/DesktopEntry.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/AsciiCase.h"
#include "base/Log.h"
#include "platform/WebView.h"
#include "platform/gtk/DesktopApplication.h"

namespace odl::gtk {
namespace {

bool isValidScheme(const std::string& scheme) {
  // A scheme starts with a letter and goes on with letters, digits, "+", "-" or ".": "web+app"
  // passes, "3d" does not. The conversions to unsigned char keep the character tests defined for
  // bytes above 127.
  return !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme[0])) &&
         std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
           return std::isalnum(c) || c == '+' || c == '-' || c == '.';
         });
}

// Written by DesktopEntry::text and looked for at the start of a line by removeStaleEntries.
// Entries already on disk carry this spelling, so a changed key would no longer find them.
constexpr const char* kDataRootKey = "X-Ondrel-DataRoot=";
// isInstalledEntry compares whole lines with this text, so nothing may be added to the line when
// it is written.
constexpr const char* kInstalledLine = "X-Ondrel-Installed=true";

bool belongsTo(const std::string& desktopId, const std::string& baseApplicationId) {
  // Accepts the base entry and those with one more element starting with "d", the form
  // applicationIdFor gives a data root. The 8 is the length of ".desktop": for base "org.x.app",
  // "org.x.app.d12.desktop" has 21 characters and its first dot from position 10 on is at 13,
  // which is 21 - 8. "org.x.app.d1.y.desktop" has an earlier dot and is refused.
  return desktopId == baseApplicationId + ".desktop" ||
         (desktopId.rfind(baseApplicationId + ".d", 0) == 0 && desktopId.size() > 8 &&
          desktopId.ends_with(".desktop") &&
          desktopId.find('.', baseApplicationId.size() + 1) == desktopId.size() - 8);
}

std::string unescapeValue(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Undoes escapeValue in a single pass, so an escaped backslash followed by "n" stays a
    // backslash and an "n" and does not turn into a line break. A backslash at the very end has
    // nothing to escape and is kept.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
  }
  return out;
}

// Values of the string type escape backslashes and line breaks.
std::string escapeValue(const std::string& text) {
  // An entry is read line by line: a raw line break in a name would end the value early and make
  // the rest look like a line of its own.
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> declaredURLSchemes(const Dictionary& infoDictionary) {
  std::vector<std::string> schemes;
  const Value* types = infoDictionary.find("CFBundleURLTypes");
  // Missing or wrongly typed parts of the dictionary are passed over, so the result may be empty
  // but the call does not fail.
  if (!types || !types->isArray()) return schemes;
  for (const Value& type : types->asArray()) {
    const Value* list = type.get("CFBundleURLSchemes");
    if (!list || !list->isArray()) continue;
    for (const Value& item : list->asArray()) {
      if (!item.isString()) continue;
      std::string scheme = item.asString();
      // Lower-cased before the tests, so that "MyApp" and "myapp" count as one scheme. Schemes the
      // web view handles itself are left out, and the rest keep the order of their declaration.
      scheme = asciiLowercase(scheme);
      if (!isValidScheme(scheme) || WebView::handlesURLScheme(scheme)) continue;
      if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) {
        schemes.push_back(scheme);
      }
    }
  }
  return schemes;
}

std::string quoteExecArgument(const std::string& argument) {
  // Field codes start with '%': a literal one is doubled.
  std::string text;
  for (const char c : argument) {
    text += c;
    if (c == '%') text += '%';
  }
  // An empty argument is not plain: it has to be written as a pair of quotes or it would vanish
  // from the command line.
  const bool plain = !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
    return std::isspace(static_cast<unsigned char>(c)) ||
           std::string_view("\"'\\><~|&;$*?#()`=").find(c) != std::string_view::npos;
  });
  if (plain) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    // These four characters need a backslash even inside double quotes: a$b becomes "a\$b".
    // DesktopEntry::text then escapes the whole value as a string, which doubles that backslash in
    // the file.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string DesktopEntry::text() const {
  std::string exec;
  for (const auto& argument : command) exec += quoteExecArgument(argument) + " ";
  // Added after the quoting, which would double its percent sign. As a field code it is replaced
  // by the launcher with the URL to open, if there is one.
  exec += "%u";
  std::string mimeTypes;
  for (const auto& scheme : schemes) mimeTypes += "x-scheme-handler/" + scheme + ";";
  std::ostringstream out;
  out << "[Desktop Entry]\n"
      << "Type=Application\n"
      << "Name=" << escapeValue(name) << "\n"
      << "Exec=" << escapeValue(exec) << "\n"
      << "MimeType=" << mimeTypes << "\n"
      << "NoDisplay=" << (listed ? "false" : "true") << "\n"
      << "Terminal=false\n";
  if (!windowClass.empty()) out << "StartupWMClass=" << escapeValue(windowClass) << "\n";
  if (!categories.empty()) out << "Categories=" << escapeValue(categories) << "\n";
  if (!icon.empty()) out << "Icon=" << escapeValue(icon) << "\n";
  if (listed) out << kInstalledLine << "\n";
  if (!dataRoot.empty()) out << kDataRootKey << escapeValue(dataRoot) << "\n";
  return out.str();
}

Expected<void> installDesktopEntry(const DesktopEntry& entry,
                                   const std::filesystem::path& applicationsDir) {
  const auto file = applicationsDir / (entry.applicationId + ".desktop");
  // An unlisted entry leaves an installed one of the same id in place and still reports success; a
  // listed entry replaces either kind.
  if (!entry.listed && isInstalledEntry(file)) return succeeded();
  return writeFileIfChanged(file, entry.text());
}

std::string dbusServiceText(const std::string& applicationId,
                            const std::vector<std::string>& command) {
  std::string exec;
  for (const auto& argument : command) {
    // D-Bus splits Exec much as a shell does, so each argument is quoted on its own. GLib
    // allocates the result, hence the copy and the g_free.
    gchar* quoted = g_shell_quote(argument.c_str());
    exec += (exec.empty() ? "" : " ") + std::string(quoted);
    g_free(quoted);
  }
  return "[D-BUS Service]\nName=" + applicationId + "\nExec=" + exec + "\n";
}

Expected<void> installDBusService(const std::string& applicationId,
                                  const std::vector<std::string>& command,
                                  const std::filesystem::path& servicesDir) {
  return writeFileIfChanged(servicesDir / (applicationId + ".service"),
                            dbusServiceText(applicationId, command));
}

Expected<void> writeFileIfChanged(const std::filesystem::path& file, const std::string& text) {
  {
    // A file that already holds the text is left untouched, timestamp included. The scope closes
    // it before it may be replaced.
    std::ifstream in(file, std::ios::binary);
    if (in) {
      std::ostringstream current;
      current << in.rdbuf();
      if (current.str() == text) return succeeded();
    }
  }
  std::error_code error;
  // A failure here is not examined, because opening the temporary file in the missing folder then
  // fails and is reported.
  std::filesystem::create_directories(file.parent_path(), error);
  // Lies beside the target so that the rename stays on one file system and replaces the old file
  // in one step: a reader finds the old text or the new, not half of it.
  const auto temporary = file.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing brings out write errors before the rename puts the file in place. A stream that
    // could not be opened fails here too.
    if (!out.flush()) return fail("cannot write " + temporary);
  }
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return fail("cannot write " + file.string());
  }
  return succeeded();
}

std::size_t removeStaleEntries(const std::string& baseApplicationId,
                               const std::filesystem::path& applicationsDir) {
  std::size_t removed = 0;
  std::error_code error;
  // A folder that cannot be opened gives an empty loop and a count of 0.
  for (const auto& file : std::filesystem::directory_iterator(applicationsDir, error)) {
    const std::string name = file.path().filename().string();
    if (!belongsTo(name, baseApplicationId)) continue;
    std::ifstream in(file.path());
    std::string line;
    while (std::getline(in, line)) {
      // Only the first data root line is considered. An entry written with an empty dataRoot has
      // no such line and is kept.
      if (line.rfind(kDataRootKey, 0) != 0) continue;
      const auto root = unescapeValue(line.substr(std::string_view(kDataRootKey).size()));
      std::error_code ignored;
      if (!root.empty() && !std::filesystem::exists(root, ignored) &&
          std::filesystem::remove(file.path(), ignored)) {
        ++removed;
      }
      break;
    }
  }
  return removed;
}

Expected<void> setDefaultHandlers(const std::filesystem::path& mimeAppsFile,
                                  const std::string& desktopId,
                                  const std::vector<std::string>& mimeTypes,
                                  const std::string& baseApplicationId) {
  constexpr const char* kDefaults = "Default Applications";
  constexpr const char* kAdded = "Added Associations";
  GKeyFile* file = g_key_file_new();
  // The result is not examined: with no file yet, the key file starts empty and the save below
  // creates it. Comments in an existing file are carried over.
  g_key_file_load_from_file(file, mimeAppsFile.c_str(),
                            static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS), nullptr);
  for (const auto& type : mimeTypes) {
    g_key_file_set_string(file, kDefaults, type.c_str(), desktopId.c_str());
    // Earlier entries of this application are not handlers any more.
    gsize count = 0;
    gchar** added = g_key_file_get_string_list(file, kAdded, type.c_str(), &count, nullptr);
    if (!added) continue;
    // Borrows the strings of `added`, so that array may be freed only after the shortened list has
    // been stored.
    std::vector<const gchar*> kept;
    for (gsize i = 0; i < count; ++i) {
      // Keeps other applications' entries and `desktopId` itself. With base "org.x.app" and
      // desktopId "org.x.app.desktop", the list "org.x.app.d12.desktop;viewer.desktop" shrinks to
      // "viewer.desktop".
      if (!belongsTo(added[i], baseApplicationId) || desktopId == added[i])
        kept.push_back(added[i]);
    }
    if (kept.empty()) {
      // With no entry left the key goes too, instead of staying behind with an empty list.
      g_key_file_remove_key(file, kAdded, type.c_str(), nullptr);
    } else if (kept.size() != count) {
      g_key_file_set_string_list(file, kAdded, type.c_str(), kept.data(), kept.size());
    }
    g_strfreev(added);
  }
  std::error_code ignored;
  std::filesystem::create_directories(mimeAppsFile.parent_path(), ignored);
  GError* error = nullptr;
  Expected<void> problem;
  if (!g_key_file_save_to_file(file, mimeAppsFile.c_str(), &error)) {
    problem = fail(std::string("cannot write ") + mimeAppsFile.string() + ": " +
                   (error ? error->message : "?"));
  }
  if (error) g_error_free(error);
  g_key_file_free(file);
  return problem;
}

std::vector<std::string> claimSchemes(const DesktopEntry& entry,
                                      const std::string& baseApplicationId,
                                      const std::filesystem::path& mimeAppsFile) {
  const std::string desktopId = entry.applicationId + ".desktop";
  std::vector<std::string> claimed, types;
  for (const auto& scheme : entry.schemes) {
    const std::string type = "x-scheme-handler/" + scheme;
    // A scheme without any default handler is free and goes straight to the claimed ones.
    if (GAppInfo* current = g_app_info_get_default_for_type(type.c_str(), FALSE)) {
      const char* id = g_app_info_get_id(current);
      // `id` belongs to `current`, so both comparisons have to be made before the unref.
      const bool ours = id && belongsTo(id, baseApplicationId);
      const bool already = id && desktopId == id;
      g_object_unref(current);
      // Leaves a scheme alone when another application has it or this entry is already its
      // default, so the returned list holds new claims only. A scheme held by a sibling is taken
      // over, such as one of "org.x.app.d12.desktop" when "org.x.app.desktop" registers.
      if (!ours || already) continue;
    }
    claimed.push_back(scheme);
    types.push_back(type);
  }
  if (types.empty()) return claimed;
  if (const auto set = setDefaultHandlers(mimeAppsFile, desktopId, types, baseApplicationId);
      !set) {
    log("the application's URL schemes could not be registered: " + set.error().message);
    return {};
  }
  return claimed;
}

std::string windowClassFor(const std::string& bundleIdentifier) {
  // The empty data root key leaves out the hash suffix, so instances with separate data share one
  // window class.
  return applicationIdFor(bundleIdentifier, "");
}

std::string desktopCategoriesFor(const Dictionary& infoDictionary) {
  static constexpr std::pair<std::string_view, std::string_view> kCategories[] = {
      {"business", "Office;"},
      {"developer-tools", "Development;"},
      {"education", "Education;"},
      {"entertainment", "AudioVideo;"},
      {"finance", "Office;Finance;"},
      {"games", "Game;"},
      {"graphics-design", "Graphics;"},
      {"medical", "Science;MedicalSoftware;"},
      {"music", "AudioVideo;Audio;"},
      {"news", "Network;News;"},
      {"photography", "Graphics;Photography;"},
      {"productivity", "Office;"},
      {"reference", "Education;"},
      {"social-networking", "Network;"},
      {"utilities", "Utility;"},
      {"video", "AudioVideo;Video;"},
  };
  constexpr std::string_view kPrefix = "public.app-category.";
  const Value* type = infoDictionary.find("LSApplicationCategoryType");
  if (type && type->isString() && type->asString().starts_with(kPrefix)) {
    const std::string_view name = std::string_view(type->asString()).substr(kPrefix.size());
    // Every game genre ("public.app-category.puzzle-games") is a game.
    if (name.ends_with("-games")) return "Game;";
    // Compares the whole rest after the prefix: "public.app-category.music" gives
    // "AudioVideo;Audio;". An unknown name falls through to "Utility;", as does a missing or
    // non-string type.
    for (const auto& [category, categories] : kCategories) {
      if (name == category) return std::string(categories);
    }
  }
  return "Utility;";
}

std::filesystem::path userIconBase(const std::string& applicationId) {
  return std::filesystem::path(g_get_user_data_dir()) / "ondrel" / "icons" / applicationId;
}

std::size_t removeDataFolderEntries(const std::string& baseApplicationId,
                                    const std::filesystem::path& applicationsDir) {
  std::size_t removed = 0;
  std::error_code error;
  for (const auto& file : std::filesystem::directory_iterator(applicationsDir, error)) {
    const std::string name = file.path().filename().string();
    // Spares the base entry and removes the data root ones whether or not their folders still
    // exist, unlike removeStaleEntries.
    if (name == baseApplicationId + ".desktop" || !belongsTo(name, baseApplicationId)) continue;
    std::error_code ignored;
    if (std::filesystem::remove(file.path(), ignored)) ++removed;
  }
  return removed;
}

Expected<void> removeHandlerAssociations(const std::filesystem::path& mimeAppsFile,
                                         const std::string& baseApplicationId) {
  GKeyFile* file = g_key_file_new();
  if (!g_key_file_load_from_file(file, mimeAppsFile.c_str(),
                                 static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS), nullptr)) {
    g_key_file_free(file);
    return succeeded();  // no associations file: nothing names the application
  }
  bool changed = false;
  for (const char* group : {"Default Applications", "Added Associations"}) {
    gchar** keys = g_key_file_get_keys(file, group, nullptr, nullptr);
    // `keys` is null when the file lacks the group, and the loop then ends at once.
    for (gchar** key = keys; key && *key; ++key) {
      gsize count = 0;
      gchar** ids = g_key_file_get_string_list(file, group, *key, &count, nullptr);
      std::vector<const gchar*> kept;
      for (gsize i = 0; i < count; ++i) {
        // Unlike setDefaultHandlers, this drops the base entry as well, and it goes through every
        // type in both groups.
        if (!belongsTo(ids[i], baseApplicationId)) kept.push_back(ids[i]);
      }
      if (kept.size() != count) {
        changed = true;
        if (kept.empty()) {
          g_key_file_remove_key(file, group, *key, nullptr);
        } else {
          g_key_file_set_string_list(file, group, *key, kept.data(), kept.size());
        }
      }
      g_strfreev(ids);
    }
    g_strfreev(keys);
  }
  Expected<void> problem;
  GError* error = nullptr;
  // Saved only when an entry was dropped, so a file that does not name the application is not
  // rewritten.
  if (changed && !g_key_file_save_to_file(file, mimeAppsFile.c_str(), &error)) {
    problem = fail("cannot write " + mimeAppsFile.string() + ": " + (error ? error->message : "?"));
  }
  if (error) g_error_free(error);
  g_key_file_free(file);
  return problem;
}

bool isInstalledEntry(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  // A file that cannot be opened yields no lines and counts as not installed, which lets
  // installDesktopEntry write an unlisted entry for the first time.
  while (std::getline(in, line)) {
    if (line == kInstalledLine) return true;
  }
  return false;
}

}  // namespace odl::gtk
