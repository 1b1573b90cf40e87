#!/usr/bin/env python3
"""Validates recorded replies, and the document's own examples, against the API description.

    validate_replies.py docs/openapi.yaml [RECORDINGS.json ...]

A recordings file (written by record_exchanges.py) is a JSON object whose "exchanges" list
holds objects with at least:

    method        "POST"
    path          "/sm3Hash" (a query after "?" is ignored for the lookup)
    status        200
    contentType   "application/json; charset=utf-8", or null when the reply had none
    body          the reply body as text
    headers       optional: {lower-case name: value} of the reply

Each reply is checked against the response the document gives for its route and status:
the media type (parameters such as charset aside), the body against its schema, required
headers. Replies of paths the service does not route are checked against the router's
replies under `x-router-replies` (404, trailing-slash redirects, refusals of the HTTP layer);
a planned operation (`x-planned: true`) may still answer 404. Any other reply for a route
the document lacks fails, as does a status the operation does not list.

Before the recordings, every example in the document (request and response media types)
is checked against its own schema, and every component schema against JSON Schema 2020-12.
Exit status 1 on any failure.
"""

import json
import sys

import openapi_doc

REDIRECTS = {301: "redirectGet", 307: "redirectOther"}
REFUSALS = {400, 413, 431}


def media_type(content_type):
    return (content_type or "").split(";", 1)[0].strip().lower()


def parse_body(media, body):
    if media == "application/json" or media.endswith("+json"):
        return json.loads(body)
    return body


class Checker:
    def __init__(self, doc):
        self.doc = doc
        self.schemas = openapi_doc.SchemaValidators(doc)
        self.operations = openapi_doc.operations(doc)

    # ----- the document's own examples -----

    def examples(self):
        problems = []
        for (method, path), operation in sorted(self.operations.items()):
            request = (operation.get("requestBody") or {}).get("content") or {}
            for media, content in request.items():
                base = ("paths", path, method.lower(), "requestBody", "content", media)
                problems += self._media_examples(f"{method} {path} request {media}", base, content)
            for status, response in (operation.get("responses") or {}).items():
                for media, content in (response.get("content") or {}).items():
                    base = ("paths", path, method.lower(), "responses", status, "content", media)
                    problems += self._media_examples(f"{method} {path} {status} {media}", base, content)
        for name, response in (self.doc.get("x-router-replies") or {}).items():
            for media, content in (response.get("content") or {}).items():
                base = ("x-router-replies", name, "content", media)
                problems += self._media_examples(f"x-router-replies {name} {media}", base, content)
        return problems

    def _media_examples(self, where, base, content):
        if "schema" not in content:
            return []
        ref = openapi_doc.pointer(*base, "schema")
        values = []
        if "example" in content:
            values.append(("example", content["example"]))
        for name, example in (content.get("examples") or {}).items():
            if "value" in example:
                values.append((f"examples/{name}", example["value"]))
        problems = []
        for label, value in values:
            for error in self.schemas.errors(ref, value):
                problems.append(f"{where} {label}: {error}")
        return problems

    # ----- recorded exchanges -----

    def exchange(self, ex):
        method = ex["method"].upper()
        path = ex["path"].split("?", 1)[0]
        status = int(ex["status"])
        label = f"{ex.get('name', '')} ({method} {ex['path']} -> {status})".strip()
        operation = self.operations.get((method, path))
        if status in REFUSALS:  # the HTTP layer answers these before any routing
            operation = None
        if operation is not None and not (status == 404 and openapi_doc.is_planned(operation)):
            responses = operation.get("responses") or {}
            key = str(status) if str(status) in responses else ("default" if "default" in responses else None)
            if key is None:
                return [f"{label}: status {status} is not documented for {method} {path}"]
            base = ("paths", path, method.lower(), "responses", key)
            return self._reply(label, ex, base, responses[key])
        return self._router_reply(label, ex, method, path, status)

    def _router_reply(self, label, ex, method, path, status):
        replies = self.doc.get("x-router-replies") or {}
        if status == 404:
            name = "notFound"
        elif status in REDIRECTS:
            name = REDIRECTS[status]
            if (method == "GET") != (status == 301):
                return [f"{label}: a {status} redirect is documented for {'GET' if status == 301 else 'other methods'} only"]
            target = (ex.get("headers") or {}).get("location", "").split("?", 1)[0]
            slash_twin = path[:-1] if path.endswith("/") else path + "/"
            if target != slash_twin or (method, target) not in self.operations:
                return [f"{label}: redirect to {target!r}, which is not the documented route {slash_twin!r}"]
        elif status in REFUSALS:
            name = "httpLayerRefusal"
        else:
            return [f"{label}: {method} {path} is not described in the document"]
        if name not in replies:
            return [f"{label}: x-router-replies has no {name!r}"]
        return self._reply(label, ex, ("x-router-replies", name), replies[name])

    def _reply(self, label, ex, base, response):
        problems = []
        headers = {k.lower(): v for k, v in (ex.get("headers") or {}).items()}
        for name, header in (response.get("headers") or {}).items():
            if header.get("required") and name.lower() not in headers:
                problems.append(f"{label}: required header {name} is missing")
        content = response.get("content") or {}
        body = ex.get("body") or ""
        if ex["method"].upper() == "HEAD":
            return problems
        if not content:
            if body:
                problems.append(f"{label}: the document gives no body, the reply has {len(body)} bytes")
            return problems
        media = media_type(ex.get("contentType"))
        documented = {media_type(k): k for k in content}
        if media not in documented:
            return problems + [f"{label}: content type {ex.get('contentType')!r} is not among {sorted(content)}"]
        key = documented[media]
        try:
            instance = parse_body(media, body)
        except ValueError as error:
            return problems + [f"{label}: body is not {media}: {error}"]
        ref = openapi_doc.pointer(*base, "content", key, "schema")
        for error in self.schemas.errors(ref, instance):
            problems.append(f"{label}: {error}")
        return problems


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    doc = openapi_doc.load(argv[1])
    checker = Checker(doc)
    problems = openapi_doc.check_schemas(doc) + checker.examples()
    counted = 0
    for path in argv[2:]:
        with open(path, encoding="utf-8") as f:
            recordings = json.load(f)
        for ex in recordings["exchanges"]:
            counted += 1
            problems += [f"{path}: {p}" for p in checker.exchange(ex)]
    return openapi_doc.report(problems, f"ok: examples valid; {counted} recorded replies valid")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
