#pragma once
// JavaScriptCore compiles every program it is given as new code unless the program is a
// single call of a global function path with one JSON-like argument ("f([...])"), which it
// runs at once without compiling. The bridge answers the page with a stream of statements
// "CALLEE(ARGS)" whose arguments are literals and whose callee is always the same, so each
// document gets two page functions per declared callee that call it with the arguments of
// an array, and such statements are evaluated in that form:
//   CALLEE(A)                 -> __ondrelCall0([A])
//   [CALLEE(A),CALLEE(B),...]  -> __ondrelCalls0([[A],[B],...])
// Both give the same value, run the calls in the same order and stop at the same
// exception. A statement that is not a JSON-like literal list (such as "(null)") still
// runs, compiled as usual.

#include <cstddef>
#include <string>
#include <vector>

namespace odl::gtk {

// The page-world script that defines the call functions of callee number `index`.
std::string callFunctionsScript(std::size_t index, const std::string& callee);

// The call form of `statements` (see WebView::callsScript) for callee number `index`, or ""
// when one of them is not "CALLEE(ARGS)".
std::string callFormScript(std::size_t index, const std::string& callee,
                           const std::vector<std::string>& statements);

}  // namespace odl::gtk
