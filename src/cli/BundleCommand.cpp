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
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/AppIcon.h"
#include "app/ApplicationCheck.h"
#include "cli/Commands.h"
#include "base/AsciiCase.h"
#include "base/Expected.h"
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

// What the command line asks for. The maintainer keeps its default unless --maintainer is given.
struct BundleOptions {
  fs::path appDir;
  fs::path output;
  std::string maintainer = "Application packager <packager@localhost>";
};

Expected<BundleOptions> parse(int argc, char** argv) {
  BundleOptions options;
  bool haveApp = false, haveOutput = false;
  // Starts at 1 because argv[0] is not an argument of the command. An option's value is consumed
  // by the ++i below, so it may itself begin with '-'; when an option is repeated, the last value
  // wins.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--deb" || arg == "--maintainer") {
      if (i + 1 >= argc) {
        return fail("missing value for " + arg);
      }
      if (arg == "--deb") {
        options.output = argv[++i];
        haveOutput = true;
      } else {
        options.maintainer = argv[++i];
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return fail("unknown option " + arg);
    } else if (haveApp) {
      return fail("unexpected argument " + arg);
    } else {
      options.appDir = arg;
      // An empty argument does not count as a folder, so it ends in "missing APP_DIR" below.
      haveApp = !arg.empty();
    }
  }
  if (!haveApp) return fail("missing APP_DIR");
  if (!haveOutput) return fail("missing --deb OUT.deb");
  // The maintainer is written unchanged onto one line of the control file, where a line break
  // would start another field or cut the entry short.
  if (options.maintainer.find_first_of("\r\n") != std::string::npos) {
    return fail("the maintainer must be one line");
  }
  return options;
}

// A Debian package name from a bundle identifier: lower-case letters, digits, '.', '+', '-'.
std::string packageNameFor(const std::string& identifier) {
  std::string name;
  for (const char c : identifier) {
    // The character functions need a non-negative value, and a plain char may be negative for
    // bytes above 127. Such bytes become '-' in the C locale, as '_' does: "com.example.My_App"
    // gives "com.example.my-app".
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u))
      name += asciiLower(c);
    else if (c == '.' || c == '+' || c == '-')
      name += c;
    else
      name += '-';
  }
  // Debian requires at least two characters and a letter or digit first: "x" becomes "app-x" and
  // "+tool" becomes "app-+tool".
  if (name.size() < 2 || !std::isalnum(static_cast<unsigned char>(name[0]))) name = "app-" + name;
  return name;
}

// A Debian version from the bundle's versions: "1.2.0-3" for 1.2.0 build 3.
std::string packageVersionFor(const Bundle& bundle) {
  // A missing key and a value that is not text both read as empty.
  auto text = [&](const char* key) {
    const Value* value = bundle.objectForInfoDictionaryKey(key);
    return value && value->isString() ? value->asString() : std::string();
  };
  auto clean = [](std::string version) {
    std::string out;
    for (const char c : version) {
      // A hyphen is dropped because it separates the Debian revision, which is added below:
      // "1.2-beta" becomes "1.2beta".
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '~') out += c;
    }
    // A Debian version starts with a digit, so "v2" becomes "0v2" and an empty text becomes "0".
    // Without a short version, build 7 therefore gives "0-7".
    if (out.empty() || !std::isdigit(static_cast<unsigned char>(out[0]))) out = "0" + out;
    return out;
  };
  std::string version = clean(text("CFBundleShortVersionString"));
  if (const std::string build = text("CFBundleVersion"); !build.empty())
    version += "-" + clean(build);
  return version;
}

// Runs `argv` (no shell) in `directory`; its standard output, or why it failed.
Expected<std::string> runProgram(const std::vector<std::string>& argv, const fs::path& directory) {
  // These pointers borrow the strings of argv, which outlive the call. The list must end with a
  // null pointer, where the spawned program's arguments stop.
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* spawnError = nullptr;
  // Blocks until the program ends and collects both output streams. The program is looked up on
  // the PATH and inherits this process's environment.
  const bool spawned = g_spawn_sync(directory.c_str(), args.data(), nullptr, G_SPAWN_SEARCH_PATH,
                                    nullptr, nullptr, &out, &err, &status, &spawnError);
  // Both buffers belong to the caller and stay null when nothing was spawned, so they are copied
  // into strings before being freed.
  std::string output = out ? out : "";
  const std::string errors = err ? err : "";
  g_free(out);
  g_free(err);
  if (!spawned) {
    const std::string reason = spawnError ? spawnError->message : "cannot be started";
    g_clear_error(&spawnError);
    return fail(argv[0] + ": " + reason);
  }
  // A program that started can still fail: a non-zero exit status or a signal lands here, and its
  // error output becomes the message.
  if (!g_spawn_check_wait_status(status, nullptr)) return fail(argv[0] + " failed: " + errors);
  return output;
}

Expected<void> writeText(const fs::path& file, const std::string& text, fs::perms mode) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing before the check flushes the buffer, so a write that fails late, for example on a full
  // disk, is seen in the stream's state. A folder that could not be created shows up there too,
  // since the file then does not open.
  out.close();
  fs::permissions(file, mode, ec);
  if (!out || ec) return fail("cannot write " + file.string());
  return succeeded();
}

// Copies the application folder: directories and regular files only (a symbolic link
// could carry files from outside the folder into the package).
Expected<void> copyApplication(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const auto target = to / fs::relative(it->path(), from, ec);
    // Links must be tested first, because is_directory and is_regular_file follow them and would
    // report the kind of the target.
    if (it->is_symlink(ec)) {
      std::cout << "  skipping symbolic link " << it->path().string() << "\n";
      if (it->is_directory(ec)) it.disable_recursion_pending();
    } else if (it->is_directory(ec)) {
      fs::create_directories(target, ec);
    } else if (it->is_regular_file(ec)) {
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
    }
  }
  if (ec) return fail("cannot copy " + from.string() + ": " + ec.message());
  return succeeded();
}

// The size of a folder's files in KiB, as Installed-Size counts it.
std::uintmax_t installedSizeKiB(const fs::path& root) {
  std::uintmax_t bytes = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_regular_file(ec)) bytes += it->file_size(ec);
  }
  // Rounds up to whole KiB: 1024 bytes give 1, 1025 give 2, and an empty folder gives 0.
  return (bytes + 1023) / 1024;
}

// The shared-library dependencies of `binary`, computed by dpkg-shlibdeps.
Expected<std::string> sharedLibraryDepends(const fs::path& binary, const fs::path& scratch) {
  // dpkg-shlibdeps insists on a debian/control in the folder it runs in, so a minimal one is
  // written to the scratch folder first.
  if (auto written = writeText(
          scratch / "debian" / "control",
          "Source: ondrel-bundle\n\nPackage: ondrel-bundle\nArchitecture: any\n", fs::perms(0644));
      !written) {
    return fail(written.error());
  }
  // With -O the result goes to standard output instead of a substvars file. The binary's path has
  // to be absolute, because the program runs in the scratch folder.
  const auto output = runProgram({"dpkg-shlibdeps", "-O", binary.string()}, scratch);
  if (!output) return output;
  const std::string key = "shlibs:Depends=";
  const auto at = output->find(key);
  if (at == std::string::npos) return fail("dpkg-shlibdeps printed no dependencies");
  // Keeps what follows the key up to the end of that line: "shlibs:Depends=libc6 (>= 2.34)\n"
  // gives "libc6 (>= 2.34)".
  std::string depends = output->substr(at + key.size());
  depends.erase(std::find(depends.begin(), depends.end(), '\n'), depends.end());
  return depends;
}

// Assembles the package inside a working folder that the caller creates and removes. The tree
// under root_ mirrors the installed file system and is what dpkg-deb packs, while scratch files
// stay beside it in work_ so that they do not end up in the package. Paths written into packaged
// files must be the installed ones, without the root_ prefix.
class PackageBuilder {
 public:
  PackageBuilder(BundleOptions options, std::shared_ptr<Bundle> bundle, fs::path work)
      : options_(std::move(options)), bundle_(std::move(bundle)), work_(std::move(work)) {
    package_ = packageNameFor(bundle_->bundleIdentifier());
    root_ = work_ / "root";
  }

  Expected<void> build() {
    // The order matters. Dependencies are computed from the host copied in the first step, the
    // control file needs those dependencies and the size of the finished tree, and dpkg-deb needs
    // the control file. The first step that fails ends the build, and its error is returned.
    const std::pair<const char*, std::function<Expected<void>()>> steps[] = {
        {"host", [&] { return copyHost(); }},
        {"application", [&] { return copyApplication(bundle_->bundlePath(), shareDir() / "app"); }},
        {"launcher and menu entry",
         [&]() -> Expected<void> {
           if (auto written = writeLauncher(); !written) return written;
           return writeEntry();
         }},
        {"dependencies", [&] { return computeDepends(); }},
        {"control file", [&] { return writeControl(); }},
        {"package", [&] { return runDpkgDeb(); }},
    };
    for (const auto& [what, run] : steps) {
      std::cout << "bundling: " << what << "\n" << std::flush;
      if (auto done = run(); !done) return done;
    }
    return succeeded();
  }

  const std::string& package() const { return package_; }
  // Empty until build() has passed its dependencies step.
  const std::string& depends() const { return depends_; }

 private:
  fs::path shareDir() const { return root_ / "usr" / "share" / package_; }
  fs::path hostFile() const { return root_ / "usr" / "lib" / package_ / "ondrel"; }

  Expected<void> copyHost() {
    std::error_code ec;
    // This link leads to the running executable, so the package carries the same program that is
    // building it.
    const auto program = fs::read_symlink("/proc/self/exe", ec);
    fs::create_directories(hostFile().parent_path(), ec);
    if (!program.empty()) fs::copy_file(program, hostFile(), ec);
    fs::permissions(hostFile(), fs::perms(0755), ec);
    if (program.empty() || ec) return fail("cannot copy the host: " + ec.message());
    // Debug information stays with the build: the package carries the program only.
    if (auto stripped = runProgram({"strip", "--strip-unneeded", hostFile().string()}, work_);
        !stripped) {
      return fail(stripped.error());
    }
    return copyBridgeExtension();
  }

  // The bridge's web process extension, in its folder next to the host.
  Expected<void> copyBridgeExtension() {
    const auto from = gtk::bridgeExtensionDirectory() / gtk::kBridgeExtensionFile;
    // Keeps the same folder and file names relative to the host as the constants give, now below
    // the packaged host's folder.
    const auto to =
        hostFile().parent_path() / gtk::kBridgeExtensionFolder / gtk::kBridgeExtensionFile;
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    // An empty extension directory would leave a bare file name, which would be looked up in the
    // current folder, so it is refused before copying.
    if (from.parent_path().empty() || !fs::copy_file(from, to, ec)) {
      return fail("cannot copy the bridge's web process extension: " +
                  (ec ? ec.message() : std::string("not found next to the host")));
    }
    fs::permissions(to, fs::perms(0644), ec);
    if (auto stripped = runProgram({"strip", "--strip-unneeded", to.string()}, work_); !stripped) {
      return fail(stripped.error());
    }
    return succeeded();
  }

  Expected<void> writeLauncher() {
    // exec replaces the shell, so signals and the exit status belong directly to the host. "$@"
    // passes arguments on unchanged even when they contain blanks. The package name needs no
    // quoting, since packageNameFor leaves just letters, digits, '.', '+' and '-'.
    const std::string script = "#!/bin/sh\n# Runs " + package_ +
                               " (arguments: an optional URL to open, ondrel run options).\n"
                               "exec /usr/lib/" +
                               package_ + "/ondrel run --packaged /usr/share/" + package_ +
                               "/app \"$@\"\n";
    return writeText(root_ / "usr" / "bin" / package_, script, fs::perms(0755));
  }

  Expected<void> writeEntry() {
    const auto icon = writeAppIcon(bundle_->bundlePath(), shareDir() / "icon");
    if (!icon) return fail("cannot write the icon");
    // The fields are filled by position. The command is the installed launcher rather than the
    // host, so a start from the menu takes the same route as one from a terminal.
    gtk::DesktopEntry entry{gtk::applicationIdFor(bundle_->bundleIdentifier(), ""),
                            gtk::GtkPlatform::displayNameOf(*bundle_),
                            {"/usr/bin/" + package_},
                            gtk::declaredURLSchemes(bundle_->infoDictionary()),
                            {}};
    entry.listed = true;
    // Turns the path in the working tree into the installed one:
    // WORK/root/usr/share/PACKAGE/icon/... becomes /usr/share/PACKAGE/icon/...
    entry.icon = "/" + fs::relative(*icon, root_).string();
    entry.windowClass = gtk::windowClassFor(bundle_->bundleIdentifier());
    entry.categories = gtk::desktopCategoriesFor(bundle_->infoDictionary());
    // The entry goes into the package tree, not into the menu of the user who runs the command.
    return gtk::installDesktopEntry(entry, root_ / "usr" / "share" / "applications");
  }

  Expected<void> computeDepends() {
    // Needs copyHost() to have run, as it examines the host's copy in the package tree.
    const auto depends = sharedLibraryDepends(hostFile(), work_ / "shlibs");
    if (!depends) return fail(depends.error());
    // Besides its libraries the host reads the MIME database (the types of served files)
    // and the system's certificate authorities (native HTTP and transfers).
    depends_ = *depends + ", shared-mime-info, ca-certificates";
    return succeeded();
  }

  Expected<void> writeControl() {
    const auto arch = runProgram({"dpkg", "--print-architecture"}, work_);
    if (!arch) return fail(arch.error());
    std::string architecture = *arch;
    // dpkg ends its answer with a newline, which would leave an empty line in the middle of the
    // control file and end the entry there: "amd64\n" becomes "amd64".
    architecture.erase(std::remove(architecture.begin(), architecture.end(), '\n'),
                       architecture.end());
    const std::string name = gtk::GtkPlatform::displayNameOf(*bundle_);
    std::ostringstream control;
    // Each field takes one line, and the last line starts with a blank because that marks it as
    // the continuation of Description. The size is taken while this text is built, before the
    // control file exists, so DEBIAN/control is not counted in it.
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
    return writeText(root_ / "DEBIAN" / "control", control.str(), fs::perms(0644));
  }

  Expected<void> runDpkgDeb() {
    std::error_code ec;
    // dpkg-deb runs in the working folder, so a relative "out.deb" would be created there and
    // deleted with it. It is resolved against the user's current folder first.
    const auto output = fs::absolute(options_.output, ec);
    // --root-owner-group records the files as owned by root, whoever builds the package, so no
    // root rights are needed for that.
    const auto built = runProgram(
        {"dpkg-deb", "--root-owner-group", "--build", root_.string(), output.string()}, work_);
    if (!built) return fail(built.error());
    return succeeded();
  }

  // Makes a name fit on one control line: "My\nApp" becomes "My App", and an empty name becomes
  // "application" so that Description is not blank.
  static std::string oneLine(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text.empty() ? "application" : text;
  }

  BundleOptions options_;
  std::shared_ptr<Bundle> bundle_;
  fs::path work_;
  fs::path root_;
  std::string package_;
  std::string depends_;
};

}  // namespace

// Checks the application before anything is built, then lets PackageBuilder work in a temporary
// folder. It returns 0 for success or help, 2 when the folder is not an application, and 1 when
// problems were listed or the build failed; usage errors and a check that fails without listing
// problems return the status they are given.
int runBundleCommand(int argc, char** argv) {
  if (asksForHelp(argc, argv)) {
    std::cout << kUsage;
    return 0;
  }
  auto options = parse(argc, argv);
  if (!options) return usageError("bundle", options.error().message);
  std::error_code ec;
  auto bundle = Bundle::open(fs::absolute(options->appDir, ec));
  if (!bundle) {
    std::cerr << "ondrel bundle: " << options->appDir.string() << " is not an application folder\n";
    return 2;
  }
  // What `ondrel check` calls a problem would reach every user of the package.
  std::ostringstream report;
  // The full report is collected but not printed; the problems alone are shown, with a pointer to
  // the command that prints the rest.
  std::vector<std::string> problems;
  if (const int status = checkApplication(bundle->bundlePath(), report, std::cerr, &problems);
      status != 0) {
    // A failing status without listed problems means there is nothing to print here, so the status
    // is passed on as it is.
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
  // The path takes its own copy of the name, so GLib's buffer can be freed right away.
  const fs::path workDir = work;
  g_free(work);
  PackageBuilder builder(*options, std::move(bundle), workDir);
  const auto built = builder.build();
  // Removed before the result is looked at, so success and failure both clean up. The messages
  // below use strings held in memory, and an error while removing does not change the outcome.
  fs::remove_all(workDir, ec);
  if (!built) {
    std::cerr << "ondrel bundle: " << built.error().message << "\n";
    return 1;
  }
  std::cout << "Built " << options->output.string() << " (package " << builder.package()
            << ")\n  Depends: " << builder.depends() << "\n";
  return 0;
}

}  // namespace odl
