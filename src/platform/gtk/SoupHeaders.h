#pragma once
// HTTP header fields of a libsoup header list as a map (a later field of the same name
// replaces an earlier one).

#include <libsoup/soup.h>

#include <map>
#include <string>

namespace odl::gtk {

inline std::map<std::string, std::string> headersOf(SoupMessageHeaders* headers) {
  std::map<std::string, std::string> result;
  if (!headers) return result;
  soup_message_headers_foreach(
      headers,
      [](const char* name, const char* value, gpointer out) {
        (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
      },
      &result);
  return result;
}

}  // namespace odl::gtk
