// The application's own engine script: runs before the page's scripts.
window.wkPluginRanFirst = !window.ondrel;
