#!/usr/bin/env python3
"""Turns a filter list in the common ad-blocking syntax (EasyPrivacy) into the
engine's content-blocker rules (JSON). Only network rules are taken: what the
engine cannot express is left out and counted, and the counts are printed.

    filter_rules.py LIST OUT.json
"""

import json
import re
import sys
from collections import Counter

# The resource types of the list and the engine's names for them.
TYPES = {
    "script": ["script"],
    "image": ["image"],
    "stylesheet": ["style-sheet"],
    "css": ["style-sheet"],
    "font": ["font"],
    "media": ["media"],
    "xmlhttprequest": ["fetch"],
    "xhr": ["fetch"],
    "websocket": ["websocket"],
    "ping": ["ping"],
    "beacon": ["ping"],
    "subdocument": ["document"],
    "frame": ["document"],
    "other": ["other"],
    "object": ["other"],
    "popup": ["popup"],
}
# What a rule without types matches: every load but a page in a new window.
ALL_TYPES = [
    "document", "image", "style-sheet", "script", "font", "svg-document", "media", "ping",
    "fetch", "websocket", "other",
]
# The list's separator: anything but a letter, a digit or one of _-.%
SEPARATOR = "[^a-zA-Z0-9_.%-]"
# Scheme and optional subdomains before a host anchored with ||.
HOST_START = "^[^:]+://+([^:/]+\\.)?"
# What a host alone is made of, in the list's patterns.
HOST_NAME = re.compile(r"[A-Za-z0-9._-]+")


class LeftOut(Exception):
    """The engine has no way to say this; the text names the kind."""


def to_url_filter(pattern):
    if not pattern.isascii():
        raise LeftOut("non-ASCII pattern")
    out = []
    i = 0
    host = pattern.startswith("||")
    if host:
        out.append(HOST_START)
        i = 2
    elif pattern.startswith("|"):
        out.append("^")
        i = 1
    end_anchor = pattern.endswith("|") and len(pattern) > i
    body = pattern[i:len(pattern) - 1] if end_anchor else pattern[i:]
    for n, c in enumerate(body):
        if c == "*":
            out.append(".*")
        elif c == "^":
            last = n == len(body) - 1
            if last and not end_anchor and not (host and HOST_NAME.fullmatch(body[:n])):
                # At the end the separator may also be the end of the address.
                out.append("(" + SEPARATOR + ".*)?$")
            else:
                # After a host alone it cannot be: an address goes on from its
                # host with ":" or "/". Said so, the engine stops reading there;
                # the form above has it read every address to its end, rule by
                # rule, about a millisecond for each load.
                out.append(SEPARATOR)
        elif c in ".+?{}()[]\\|$":
            out.append("\\" + c)
        else:
            out.append(c)
    if end_anchor:
        out.append("$")
    text = "".join(out)
    while text.startswith(".*"):
        text = text[2:]
    while text.endswith(".*") and not text.endswith("\\.*"):
        text = text[:-2]
    return text or ".*"


def domain_entry(name):
    name = name.strip().lower()
    if not name or name.endswith(".*") or "*" in name or "/" in name:
        raise LeftOut("domain pattern")
    if not name.isascii():
        try:
            name = name.encode("idna").decode("ascii")
        except UnicodeError:
            raise LeftOut("domain pattern")
    # The list's domain= takes in the subdomains too.
    return "*" + name


def convert(line):
    """One line: None for a comment or an empty line, else a rule (a dict).
    Raises LeftOut for what cannot be expressed."""
    line = line.strip()
    if not line or line.startswith("!") or line.startswith("["):
        return None
    if re.search(r"#[@?$%]*#|\$\$|#@?\$#", line):
        raise LeftOut("page-hiding rule")
    exception = line.startswith("@@")
    if exception:
        line = line[2:]
    pattern, options = line, ""
    dollar = line.rfind("$")
    if dollar >= 0 and not (line.startswith("/") and line.endswith("/")):
        pattern, options = line[:dollar], line[dollar + 1:]
    if len(pattern) > 1 and pattern.startswith("/") and pattern.endswith("/"):
        raise LeftOut("regular expression")

    trigger = {}
    types, not_types = [], []
    include, exclude = [], []
    for option in filter(None, (o.strip() for o in options.split(","))):
        negated = option.startswith("~")
        name, _, value = option.lstrip("~").partition("=")
        name = name.lower()
        if name in ("third-party", "3p"):
            trigger["load-type"] = ["first-party" if negated else "third-party"]
        elif name in ("first-party", "1p"):
            trigger["load-type"] = ["third-party" if negated else "first-party"]
        elif name in ("domain", "from") and not negated:
            for d in value.split("|"):
                (exclude if d.startswith("~") else include).append(domain_entry(d.lstrip("~")))
        elif name == "match-case":
            trigger["url-filter-is-case-sensitive"] = True
        elif name == "important":
            pass  # blocking wins over exceptions only in order; the rule still blocks
        elif name == "all" and not negated:
            types += ALL_TYPES + ["popup"]
        elif name in ("document", "doc") and not negated and not exception:
            types.append("document")
        elif name in TYPES:
            (not_types if negated else types).extend(TYPES[name])
        else:
            raise LeftOut("option " + name)
    if include and exclude:
        raise LeftOut("domains taken in and left out at once")
    if not_types:
        types = types or ALL_TYPES
        types = [t for t in types if t not in not_types]
        if not types:
            raise LeftOut("no resource type left")
    url_filter = to_url_filter(pattern)
    if url_filter == ".*" and not (include or exclude or types):
        raise LeftOut("matches every address")
    trigger = {"url-filter": url_filter, **trigger}
    if types:
        trigger["resource-type"] = sorted(set(types), key=types.index)
    if include:
        trigger["if-domain"] = include
    if exclude:
        trigger["unless-domain"] = exclude
    return {
        "trigger": trigger,
        "action": {"type": "ignore-previous-rules" if exception else "block"},
    }


def convert_list(lines):
    """All rules (blocks first: an exception acts on the rules before it) and
    the counts of what was left out, by kind."""
    blocks, exceptions = [], []
    left_out = Counter()
    for line in lines:
        try:
            rule = convert(line)
        except LeftOut as why:
            left_out[str(why)] += 1
            continue
        if rule:
            (exceptions if rule["action"]["type"] != "block" else blocks).append(rule)
    return blocks + exceptions, left_out


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        with open(argv[1], encoding="utf-8") as source:
            rules, left_out = convert_list(source)
    except OSError as error:
        print(f"{argv[0]}: cannot read the filter list: {error}", file=sys.stderr)
        return 1
    if not rules:
        print(f"{argv[0]}: {argv[1]} holds no rule that can be used", file=sys.stderr)
        return 1
    with open(argv[2], "w", encoding="ascii") as out:
        json.dump(rules, out, separators=(",", ":"))
    kinds = ", ".join(f"{n} {kind}" for kind, n in left_out.most_common())
    print(f"Tracker rules: {len(rules)} converted, {sum(left_out.values())} left out"
          f" that the engine cannot express ({kinds or 'none'})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
