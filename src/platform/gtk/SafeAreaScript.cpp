/*
 * Builds the page script that replaces safe-area uses in CSS with pixel values. The C++ side only
 * writes the insets into a function's opening and appends the fixed JavaScript body. In the page,
 * a mutation observer and load events mark what changed, and one queued flush rewrites the marked
 * sheets and elements. A second run of the script finds the installed setter and passes it the new
 * insets.
 */
#include "platform/gtk/SafeAreaScript.h"

#include "base/Log.h"

namespace odl::gtk {
namespace {

// This is a function body, not a whole script: it needs the `insets` variable and the enclosing
// function from safeAreaScript(). A replaced use leaves nothing to search for, so the original
// text is kept for each declaration: "padding-top: env(safe-area-inset-top, 20px)" with top 47
// becomes 47px, and a later top of 0 is worked out from the original again. Text that differs from
// what was last applied counts as the page's own change and becomes the new original. The weak map
// lets discarded declarations be collected.
constexpr const char* kRewriting = R"JS(
  if (typeof window.__ondrelSafeArea === 'function') { window.__ondrelSafeArea(insets); return; }
  var uses = /(?:env|constant)\(\s*safe-area-inset-(top|right|bottom|left)\s*(?:,(?:[^()]|\([^()]*\))*)?\)/g;
  var mentions = /(?:env|constant)\(\s*safe-area-inset-/;
  var rewritten = new WeakMap();  // declaration -> {source: text as written, applied: text set}
  var sheetsChanged = false, elementsChanged = [], scheduled = false;
  function rewrite(style) {
    var current = style.cssText, entry = rewritten.get(style);
    if (entry && current !== entry.applied) entry = null;  // the page changed it since
    if (!entry) {
      if (!mentions.test(current)) return;
      entry = {source: current, applied: current};
      rewritten.set(style, entry);
    }
    var next = entry.source.replace(uses, function (use, side) { return insets[side] + 'px'; });
    if (next !== current) style.cssText = next;
    entry.applied = style.cssText;
  }
  function rewriteRules(rules) {
    for (var i = 0; i < rules.length; i++) {
      var rule = rules[i];
      if (rule.style) rewrite(rule.style);
      if (rule.cssRules) rewriteRules(rule.cssRules);
      if (rule.styleSheet) rewriteSheet(rule.styleSheet);
    }
  }
  function rewriteSheet(sheet) {
    var rules;
    try { rules = sheet.cssRules; } catch (e) { return; }  // another origin's
    if (rules) rewriteRules(rules);
  }
  function rewriteElement(element) {
    if (element.style) rewrite(element.style);
    if (element.querySelectorAll) {
      var styled = element.querySelectorAll('[style]');
      for (var i = 0; i < styled.length; i++) rewrite(styled[i].style);
    }
  }
  function flush() {
    scheduled = false;
    if (sheetsChanged) {
      sheetsChanged = false;
      for (var i = 0; i < document.styleSheets.length; i++) rewriteSheet(document.styleSheets[i]);
    }
    var elements = elementsChanged;
    elementsChanged = [];
    elements.forEach(rewriteElement);
  }
  function schedule() {
    if (scheduled) return;
    scheduled = true;
    Promise.resolve().then(flush);  // before the next paint
  }
  function everything() {
    sheetsChanged = true;
    if (document.documentElement) elementsChanged.push(document.documentElement);
    schedule();
  }
  function holdsSheets(node) {
    return node.nodeName === 'STYLE' || node.nodeName === 'LINK' ||
        (node.parentNode && node.parentNode.nodeName === 'STYLE') ||
        (node.querySelector && node.querySelector('style,link') !== null);
  }
  new MutationObserver(function (records) {
    records.forEach(function (record) {
      if (record.type === 'attributes') { elementsChanged.push(record.target); return; }
      if (holdsSheets(record.target)) sheetsChanged = true;
      record.addedNodes.forEach(function (node) {
        if (node.nodeType !== 1) return;
        if (holdsSheets(node)) sheetsChanged = true;
        elementsChanged.push(node);
      });
    });
    schedule();
  }).observe(document, {childList: true, subtree: true, characterData: true, attributes: true,
                        attributeFilter: ['style']});
  document.addEventListener('load', function (event) {
    if (event.target && event.target.nodeName === 'LINK') { sheetsChanged = true; schedule(); }
  }, true);
  document.addEventListener('DOMContentLoaded', everything);
  Object.defineProperty(window, '__ondrelSafeArea', {value: function (next) {
    insets = next;
    everything();
  }});
  everything();
)JS";

}  // namespace

// Insets of 47 at the top and 34 at the bottom give "{top: 47, right: 0, bottom: 34, left: 0}";
// the keys must match the side names that the pattern in kRewriting captures. The body is appended
// after formatting, so it is never read as a format string.
std::string safeAreaScript(const EdgeInsets& insets) {
  return strprintf(
             "(function () { 'use strict'; var insets = {top: %g, right: %g, bottom: %g, "
             "left: %g};",
             insets.top, insets.right, insets.bottom, insets.left) +
         kRewriting + "})();";
}

}  // namespace odl::gtk
