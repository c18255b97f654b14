"""The conversion of filter-list lines into the engine's rules."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import filter_rules  # noqa: E402

HOST = filter_rules.HOST_START
SEP = filter_rules.SEPARATOR


class Conversion(unittest.TestCase):
    def test_network_rules_keep_their_options(self):
        table = [
            # A host is always followed by ":" or "/"; a path may end the address.
            ("||tracker.test^", {"url-filter": HOST + "tracker\\.test" + SEP}, "block"),
            ("||tracker.test^$third-party",
             {"url-filter": HOST + "tracker\\.test" + SEP, "load-type": ["third-party"]},
             "block"),
            ("||tracker.test/p.js^", {"url-filter": HOST + "tracker\\.test/p\\.js(" + SEP + ".*)?$"},
             "block"),
            ("/pixel^", {"url-filter": "/pixel(" + SEP + ".*)?$"}, "block"),
            ("/pixel.gif?$image,~third-party",
             {"url-filter": "/pixel\\.gif\\?", "load-type": ["first-party"],
              "resource-type": ["image"]}, "block"),
            ("|https://a.test/x|", {"url-filter": "^https://a\\.test/x$"}, "block"),
            ("&ev=PageView&", {"url-filter": "&ev=PageView&"}, "block"),
            ("/collect^*id=$script,xhr",
             {"url-filter": "/collect" + SEP + ".*id=", "resource-type": ["script", "fetch"]},
             "block"),
            ("*/beacon/*$ping,domain=a.test|b.test",
             {"url-filter": "/beacon/", "resource-type": ["ping"],
              "if-domain": ["*a.test", "*b.test"]}, "block"),
            ("/stats.js$domain=~c.test", {"url-filter": "/stats\\.js", "unless-domain": ["*c.test"]},
             "block"),
            ("/Track$match-case", {"url-filter": "/Track", "url-filter-is-case-sensitive": True},
             "block"),
            ("/ga.js$~script",
             {"url-filter": "/ga\\.js",
              "resource-type": [t for t in filter_rules.ALL_TYPES if t != "script"]}, "block"),
            ("$image,domain=d.test", {"url-filter": ".*", "resource-type": ["image"],
                                      "if-domain": ["*d.test"]}, "block"),
            ("@@||cdn.test/ok.js$script", {"url-filter": HOST + "cdn\\.test/ok\\.js",
                                           "resource-type": ["script"]}, "ignore-previous-rules"),
            ("/a(b)+c.js", {"url-filter": "/a\\(b\\)\\+c\\.js"}, "block"),
            ("/x$domain=példa.hu", {"url-filter": "/x", "if-domain": ["*xn--plda-bpa.hu"]},
             "block"),
        ]
        for line, trigger, action in table:
            with self.subTest(line=line):
                self.assertEqual(filter_rules.convert(line),
                                 {"trigger": trigger, "action": {"type": action}})

    def test_a_rule_matches_the_addresses_its_line_means(self):
        # The engine's expressions are read here as Python's, which agree on
        # what the converter writes; the engine sees addresses whole, with a
        # path after the host.
        table = [
            ("||tracker.test^", "https://tracker.test/", True),
            ("||tracker.test^", "http://a.b.tracker.test:8080/x?y", True),
            ("||tracker.test^", "wss://tracker.test/socket", True),
            ("||tracker.test^", "https://tracker.testing/", False),
            ("||tracker.test^", "https://nottracker.test/", False),
            ("||tracker.test^", "https://site.test/?from=tracker.test", False),
            ("/pixel^", "https://site.test/pixel", True),
            ("/pixel^", "https://site.test/pixel?id=1", True),
            ("/pixel^", "https://site.test/pixels", False),
            ("||cdn.test/p.js^", "https://cdn.test/p.js", True),
            ("||cdn.test/p.js^", "https://cdn.test/p.json", False),
        ]
        for line, address, matches in table:
            with self.subTest(line=line, address=address):
                url_filter = filter_rules.convert(line)["trigger"]["url-filter"]
                self.assertEqual(bool(re.search(url_filter, address)), matches)

    def test_what_the_engine_cannot_express_is_left_out_by_kind(self):
        table = [
            ("example.test##.ad", "page-hiding rule"),
            ("#@#.banner", "page-hiding rule"),
            ("/^https?:\\/\\/[a-z]{8}\\.test\\//$script", "regular expression"),
            ("||a.test^$redirect=noop.js", "option redirect"),
            ("||a.test^$csp=script-src 'none'", "option csp"),
            ("/t.js$domain=a.test|~b.a.test", "domains taken in and left out at once"),
            ("/t.js$domain=shop.*", "domain pattern"),
            ("/tráck", "non-ASCII pattern"),
            ("*", "matches every address"),
            ("$third-party", "matches every address"),
            ("/t.js$~script,script", "no resource type left"),
        ]
        for line, kind in table:
            with self.subTest(line=line):
                with self.assertRaises(filter_rules.LeftOut) as caught:
                    filter_rules.convert(line)
                self.assertEqual(str(caught.exception), kind)
        for line in ["", "   ", "! a comment", "[Adblock Plus 1.1]"]:
            self.assertIsNone(filter_rules.convert(line))

    def test_exceptions_come_after_every_block(self):
        rules, left_out = filter_rules.convert_list(
            ["@@||a.test/ok^", "||a.test^", "! note", "a.test##.x", "/t.gif"])
        self.assertEqual([r["action"]["type"] for r in rules],
                         ["block", "block", "ignore-previous-rules"])
        self.assertEqual(dict(left_out), {"page-hiding rule": 1})


if __name__ == "__main__":
    unittest.main()
