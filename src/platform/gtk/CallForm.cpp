/*
 * Turns bridge statements into calls of two page functions per callee, one for a single call and
 * one for a batch. The script from callFunctionsScript must have run in a document, under the same
 * index and callee, before a script from callFormScript can work there, since both build the
 * function names from that index.
 */
#include "platform/gtk/CallForm.h"

#include <string_view>

namespace odl::gtk {
namespace {

std::string singleName(std::size_t index) {
  return "__ondrelCall" + std::to_string(index);
}

std::string listName(std::size_t index) {
  return "__ondrelCalls" + std::to_string(index);
}

// The argument list of "CALLEE(ARGS)", or nothing.
bool argumentsOf(const std::string& statement, const std::string& callee, std::string_view* out) {
  // The 2 counts both parentheses, which also keeps the indexing below in range. For callee "f",
  // "f(1,2)" has 6 characters and gives the 3 from position 2, "1,2"; "f()" gives an empty list.
  // The view points into `statement`.
  if (statement.size() < callee.size() + 2 || statement.compare(0, callee.size(), callee) != 0 ||
      statement[callee.size()] != '(' || statement.back() != ')') {
    return false;
  }
  *out =
      std::string_view(statement).substr(callee.size() + 1, statement.size() - callee.size() - 2);
  return true;
}

}  // namespace

std::string callFunctionsScript(std::size_t index, const std::string& callee) {
  // The parenthesised callee keeps its object as `this`, as in the statement itself. The
  // functions are fixed on the window so that page scripts cannot replace them by mistake.
  return "(function(){var define=Object.defineProperty;define(window,'" + singleName(index) +
         "',{value:function(a){return (" + callee + ")(...a);}});define(window,'" +
         listName(index) + "',{value:function(l){var r=new Array(l.length);" +
         "for(var i=0;i<l.length;i++)r[i]=(" + callee + ")(...l[i]);return r;}});})();";
}

std::string callFormScript(std::size_t index, const std::string& callee,
                           const std::vector<std::string>& statements) {
  if (statements.empty()) return {};
  std::vector<std::string_view> arguments;
  arguments.reserve(statements.size());
  std::size_t length = 32;
  for (const auto& statement : statements) {
    std::string_view list;
    // One statement that does not match gives up the whole batch, so the caller never gets a
    // script with calls missing.
    if (!argumentsOf(statement, callee, &list)) return {};
    arguments.push_back(list);
    length += list.size() + 3;
  }
  const bool single = statements.size() == 1;
  std::string script;
  script.reserve(length);
  script += single ? singleName(index) : listName(index);
  script += single ? "(" : "([";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i != 0) script += ',';
    script += '[';
    script += arguments[i];
    script += ']';
  }
  script += single ? ")" : "])";
  return script;
}

}  // namespace odl::gtk
