#!/usr/bin/env python3
"""Tests of the route-table check and the reply validator: each must catch the drift it exists for."""

import copy
import json
import pathlib
import unittest

import check_routes
import openapi_doc
import validate_replies

HERE = pathlib.Path(__file__).resolve().parent
DOC = openapi_doc.load(HERE.parents[1] / "docs" / "openapi.yaml")
RECORDED = json.loads((HERE / "recorded_exchanges.json").read_text(encoding="utf-8"))["exchanges"]


def recorded(name):
    return copy.deepcopy(next(ex for ex in RECORDED if ex["name"] == name))


# The service's table: the fourteen and the additions.
ROUTED = openapi_doc.ORIGINAL_ROUTES | {
    ("POST", "/validateMnemonic"), ("POST", "/deriveKeyPairs"), ("POST", "/signBatch"), ("POST", "/verifyBatch"),
    ("POST", "/deriveAccountKey"), ("POST", "/deriveAddresses"), ("POST", "/createCsr"), ("POST", "/encryptByPubKey"),
    ("POST", "/decryptByPriKey"),
}


class RouteTableTest(unittest.TestCase):
    def problems(self, routes, doc=DOC):
        return check_routes.compare(doc, set(routes))[0]

    def test_routes_match(self):
        self.assertEqual(self.problems(ROUTED), [])

    def test_drift_is_caught(self):
        cases = [
            ("undescribed route", ROUTED | {("POST", "/extra")}, "POST /extra is routed but not described"),
            ("described route gone", ROUTED - {("GET", "/alive")}, "GET /alive is described but not routed"),
            ("method differs", (ROUTED - {("GET", "/alive")}) | {("POST", "/alive")},
             "POST /alive is routed but not described"),
        ]
        for name, routes, want in cases:
            with self.subTest(name):
                self.assertIn(want, self.problems(routes))

    def test_planned_marks(self):
        doc = copy.deepcopy(DOC)
        doc["paths"]["/signBatch"]["post"]["x-planned"] = True
        self.assertIn("POST /signBatch is routed but still marked x-planned; remove the mark",
                      self.problems(ROUTED, doc))
        # Planned and not routed yet: a note, not a problem.
        self.assertEqual(self.problems(ROUTED - {("POST", "/signBatch")}, doc), [])

    def test_marks_are_checked(self):
        doc = copy.deepcopy(DOC)
        doc["paths"]["/signBatch"]["post"]["tags"] = ["original"]
        doc["paths"]["/sm3Hash"]["post"]["tags"] = ["original", "addition"]
        problems = check_routes.compare(doc, set(ROUTED))[0]
        self.assertIn("POST /signBatch is tagged 'original', which is wrong for it", problems)
        self.assertIn("POST /sm3Hash must carry exactly one of the tags original, addition", problems)

    def test_table_lines(self):
        routes, problems = check_routes.read_table(["# comment", "", "get /alive", "POST"])
        self.assertEqual(routes, {("GET", "/alive")})
        self.assertEqual(len(problems), 1)


class ValidatorTest(unittest.TestCase):
    checker = validate_replies.Checker(DOC)

    def test_recorded_replies_and_examples_pass(self):
        self.assertEqual(self.checker.examples(), [])
        for ex in RECORDED:
            with self.subTest(ex["name"]):
                self.assertEqual(self.checker.exchange(ex), [])

    def test_drift_is_caught(self):
        def with_body(name, body):
            ex = recorded(name)
            ex["body"] = body
            return ex

        def changed(name, **fields):
            ex = recorded(name)
            ex.update(fields)
            return ex

        cases = [
            ("extra reply key", with_body("pubKey2Address", '{"address":"YW' + "0" * 40 + '","err":"","x":1}'),
             "not valid under any"),
            ("result keys beside a failure",
             with_body("deriveKeyPair, missing mnemonic", '{"err":"boom","priKey":"x","pubKey":"y"}'),
             "not valid under any"),
            ("empty err without results", with_body("deriveKeyPair, missing mnemonic", '{"err":""}'), "not valid under any"),
            ("address in upper case", with_body("priKey2Address", '{"address":"YW' + "A" * 40 + '","err":""}'),
             "does not match '^YW[0-9a-f]{40}$'"),
            ("nonce as text", with_body("generateApiSign", '{"err":"","signData":{"Signature":"' + "0" * 64 +
                                        '","SignatureTime":"1","Nonce":"123456"}}'),
             "is not of type 'integer'"),
            ("not JSON", with_body("sm3Hash", "digest"), "not application/json"),
            ("content type", changed("sm3Hash", contentType="text/plain; charset=utf-8"), "is not among"),
            ("status", changed("sm3Hash", status=201), "status 201 is not documented"),
            ("undescribed route", changed("sm3Hash", path="/sm4Hash"), "is not described in the document"),
            ("404 of a described route", changed("sm3Hash", status=404, body="404 page not found"),
             "status 404 is not documented"),
            ("redirect elsewhere", changed("trailing slash, POST", headers={"location": "/alive"}),
             "not the documented route"),
            ("301 for a POST", changed("trailing slash, POST", status=301), "documented for GET only"),
            ("body on 307", changed("trailing slash, POST", body="moved"), "gives no body"),
            ("alive text", with_body("alive", "OK"), "'ok' was expected"),
            ("private key beside an address", with_body("deriveAddresses", json.dumps({"addresses": [{
                "index": 7, "pubKey": "x", "address": "YW" + "0" * 40, "priKey": "x"}], "err": ""})),
             "not valid under any"),
            ("ciphertext in upper case", with_body("encryptByPubKey, c1c3c2", '{"cipherText":"04' + "AB" * 110 +
                                                   '","err":""}'), "not valid under any"),
            ("account key of another version", with_body("deriveAccountKey", '{"accountKey":"xpub' + "1" * 107 +
                                                        '","err":""}'), "not valid under any"),
        ]
        for name, ex, want in cases:
            with self.subTest(name):
                problems = self.checker.exchange(ex)
                self.assertTrue(any(want in p for p in problems), problems)

    def test_wrong_example_is_caught(self):
        doc = copy.deepcopy(DOC)
        examples = doc["paths"]["/pubKey2Address"]["post"]["responses"]["200"]["content"]["application/json"]["examples"]
        examples["success"]["value"]["address"] = "YW1234"
        problems = validate_replies.Checker(doc).examples()
        self.assertTrue(any("/pubKey2Address 200 application/json examples/success" in p for p in problems), problems)


if __name__ == "__main__":
    unittest.main()
