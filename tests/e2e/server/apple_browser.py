#!/usr/bin/env python3
"""The desktop's web browser in the Apple sign-in end-to-end test: the handler of http URLs,
started by the desktop with the URL the application opens. It loads the page, submits each
of its forms in order as a browser would (the provider's page posts its answer to the
redirect page), and hands every application URL a redirect page sends it to to the
application, the way the desktop does: `ondrel run APP --data-dir DIR URL`. It prints
nothing of what it carries.

usage: apple_browser.py ONDREL APP DATA_DIR URL"""
import html.parser
import subprocess
import sys
import urllib.error
import urllib.parse
import urllib.request


class Forms(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.forms = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "form":
            self.forms.append((attrs.get("action", ""), {}))
        elif tag == "input" and self.forms and attrs.get("name"):
            self.forms[-1][1][attrs["name"]] = attrs.get("value", "")


class NoRedirects(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


def main():
    ondrel, app, data, url = sys.argv[1:5]
    parser = Forms()
    parser.feed(urllib.request.urlopen(url, timeout=30).read().decode())
    opener = urllib.request.build_opener(NoRedirects)
    for action, fields in parser.forms:
        body = urllib.parse.urlencode(fields).encode()
        try:
            opener.open(action, body, timeout=30)
            continue
        except urllib.error.HTTPError as answer:
            target = answer.headers.get("Location", "")
        if target.startswith("http"):
            continue
        subprocess.run([ondrel, "run", app, "--data-dir", data, target], check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


main()
