// `ondrel create DIR [--id ID] [--name NAME]`: writes a new application folder that
// `ondrel check` passes and `ondrel run` shows.

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "app/AppTemplate.h"
#include "cli/Commands.h"
#include "base/AsciiCase.h"
#include "base/Expected.h"
#include "platform/Bundle.h"

namespace odl {
namespace {

constexpr const char* kUsage =
    "usage: ondrel create DIR [--id org.example.app] [--name \"My App\"]\n"
    "  Writes a new application folder: config.xml, Info.plist, www/index.html,\n"
    "  www/ondrel.js and a background colour. DIR must not exist or be empty.\n"
    "  --id    the bundle identifier (reverse-DNS; default org.example.<folder name>)\n"
    "  --name  the display name (default: the folder name)\n";

struct CreateOptions {
  std::filesystem::path dir;
  std::optional<std::string> identifier;
  std::optional<std::string> name;
};

// The last piece of a default identifier: the folder name's letters and digits, lower-case,
// never starting with a digit.
std::string identifierPiece(const std::string& folderName) {
  std::string piece;
  // Characters other than letters and digits are dropped, not replaced: "My App-2" gives "myapp2".
  // The casts to unsigned char matter because a negative char is undefined behaviour for isalnum
  // and isdigit.
  for (const char c : folderName) {
    if (std::isalnum(static_cast<unsigned char>(c))) piece += asciiLower(c);
  }
  // The prefix covers both a leading digit and a name with nothing usable in it: "2048" becomes
  // "app2048" and "---" becomes "app".
  if (piece.empty() || std::isdigit(static_cast<unsigned char>(piece.front())))
    piece = "app" + piece;
  return piece;
}

// Parses the arguments after "create"; an error saying which one is unusable.
Expected<CreateOptions> parse(int argc, char** argv) {
  CreateOptions options;
  bool haveDir = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The next argument is taken as the value whatever it looks like, even if it starts with a
    // dash, and the increment of i keeps the loop from reading it again. A repeated option
    // replaces the earlier value.
    if (arg == "--id" || arg == "--name") {
      if (i + 1 >= argc) {
        return fail("missing value for " + arg);
      }
      (arg == "--id" ? options.identifier : options.name) = std::string(argv[++i]);
    } else if (!arg.empty() && arg[0] == '-') {
      return fail("unknown option " + arg);
    } else if (haveDir) {
      return fail("more than one folder given");
    } else {
      options.dir = arg;
      // An empty argument does not count as a folder, so `create ""` ends in the "missing the
      // folder" error after the loop.
      haveDir = !arg.empty();
    }
  }
  if (!haveDir) {
    return fail("missing the folder to create");
  }
  return options;
}

// Creates the parent folders as needed, which is also how the application folder itself comes into
// being. An existing file is overwritten.
Expected<void> writeFile(const std::filesystem::path& path, const std::string& contents) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  // Closing flushes the buffered text, so a write that fails only at this point, on a full disk
  // for example, still shows in the stream state tested next.
  out.close();
  if (ec || !out) return fail("cannot write " + path.string());
  return succeeded();
}

}  // namespace

int runCreateCommand(int argc, char** argv) {
  if (asksForHelp(argc, argv)) {
    std::cout << kUsage;
    return 0;
  }
  const auto options = parse(argc, argv);
  if (!options) return usageError("create", options.error().message);
  std::error_code ec;
  // The error_code overloads keep a file system error from throwing. If is_directory or is_empty
  // fails, it returns false and the folder is refused.
  if (std::filesystem::exists(options->dir, ec) &&
      (!std::filesystem::is_directory(options->dir, ec) ||
       !std::filesystem::is_empty(options->dir, ec))) {
    std::cerr << "ondrel create: " << options->dir.string()
              << " already exists and is not an empty folder\n";
    return 1;
  }
  const std::string folderName = std::filesystem::absolute(options->dir).filename().string();
  const std::string identifier =
      options->identifier.value_or("org.example." + identifierPiece(folderName));
  // Checks a given identifier and a derived one alike, before the first write, so a rejected one
  // leaves the disk untouched.
  if (const auto checked = odl::checkBundleIdentifier(identifier); !checked) {
    std::cerr << "ondrel create: " << checked.error().message << "\n";
    return 2;
  }
  const std::string name = options->name.value_or(folderName);
  // The first failure ends the command with status 1, and the files written before it stay in
  // place.
  for (const auto& file : applicationTemplate(identifier, name)) {
    if (const auto written = writeFile(options->dir / file.relativePath, file.contents); !written) {
      std::cerr << "ondrel create: " << written.error().message << "\n";
      return 1;
    }
  }
  std::cout << "Created " << options->dir.string() << " (" << identifier << ")\n"
            << "Run it with: ondrel run " << options->dir.string() << "\n";
  return 0;
}

}  // namespace odl
