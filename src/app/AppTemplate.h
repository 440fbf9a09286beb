#pragma once
// The files of a new application folder, as `ondrel create` writes them: a page that waits
// for deviceready and calls one plugin, the page-side bridge, config.xml with the navigation
// filter and the plugins mapped, Info.plist, and a background colour.

#include <string>
#include <vector>

namespace odl {

struct TemplateFile {
  std::string relativePath;
  std::string contents;
};

// The files for an application with this bundle identifier and display name. The name is
// escaped for the XML and HTML it appears in.
std::vector<TemplateFile> applicationTemplate(const std::string& identifier,
                                              const std::string& displayName);

}  // namespace odl
