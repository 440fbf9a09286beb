#!/usr/bin/env python3
"""A fake Sign in with Apple provider for the end-to-end test, with the developer's redirect
page beside it. Its RSA keys are made here; /auth/keys publishes one of them. Each request of
/auth/authorize plays the next case named on the command line and answers with the page the
provider shows after the user's choice: a form that posts the answer (state, code, id_token,
user, or error) to the redirect URI. /apple-redirect is the developer's redirect page: it
hands what was posted to it on to the application's scheme (a 303 to
e2eapple:/apple-sign-in?...). Prints "PORT <n>" once it listens, then one line per
authorization request: "AUTHORIZE <case> <field>=<value> ...", the nonce as its length and
whether it is lower-case hexadecimal.

Cases: success, forged-state (a page opens the application's scheme with an answer of its
own, for another user, before the provider's answer), another-key, wrong-audience, expired,
cancelled."""
import base64
import hashlib
import html
import http.server
import itertools
import json
import string
import sys
import time
import urllib.parse

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import padding, rsa

KEY = rsa.generate_private_key(public_exponent=65537, key_size=2048)
OTHER_KEY = rsa.generate_private_key(public_exponent=65537, key_size=2048)
KEY_ID = "e2e-apple"
CASES = iter(sys.argv[1:])
counter = itertools.count(1)
USER = json.dumps({"name": {"firstName": "Ada", "lastName": "Lovelace"},
                   "email": "ada@privaterelay.appleid.com"})


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def number(n):
    return b64url(n.to_bytes((n.bit_length() + 7) // 8, "big"))


def identity_token(claims, key=KEY):
    header = {"alg": "RS256", "kid": KEY_ID}
    signing_input = b64url(json.dumps(header).encode()) + "." + b64url(json.dumps(claims).encode())
    signature = key.sign(signing_input.encode(), padding.PKCS1v15(), hashes.SHA256())
    return signing_input + "." + b64url(signature)


def form(action, fields):
    inputs = "".join('<input type="hidden" name="%s" value="%s">' % (html.escape(k), html.escape(v))
                     for k, v in fields.items())
    return '<form method="post" action="%s">%s</form>' % (html.escape(action), inputs)


class Handler(http.server.BaseHTTPRequestHandler):
    def base(self):
        return "http://127.0.0.1:%d" % self.server.server_address[1]

    def send(self, status, body, content_type, headers=()):
        data = body.encode()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def answer_fields(self, case, query, user):
        code = "e2e-apple-code-%d" % next(counter)
        now = int(time.time())
        claims = {"iss": self.base(), "aud": query.get("client_id", ""), "sub": user,
                  "email": "ada@privaterelay.appleid.com", "nonce": query.get("nonce", ""),
                  "c_hash": b64url(hashlib.sha256(code.encode()).digest()[:16]),
                  "real_user_status": 2, "iat": now, "exp": now + 600}
        if case == "wrong-audience":
            claims["aud"] = "org.example.another.app"
        if case == "expired":
            claims["iat"], claims["exp"] = now - 1200, now - 600
        key = OTHER_KEY if case == "another-key" else KEY
        return {"state": query.get("state", ""), "code": code,
                "id_token": identity_token(claims, key), "user": USER}

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        if url.path == "/auth/keys":
            public = KEY.public_key().public_numbers()
            keys = {"keys": [{"kty": "RSA", "alg": "RS256", "use": "sig", "kid": KEY_ID,
                              "n": number(public.n), "e": number(public.e)}]}
            return self.send(200, json.dumps(keys), "application/json")
        if url.path != "/auth/authorize":
            return self.send(404, "not found", "text/plain")
        case = next(CASES, "success")
        nonce = query.get("nonce", "")
        shown = {k: v for k, v in query.items() if k != "nonce"}
        shown["nonce"] = "%d-%s" % (len(nonce), "hex" if nonce and all(
            c in string.hexdigits.lower() for c in nonce) else "other")
        print("AUTHORIZE " + case + " " + " ".join("%s=%s" % item for item in sorted(shown.items())),
              flush=True)
        redirect = query.get("redirect_uri", "")
        forms = []
        if case == "forged-state":
            forged = self.answer_fields("success", dict(query, state="forged", nonce="n"), "mallory")
            forms.append(form(redirect, forged))
        if case == "cancelled":
            forms.append(form(redirect, {"state": query.get("state", ""),
                                         "error": "user_cancelled_authorize"}))
        else:
            forms.append(form(redirect, self.answer_fields(case, query, "e2e-apple-user")))
        page = "<!DOCTYPE html><html><body>%s<script>document.forms[0].submit()</script></body></html>"
        self.send(200, page % "".join(forms), "text/html")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        fields = dict(urllib.parse.parse_qsl(self.rfile.read(length).decode()))
        if urllib.parse.urlsplit(self.path).path != "/apple-redirect":
            return self.send(404, "not found", "text/plain")
        kept = {k: v for k, v in fields.items() if k in ("code", "id_token", "state", "user", "error")}
        target = "e2eapple:/apple-sign-in?" + urllib.parse.urlencode(kept)
        self.send(303, '<a href="%s">Back to the application</a>' % html.escape(target), "text/html",
                  [("Location", target)])

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
