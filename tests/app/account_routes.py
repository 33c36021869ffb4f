# The posting service's login for the account tests, added to
# tests/support/http_test_server.py with --routes. The code sent decides the
# reply, so each test picks its case by the code it types or stores.
import json
import urllib.parse

# Broken before its token (a comma is missing), so that a parser's message
# quoting the rest of the line would show the token.
MALFORMED = '{"result": "success", "type": 0 "token": "MALFORMED-SECRET"}'

LOGIN_REPLIES = {
    "accepted": (200, {"result": "success", "type": 0, "token": "token-accepted"}),
    "fraction": (200, {"result": "success", "type": 0.75, "token": "token-fraction"}),
    "type-one": (200, {"result": "success", "type": 1, "token": "token-type-one"}),
    "type-text": (200, {"result": "success", "type": "0", "token": "token-type-text"}),
    "refused": (200, {"result": "failure", "type": 0, "token": "token-refused"}),
    "number-token": (200, {"result": "success", "type": 0, "token": 5}),
    "no-token": (200, {"result": "success", "type": 0}),
    "list": (200, [{"result": "success", "type": 0, "token": "token-list"}]),
    "status-500": (500, {"result": "success", "type": 0, "token": "token-status-500"}),
    # Tokens that would end the x-token header line or bend it.
    "token-line-break": (200, {"result": "success", "type": 0, "token": "token-cut\r\nX-Extra: 1"}),
    "token-space": (200, {"result": "success", "type": 0, "token": "token-split here"}),
    "token-empty": (200, {"result": "success", "type": 0, "token": ""}),
    "token-non-ascii": (200, {"result": "success", "type": 0, "token": "token-\u00e9"}),
    "token-delete": (200, {"result": "success", "type": 0, "token": "token-\u007f"}),
}

# A number beyond the double range, which the JSON library refuses by
# throwing from inside its parser.
HUGE_NUMBER = '{"result": "success", "type": 1e999, "token": "token-huge"}'

# An accepted login padded past the app's 1 MiB limit for a reply.
OVERSIZED = json.dumps({"result": "success", "type": 0, "token": "token-oversized",
                        "padding": "x" * (2 * 1024 * 1024)})


@route("/circuit_get_account.asp")
def login(request):
    """POST code=CODE: the reply of LOGIN_REPLIES for CODE; "malformed",
    "huge-number", "oversized" and "empty" answer a broken body, one with a
    number beyond the double range, an accepted login of 2 MiB and an empty
    body, "slow" accepts once the test lets the reply go (GET /_release),
    so the test sees the login running for as long as it needs, and any
    other code is refused."""
    fields = urllib.parse.parse_qs(request.body.decode("latin-1"), keep_blank_values=True)
    code = fields.get("code", [""])[0]
    if code == "malformed":
        return Reply(200, MALFORMED, [("Content-Type", "application/json")])
    if code == "huge-number":
        return Reply(200, HUGE_NUMBER, [("Content-Type", "application/json")])
    if code == "oversized":
        return Reply(200, OVERSIZED, [("Content-Type", "application/json")])
    if code == "empty":
        return Reply(200, b"", [("Content-Type", "application/json")])
    if code == "slow":
        reply = json_reply({"result": "success", "type": 0, "token": "token-slow"})
        reply.held = True
        return reply
    status, value = LOGIN_REPLIES.get(code, (200, {"result": "failure", "type": 0}))
    return json_reply(value, status)
