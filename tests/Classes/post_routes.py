# Routes of the posting service for the posting-view tests, passed to
# http_test_server.py with --routes. A test picks the behaviour by the base
# address: "/<mode>/set_image.asp" and "/<mode>/set_circuit.asp" answer as
# MODES says; every request is also recorded (GET /_requests).

SUCCESS_IMAGE = {"result": "success", "imageid": 1234567}
SUCCESS = {"result": "success"}


def raw(status, body):
    return lambda: Reply(status, body, [("Content-Type", "application/json")])


def as_json(value, status=200):
    return lambda: json_reply(value, status)


# A good reply padded past the app's 1 MiB limit, and a 400 kB reply that
# is not JSON, all on one line.
OVERSIZED_IMAGE = dict(SUCCESS_IMAGE, padding="x" * (2 * 1024 * 1024))
OVERSIZED = dict(SUCCESS, padding="x" * (2 * 1024 * 1024))
LONG_NOT_JSON = "<html>" + "x" * 400000 + "</html>"


def slow_success():
    reply = json_reply(SUCCESS_IMAGE)
    reply.held = True
    return reply


# mode: (reply to the image upload, reply to the circuit post)
MODES = {
    "ok": (as_json(SUCCESS_IMAGE), as_json(SUCCESS)),
    "small-id": (as_json({"result": "success", "imageid": 42}), as_json(SUCCESS)),
    "image-status": (as_json(SUCCESS_IMAGE, 500), as_json(SUCCESS)),
    "image-empty": (raw(200, ""), as_json(SUCCESS)),
    "image-not-json": (raw(200, "<html>busy</html>"), as_json(SUCCESS)),
    "image-array": (as_json([SUCCESS_IMAGE]), as_json(SUCCESS)),
    "image-no-result": (as_json({"imageid": 7}), as_json(SUCCESS)),
    "image-result-number": (as_json({"result": 1, "imageid": 7}), as_json(SUCCESS)),
    "image-refused": (as_json({"result": "error", "imageid": 7}), as_json(SUCCESS)),
    "image-no-id": (as_json(SUCCESS), as_json(SUCCESS)),
    "image-id-string": (as_json({"result": "success", "imageid": "7"}), as_json(SUCCESS)),
    "circuit-status": (as_json(SUCCESS_IMAGE), as_json(SUCCESS, 503)),
    "circuit-refused": (as_json(SUCCESS_IMAGE), as_json({"result": "error"})),
    "circuit-not-json": (as_json(SUCCESS_IMAGE), raw(200, "{\"result\":")),
    # Numbers beyond the range of a double.
    "image-huge-id": (raw(200, "{\"result\":\"success\",\"imageid\":1e999}"), as_json(SUCCESS)),
    "circuit-huge-number": (as_json(SUCCESS_IMAGE), raw(200, "{\"result\":\"success\",\"count\":-1e999}")),
    "slow": (slow_success, as_json(SUCCESS)),
    "image-oversized": (as_json(OVERSIZED_IMAGE), as_json(SUCCESS)),
    "circuit-oversized": (as_json(SUCCESS_IMAGE), as_json(OVERSIZED)),
    "image-long-not-json": (raw(200, LONG_NOT_JSON), as_json(SUCCESS)),
}


def register(mode, image, circuit):
    route("/%s/set_image.asp" % mode)(lambda request: image())
    route("/%s/set_circuit.asp" % mode)(lambda request: circuit())


for mode, (image, circuit) in MODES.items():
    register(mode, image, circuit)
