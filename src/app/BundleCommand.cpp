// `ondrel bundle APP_DIR --deb OUT.deb`: a Debian package of an application together with
// the host that runs it. The package installs the host under /usr/lib/PACKAGE, the
// application folder under /usr/share/PACKAGE/app, a launcher /usr/bin/PACKAGE, a listed
// desktop entry and the icon. Its dependencies are computed from the host binary by
// dpkg-shlibdeps; the package is built by dpkg-deb. Programs run with argument vectors,
// never through a shell.

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/AppIcon.h"
#include "app/ApplicationCheck.h"
#include "app/Commands.h"
#include "base/AsciiCase.h"
#include "base/Value.h"
#include "platform/Bundle.h"
#include "platform/gtk/BridgeExtensionLocation.h"
#include "platform/gtk/BridgeMessages.h"
#include "platform/gtk/DesktopApplication.h"
#include "platform/gtk/DesktopEntry.h"
#include "platform/gtk/GtkPlatform.h"

namespace odl {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: ondrel bundle APP_DIR --deb OUT.deb [--maintainer \"Name <mail>\"]\n"
    "  Builds a Debian package holding the application and this host. Installed, it puts\n"
    "  the application in the menu and on the PATH as its package name. Needs dpkg-deb and\n"
    "  dpkg-shlibdeps (Debian's dpkg-dev).\n";

// Both paths are kept as typed. They are made absolute later, because the packaging programs run
// in a working folder and not in the user's.
struct BundleOptions {
  fs::path appDir;
  fs::path output;
  std::string maintainer = "Application packager <packager@localhost>";
};

// APP_DIR and the options may come in any order, and a repeated option keeps its last value.
// `error` must be empty on entry, since the final test takes any text in it for a failure.
std::optional<BundleOptions> parse(int argc, char** argv, std::string& error) {
  BundleOptions options;
  bool haveApp = false, haveOutput = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--deb" || arg == "--maintainer") {
      // The next argument is taken as the value whatever it looks like, even with a leading '-';
      // the only thing that fails here is an option at the very end.
      if (i + 1 >= argc) {
        error = "missing value for " + arg;
        return std::nullopt;
      }
      if (arg == "--deb") {
        options.output = argv[++i];
        haveOutput = true;
      } else {
        options.maintainer = argv[++i];
      }
    } else if (!arg.empty() && arg[0] == '-') {
      error = "unknown option " + arg;
      return std::nullopt;
    } else if (haveApp) {
      error = "unexpected argument " + arg;
      return std::nullopt;
    } else {
      options.appDir = arg;
      // An empty argument does not count as a folder, so on its own it ends as "missing APP_DIR".
      haveApp = !arg.empty();
    }
  }
  // The maintainer goes into the control file as it is, where a line break would start a new
  // field.
  if (!haveApp)
    error = "missing APP_DIR";
  else if (!haveOutput)
    error = "missing --deb OUT.deb";
  else if (options.maintainer.find_first_of("\r\n") != std::string::npos)
    error = "the maintainer must be one line";
  if (!error.empty()) return std::nullopt;
  return options;
}

// A Debian package name from a bundle identifier: lower-case letters, digits, '.', '+', '-'.
std::string packageNameFor(const std::string& identifier) {
  // "com.example.My_App" becomes "com.example.my-app". No slash, space or quote survives, which
  // matters because the name also serves as a folder and file name and stands unquoted in the
  // launcher script.
  std::string name;
  for (const char c : identifier) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u))
      name += asciiLower(c);
    else if (c == '.' || c == '+' || c == '-')
      name += c;
    else
      name += '-';
  }
  // Debian asks for at least two characters and a letter or digit in front: "x" becomes "app-x".
  if (name.size() < 2 || !std::isalnum(static_cast<unsigned char>(name[0]))) name = "app-" + name;
  return name;
}

// A Debian version from the bundle's versions: "1.2.0-3" for 1.2.0 build 3.
std::string packageVersionFor(const Bundle& bundle) {
  auto text = [&](const char* key) {
    const Value* value = bundle.objectForInfoDictionaryKey(key);
    return value && value->isString() ? value->asString() : std::string();
  };
  auto clean = [](std::string version) {
    std::string out;
    for (const char c : version) {
      // The dash is dropped because it separates version and build in the result: "1.2.0-beta" is
      // cleaned to "1.2.0beta".
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '~') out += c;
    }
    // Debian versions should start with a digit, so "v2" becomes "0v2" and a missing version
    // becomes "0".
    if (out.empty() || !std::isdigit(static_cast<unsigned char>(out[0]))) out = "0" + out;
    return out;
  };
  std::string version = clean(text("CFBundleShortVersionString"));
  if (const std::string build = text("CFBundleVersion"); !build.empty())
    version += "-" + clean(build);
  return version;
}

// Runs `argv` (no shell) in `directory`; its standard output, or nothing with `error` set.
std::optional<std::string> runProgram(const std::vector<std::string>& argv,
                                      const fs::path& directory, std::string& error) {
  std::vector<char*> args;
  // The pointers borrow from the strings of `argv`, which outlive the call; the array must end
  // with a null pointer.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* spawnError = nullptr;
  // Blocks until the program has ended. G_SPAWN_SEARCH_PATH lets bare names such as "dpkg-deb" be
  // found on the PATH, and the null environment means that the child inherits this process's own.
  const bool spawned = g_spawn_sync(directory.c_str(), args.data(), nullptr, G_SPAWN_SEARCH_PATH,
                                    nullptr, nullptr, &out, &err, &status, &spawnError);
  // The output is copied before the buffers are freed; both pointers can still be null when the
  // program did not start.
  std::string output = out ? out : "";
  const std::string errors = err ? err : "";
  g_free(out);
  g_free(err);
  if (!spawned) {
    error = argv[0] + ": " + (spawnError ? spawnError->message : "cannot be started");
    g_clear_error(&spawnError);
    return std::nullopt;
  }
  // A program that started can still fail: a non-zero exit or death by a signal ends here, with
  // its own error output as the explanation.
  if (!g_spawn_check_wait_status(status, nullptr)) {
    error = argv[0] + " failed: " + errors;
    return std::nullopt;
  }
  return output;
}

bool writeText(const fs::path& file, const std::string& text, fs::perms mode, std::string& error) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing writes out what is still buffered, so a full disk shows in the stream's state before
  // it is tested below.
  out.close();
  // Sets the mode explicitly, so that the user's umask does not decide what the package's files
  // allow. This call replaces the error of create_directories, but a folder that could not be made
  // also shows as a file that did not open.
  fs::permissions(file, mode, ec);
  if (!out || ec) {
    error = "cannot write " + file.string();
    return false;
  }
  return true;
}

// Copies the application folder: directories and regular files only (a symbolic link
// could carry files from outside the folder into the package).
bool copyApplication(const fs::path& from, const fs::path& to, std::string& error) {
  std::error_code ec;
  fs::create_directories(to, ec);
  for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Rebuilds the path below the new folder: from/www/a.js goes to to/www/a.js.
    const auto target = to / fs::relative(it->path(), from, ec);
    // The link test has to come first, because is_directory and is_regular_file follow a link and
    // would answer for its target.
    if (it->is_symlink(ec)) {
      std::cout << "  skipping symbolic link " << it->path().string() << "\n";
      if (it->is_directory(ec)) it.disable_recursion_pending();
    } else if (it->is_directory(ec)) {
      // The iterator visits a folder before its contents, so the folder exists by the time its
      // files are copied.
      fs::create_directories(target, ec);
    } else if (it->is_regular_file(ec)) {
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
    }
  }
  if (ec) error = "cannot copy " + from.string() + ": " + ec.message();
  return !ec;
}

// The size of a folder's files in KiB, as Installed-Size counts it.
std::uintmax_t installedSizeKiB(const fs::path& root) {
  std::uintmax_t bytes = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_regular_file(ec)) bytes += it->file_size(ec);
  }
  // Rounds up to whole KiB: 1024 bytes give 1 and 1025 give 2.
  return (bytes + 1023) / 1024;
}

// The shared-library dependencies of `binary`, computed by dpkg-shlibdeps.
std::optional<std::string> sharedLibraryDepends(const fs::path& binary, const fs::path& scratch,
                                                std::string& error) {
  // dpkg-shlibdeps expects a debian/control in the folder it runs in, so a minimal one is written
  // to the scratch folder.
  if (!writeText(scratch / "debian" / "control",
                 "Source: ondrel-bundle\n\nPackage: ondrel-bundle\nArchitecture: any\n",
                 fs::perms(0644), error)) {
    return std::nullopt;
  }
  // -O prints the result to standard output, where it can be read back, instead of storing it in a
  // substvars file.
  const auto output = runProgram({"dpkg-shlibdeps", "-O", binary.string()}, scratch, error);
  if (!output) return std::nullopt;
  const std::string key = "shlibs:Depends=";
  const auto at = output->find(key);
  if (at == std::string::npos) {
    error = "dpkg-shlibdeps printed no dependencies";
    return std::nullopt;
  }
  // Keeps what stands between the key and the end of its line: "shlibs:Depends=libc6, libcairo2"
  // gives "libc6, libcairo2".
  std::string depends = output->substr(at + key.size());
  depends.erase(std::find(depends.begin(), depends.end(), '\n'), depends.end());
  return depends;
}

// Lays out the installed file tree in a working folder and has dpkg-deb pack it. The working path
// must be absolute, since programs receive paths below it while running in another folder. The
// caller creates and removes that folder; this class just fills it.
class PackageBuilder {
 public:
  PackageBuilder(BundleOptions options, std::shared_ptr<Bundle> bundle, fs::path work)
      : options_(std::move(options)), bundle_(std::move(bundle)), work_(std::move(work)) {
    // Reads the member because the parameter `bundle` has been moved from and is null by now.
    package_ = packageNameFor(bundle_->bundleIdentifier());
    root_ = work_ / "root";
  }

  // Stops at the first step that fails, with its message in `error`. The order is fixed by what
  // the steps read: the dependencies come from the copied host, the control file needs those and
  // the size of the finished tree, and dpkg-deb needs the control file.
  bool build(std::string& error) {
    return step("host", [&] { return copyHost(error); }) &&
           step(
               "application",
               [&] { return copyApplication(bundle_->bundlePath(), shareDir() / "app", error); }) &&
           step("launcher and menu entry",
                [&] { return writeLauncher(error) && writeEntry(error); }) &&
           step("dependencies", [&] { return computeDepends(error); }) &&
           step("control file", [&] { return writeControl(error); }) &&
           step("package", [&] { return runDpkgDeb(error); });
  }

  const std::string& package() const { return package_; }
  const std::string& depends() const { return depends_; }

 private:
  template <class F>
  bool step(const char* what, F&& f) {
    // Flushed so that the heading shows before a slow program starts.
    std::cout << "bundling: " << what << "\n" << std::flush;
    return f();
  }
  fs::path shareDir() const { return root_ / "usr" / "share" / package_; }
  // The launcher script spells out the same place as /usr/lib/PACKAGE/ondrel, so the two must
  // agree.
  fs::path hostFile() const { return root_ / "usr" / "lib" / package_ / "ondrel"; }

  bool copyHost(std::string& error) {
    std::error_code ec;
    // This link leads to the running program, so the package gets the very host that executes the
    // command.
    const auto program = fs::read_symlink("/proc/self/exe", ec);
    fs::create_directories(hostFile().parent_path(), ec);
    if (!program.empty()) fs::copy_file(program, hostFile(), ec);
    fs::permissions(hostFile(), fs::perms(0755), ec);
    if (program.empty() || ec) {
      error = "cannot copy the host: " + ec.message();
      return false;
    }
    // Debug information stays with the build: the package carries the program only.
    return runProgram({"strip", "--strip-unneeded", hostFile().string()}, work_, error)
               .has_value() &&
           copyBridgeExtension(error);
  }

  // The bridge's web process extension, in its folder next to the host.
  bool copyBridgeExtension(std::string& error) {
    const auto from = gtk::bridgeExtensionDirectory() / gtk::kBridgeExtensionFile;
    const auto to =
        hostFile().parent_path() / gtk::kBridgeExtensionFolder / gtk::kBridgeExtensionFile;
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    // An empty directory leaves `from` as a bare file name, whose parent path is empty. No copy is
    // tried then, and without a system error the message says the extension was not found.
    if (from.parent_path().empty() || !fs::copy_file(from, to, ec)) {
      error = "cannot copy the bridge's web process extension: " +
              (ec ? ec.message() : std::string("not found next to the host"));
      return false;
    }
    // A shared library is loaded and not executed, so it needs no execute permission.
    fs::permissions(to, fs::perms(0644), ec);
    return runProgram({"strip", "--strip-unneeded", to.string()}, work_, error).has_value();
  }

  bool writeLauncher(std::string& error) {
    // The paths are those of the installed system, not of the working folder. exec replaces the
    // shell, so signals and the exit status pass directly between the caller and the host, and the
    // quoted "$@" keeps arguments with spaces whole.
    const std::string script = "#!/bin/sh\n# Runs " + package_ +
                               " (arguments: an optional URL to open, ondrel run options).\n"
                               "exec /usr/lib/" +
                               package_ + "/ondrel run --packaged /usr/share/" + package_ +
                               "/app \"$@\"\n";
    return writeText(root_ / "usr" / "bin" / package_, script, fs::perms(0755), error);
  }

  bool writeEntry(std::string& error) {
    // The returned path is used below because writeAppIcon adds the extension itself.
    const auto icon = writeAppIcon(bundle_->bundlePath(), shareDir() / "icon");
    if (!icon) {
      error = "cannot write the icon";
      return false;
    }
    gtk::DesktopEntry entry{gtk::applicationIdFor(bundle_->bundleIdentifier(), ""),
                            gtk::GtkPlatform::displayNameOf(*bundle_),
                            {"/usr/bin/" + package_},
                            gtk::declaredURLSchemes(bundle_->infoDictionary()),
                            {}};
    entry.listed = true;
    // The entry must name the icon's place after installation, so the working folder is cut off:
    // root/usr/share/PACKAGE/icon.png becomes /usr/share/PACKAGE/icon.png.
    entry.icon = "/" + fs::relative(*icon, root_).string();
    entry.windowClass = gtk::windowClassFor(bundle_->bundleIdentifier());
    entry.categories = gtk::desktopCategoriesFor(bundle_->infoDictionary());
    const auto problem = gtk::installDesktopEntry(entry, root_ / "usr" / "share" / "applications");
    // installDesktopEntry returns the description of a problem, so an empty result is the success.
    if (problem) error = *problem;
    return !problem;
  }

  bool computeDepends(std::string& error) {
    const auto depends = sharedLibraryDepends(hostFile(), work_ / "shlibs", error);
    // Besides its libraries the host reads the MIME database (the types of served files)
    // and the system's certificate authorities (native HTTP and transfers).
    if (depends) depends_ = *depends + ", shared-mime-info, ca-certificates";
    return depends.has_value();
  }

  bool writeControl(std::string& error) {
    std::string architecture;
    if (const auto arch = runProgram({"dpkg", "--print-architecture"}, work_, error)) {
      architecture = *arch;
      // dpkg ends its answer with a newline. Left in, it would make an empty line, which ends the
      // paragraph of a control file and cuts off the fields after it.
      architecture.erase(std::remove(architecture.begin(), architecture.end(), '\n'),
                         architecture.end());
    } else {
      return false;
    }
    const std::string name = gtk::GtkPlatform::displayNameOf(*bundle_);
    std::ostringstream control;
    // The size is taken before the control file is written, so that file is not counted. The last
    // line starts with a space, which marks it as the continuation of Description.
    control << "Package: " << package_ << "\n"
            << "Version: " << packageVersionFor(*bundle_) << "\n"
            << "Architecture: " << architecture << "\n"
            << "Maintainer: " << options_.maintainer << "\n"
            << "Installed-Size: " << installedSizeKiB(root_) << "\n"
            << "Depends: " << depends_ << "\n"
            << "Recommends: xdg-utils\n"
            << "Section: misc\n"
            << "Priority: optional\n"
            << "Description: " << oneLine(name) << "\n"
            << " " << oneLine(name) << " (" << bundle_->bundleIdentifier()
            << "), a web application packaged with its native host.\n";
    return writeText(root_ / "DEBIAN" / "control", control.str(), fs::perms(0644), error);
  }

  bool runDpkgDeb(std::string& error) {
    std::error_code ec;
    // dpkg-deb runs in the working folder, so a relative "out.deb" would land there and be deleted
    // with it.
    const auto output = fs::absolute(options_.output, ec);
    // --root-owner-group records root as the files' owner, although an ordinary user has created
    // them.
    return runProgram(
               {"dpkg-deb", "--root-owner-group", "--build", root_.string(), output.string()},
               work_, error)
        .has_value();
  }

  // A line break in a display name would end the Description field early, so each becomes a space;
  // an empty name becomes "application", since the field needs a text.
  static std::string oneLine(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text.empty() ? "application" : text;
  }

  BundleOptions options_;
  std::shared_ptr<Bundle> bundle_;
  fs::path work_;
  // The image of the target's file system: usr/bin below it is /usr/bin once installed.
  fs::path root_;
  std::string package_;
  // Empty until computeDepends has succeeded.
  std::string depends_;
};

}  // namespace

// Returns 0 for a built package, 2 for a folder that is no application, and 1 when the build fails
// or the check lists problems; wrong arguments end with the result of usageError.
int runBundleCommand(int argc, char** argv) {
  if (asksForHelp(argc, argv)) {
    std::cout << kUsage;
    return 0;
  }
  std::string error;
  auto options = parse(argc, argv, error);
  if (!options) {
    return usageError("bundle", error);
  }
  std::error_code ec;
  auto bundle = Bundle::open(fs::absolute(options->appDir, ec));
  if (!bundle) {
    std::cerr << "ondrel bundle: " << options->appDir.string() << " is not an application folder\n";
    return 2;
  }
  // What `ondrel check` calls a problem would reach every user of the package.
  std::ostringstream report;
  std::vector<std::string> problems;
  // Runs before the working folder is made, because a fatal configuration error ends the process
  // inside this call and would leave that folder behind. The report itself is collected but not
  // shown.
  if (const int status = checkApplication(bundle->bundlePath(), report, std::cerr, &problems);
      status != 0) {
    // A failure without listed problems was refused before the report, and its reason is already
    // on the error output.
    if (problems.empty()) return status;
    std::cerr << "ondrel bundle: " << options->appDir.string()
              << " has problems; fix them first (`ondrel check " << options->appDir.string()
              << "` shows the whole report):\n";
    for (const auto& problem : problems) std::cerr << "  " << problem << "\n";
    return 1;
  }
  gchar* work = g_dir_make_tmp("ondrel-bundle-XXXXXX", nullptr);
  if (!work) {
    std::cerr << "ondrel bundle: cannot make a working folder\n";
    return 1;
  }
  const fs::path workDir = work;
  g_free(work);
  // The options are copied because the output path is printed at the end, while the bundle is
  // handed over and `bundle` is null from here on.
  PackageBuilder builder(*options, std::move(bundle), workDir);
  const bool built = builder.build(error);
  // The working folder goes whether the build succeeded or not; the result is kept in `built` and
  // the message in `error`, so nothing below needs the folder.
  fs::remove_all(workDir, ec);
  if (!built) {
    std::cerr << "ondrel bundle: " << error << "\n";
    return 1;
  }
  std::cout << "Built " << options->output.string() << " (package " << builder.package()
            << ")\n  Depends: " << builder.depends() << "\n";
  return 0;
}

}  // namespace odl
