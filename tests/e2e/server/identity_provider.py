#!/usr/bin/env python3
"""A fake OpenID provider for the end-to-end sign-in test: discovery, keys (RS256), an
authorization endpoint that answers every request with a code (a redirect to the client's
redirect URI), tokens for codes (PKCE checked; the code "expired" is refused) and refresh
tokens, revocation, and /control/revoke-all, which revokes every refresh token as a provider
does when the user withdraws access. Prints "PORT <n>" once it listens, then one line per
token request ("TOKEN <grant type> <outcome>") and revocation ("REVOKED")."""
import base64
import hashlib
import http.server
import itertools
import json
import time
import urllib.parse

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import padding, rsa

KEY = rsa.generate_private_key(public_exponent=65537, key_size=2048)
counter = itertools.count(1)
codes = {}  # code -> (challenge, client id)
live_refresh_tokens = set()


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def number(n):
    return b64url(n.to_bytes((n.bit_length() + 7) // 8, "big"))


def id_token(issuer, client_id):
    header = {"alg": "RS256", "kid": "e2e-key", "typ": "JWT"}
    now = int(time.time())
    claims = {"iss": issuer, "aud": client_id, "sub": "e2e-user-1", "email": "ada@example.org",
              "name": "Ada Lovelace", "given_name": "Ada", "family_name": "Lovelace",
              "iat": now, "exp": now + 3600}
    signing_input = b64url(json.dumps(header).encode()) + "." + b64url(json.dumps(claims).encode())
    signature = KEY.sign(signing_input.encode(), padding.PKCS1v15(), hashes.SHA256())
    return signing_input + "." + b64url(signature)


class Handler(http.server.BaseHTTPRequestHandler):
    def base(self):
        return "http://127.0.0.1:%d" % self.server.server_address[1]

    def answer(self, status, body, headers=()):
        data = json.dumps(body).encode()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        if url.path == "/.well-known/openid-configuration":
            return self.answer(200, {"issuer": self.base(),
                                     "authorization_endpoint": self.base() + "/authorize",
                                     "token_endpoint": self.base() + "/token",
                                     "revocation_endpoint": self.base() + "/revoke",
                                     "jwks_uri": self.base() + "/keys"})
        if url.path == "/keys":
            public = KEY.public_key().public_numbers()
            return self.answer(200, {"keys": [{"kty": "RSA", "alg": "RS256", "kid": "e2e-key",
                                               "n": number(public.n), "e": number(public.e)}]})
        if url.path == "/authorize":
            code = "e2e-code-%d" % next(counter)
            codes[code] = (query.get("code_challenge"), query.get("client_id"))
            location = query["redirect_uri"] + "?" + urllib.parse.urlencode(
                {"code": code, "state": query.get("state", "")})
            return self.answer(302, {}, [("Location", location)])
        self.answer(404, {"error": "not_found"})

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        form = dict(urllib.parse.parse_qsl(self.rfile.read(length).decode()))
        if self.path == "/control/revoke-all":
            live_refresh_tokens.clear()
            return self.answer(200, {})
        if self.path == "/revoke":
            live_refresh_tokens.discard(form.get("token"))
            print("REVOKED", flush=True)
            return self.answer(200, {})
        if self.path != "/token":
            return self.answer(404, {"error": "not_found"})
        grant = form.get("grant_type")
        if grant == "refresh_token":
            if form.get("refresh_token") not in live_refresh_tokens:
                print("TOKEN refresh_token refused", flush=True)
                return self.answer(400, {"error": "invalid_grant",
                                         "error_description": "Token has been expired or revoked."})
            print("TOKEN refresh_token ok", flush=True)
            return self.answer(200, {"access_token": "e2e-access-%d" % next(counter),
                                     "expires_in": 3599,
                                     "id_token": id_token(self.base(), form.get("client_id"))})
        code = codes.pop(form.get("code"), None)
        verifier = form.get("code_verifier", "")
        challenge = b64url(hashlib.sha256(verifier.encode()).digest())
        if code is None or code[0] != challenge or code[1] != form.get("client_id"):
            print("TOKEN authorization_code refused", flush=True)
            # Echoes the request's code, as some providers do.
            return self.answer(400, {"error": "invalid_grant", "error_description":
                                     "Bad Request: the code %s is not known" % form.get("code")})
        refresh = "e2e-refresh-%d" % next(counter)
        live_refresh_tokens.add(refresh)
        print("TOKEN authorization_code ok", flush=True)
        body = {"access_token": "e2e-access-%d" % next(counter), "expires_in": 3599,
                "refresh_token": refresh, "id_token": id_token(self.base(), form.get("client_id"))}
        if form.get("audience"):
            body["server_code"] = "e2e-server-code"
        self.answer(200, body)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
