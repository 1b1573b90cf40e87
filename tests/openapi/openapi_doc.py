"""Reading the API description: its operations, their marks, and validators for its schemas.

Shared by the route-table check and the reply validator. Needs PyYAML and jsonschema
(Debian: python3-yaml, python3-jsonschema).
"""

import sys

import yaml
from jsonschema import Draft202012Validator

METHODS = ("get", "put", "post", "delete", "options", "head", "patch", "trace")

# The fourteen routes the service has always had. Their tag is "original" and no other
# operation may carry it.
ORIGINAL_ROUTES = frozenset({
    ("POST", "/createMnemonic"), ("POST", "/generateApiSign"), ("POST", "/uploadToOst"),
    ("POST", "/uploadToOst/proxy"), ("POST", "/uploadFileToOst"),
    ("POST", "/uploadFileToOst/proxy"), ("POST", "/deriveKeyPair"), ("POST", "/signByPriKey"),
    ("POST", "/priKey2PubKey"), ("POST", "/pubKey2Address"), ("POST", "/priKey2Address"),
    ("POST", "/verifyByPubKey"), ("POST", "/sm3Hash"), ("GET", "/alive"),
})


def load(path):
    with open(path, encoding="utf-8") as f:
        return yaml.safe_load(f)


def operations(doc):
    """{(METHOD, path): operation object} of every operation in the document."""
    found = {}
    for path, item in (doc.get("paths") or {}).items():
        for method in METHODS:
            if method in item:
                found[(method.upper(), path)] = item[method]
    return found


def is_planned(operation):
    return operation.get("x-planned") is True


def pointer(*parts):
    """A JSON pointer into the document (RFC 6901 escaping)."""
    return "#/" + "/".join(str(p).replace("~", "~0").replace("/", "~1") for p in parts)


class SchemaValidators:
    """Validators for schemas inside the document, with its $refs resolved.

    The document itself serves as the root schema with a $ref to the wanted place: its
    other top-level keys are no JSON Schema keywords, so they are ignored, and every
    "#/components/..." reference resolves against it. This works alike with the resolver
    of older jsonschema releases (Debian 12) and the registry of newer ones.
    """

    def __init__(self, doc):
        self._doc = doc

    def at(self, ref):
        root = {k: v for k, v in self._doc.items() if not k.startswith("$")}
        root["$ref"] = ref
        return Draft202012Validator(root)

    def errors(self, ref, instance):
        """Readable texts of every way `instance` fails the schema at `ref`."""
        out = []
        for error in sorted(self.at(ref).iter_errors(instance), key=lambda e: list(e.absolute_path)):
            where = "/".join(str(p) for p in error.absolute_path) or "(top)"
            out.append(f"{where}: {error.message[:300]}")
            # A oneOf failure hides each branch's reason; the deepest one names the field that
            # kept the nearest branch from matching.
            if error.context:
                best = max(error.context, key=lambda e: len(list(e.absolute_path)))
                sub = "/".join(str(p) for p in best.absolute_path) or "(top)"
                out.append(f"  closest branch: {sub}: {best.message[:300]}")
        return out


def check_schemas(doc):
    """Texts of component schemas that are not valid JSON Schema 2020-12."""
    problems = []
    for name, schema in ((doc.get("components") or {}).get("schemas") or {}).items():
        try:
            Draft202012Validator.check_schema(schema)
        except Exception as error:  # jsonschema's SchemaError; its text says what is wrong
            problems.append(f"components/schemas/{name}: {str(error).splitlines()[0]}")
    return problems


def report(problems, success):
    """Prints the problems (or the success line) and gives the exit status."""
    for problem in problems:
        print(f"FAIL: {problem}", file=sys.stderr)
    if problems:
        return 1
    print(success)
    return 0
